/*
 * Shows a preview of the book selected in a list: a PDF in a PDF view with its notes and search
 * hits, other formats as a web page with a contents box. setBookInfo() clears the old preview and
 * starts a short timer, prepare() then reads notes or opens the book on a worker thread, and
 * showPrepared() fills the view back on the interface thread. A generation number, raised at each
 * new selection, travels along the whole path, and a step that finds it outdated does nothing. The
 * widgets are touched on the interface thread only.
 */
#include "shelf/CBookQuickView.h"

#include "annotations/NotesStore.h"
#include "formats/BookFormats.h"
#include "formats/OPEBProtocol.h"
#include "library/Article.h"
#include "pdf/CPDFDocument.h"
#include "pdf/CPDFSelection.h"
#include "platform/KeyedArchive.h"
#include "platform/Paths.h"
#include "shelf/QuickBooks.h"
#include "shelf/ShelfItem.h"

#include <QComboBox>
#include <QCoreApplication>
#include <QContextMenuEvent>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QKeyEvent>
#include <QMenu>
#include <QStackedLayout>
#include <QTimer>
#include <QVBoxLayout>
#include <QWebEngineHistory>
#include <QWebEnginePage>
#include <QWebEngineProfile>
#include <QWebEngineScript>
#include <QWebEngineScriptCollection>
#include <QWebEngineSettings>
#include <QtConcurrent/QtConcurrentRun>

#include <algorithm>

using wf::CPDFSelection;

// ---- QuickPDFView ------------------------------------------------------------------------

QuickPDFView::QuickPDFView(QWidget* parent) : CPDFView(parent)
{
    // The hand: the page scrolls and links work, but a preview never
    // changes the book's annotations.
    setToolMode(1);
}

void QuickPDFView::showSelectionWithWords(const QStringList& words, const QList<qint64>& pages)
{
    m_searchWords = words;
    m_hitPages.clear();
    m_hits.clear();
    m_hitIndex = -1;
    wf::CPDFDocument* doc = pdfDocument();
    if (!doc)
        return;
    const qint64 count = qint64(doc->pageCount());
    // Drops pages outside the document and duplicates: with 10 pages, the list 7, -1, 7, 12, 2
    // leaves 2 and 7 after sorting.
    for (qint64 page : pages)
        if (page >= 0 && page < count && !m_hitPages.contains(page))
            m_hitPages.append(page);
    std::sort(m_hitPages.begin(), m_hitPages.end());
    // Only the listed pages are searched, so words without pages give no hits. Pages are taken in
    // ascending order and the hits of each page are sorted by position across all words, so
    // stepping through m_hits follows the text and not the order of the words.
    for (qint64 page : std::as_const(m_hitPages)) {
        QList<std::shared_ptr<CPDFSelection>> onPage;
        for (const QString& word : words)
            if (!word.isEmpty())
                onPage += doc->findAllOnPage(word, page);
        std::stable_sort(onPage.begin(), onPage.end(),
                         [](const auto& a, const auto& b) { return a->isBeforeSelection(*b); });
        for (const std::shared_ptr<CPDFSelection>& hit : std::as_const(onPage))
            hit->setColor(Qt::yellow);
        m_hits += onPage;
    }
    setHighlightedPDFSelections(m_hits);
    if (!m_hits.isEmpty())
        showHit(0);
    else if (!m_hitPages.isEmpty())
        goToPageByIndex(m_hitPages.first());
}

void QuickPDFView::showHit(qsizetype index)
{
    if (index < 0 || index >= m_hits.size())
        return;
    m_hitIndex = index;
    chooseCurrentSelection(m_hits.at(index));
}

std::shared_ptr<CPDFSelection> QuickPDFView::currentHit() const
{
    return m_hitIndex >= 0 && m_hitIndex < m_hits.size() ? m_hits.at(m_hitIndex) : nullptr;
}

void QuickPDFView::findNextAction()
{
    if (m_hits.isEmpty())
        return;
    // Wraps round at the end: with three hits, index 2 goes to (2 + 1) % 3 = 0. The caller has
    // made sure that the list is not empty, as the remainder by 0 is undefined.
    showHit(m_hitIndex < 0 ? 0 : (m_hitIndex + 1) % m_hits.size());
}

void QuickPDFView::findPreviousAction()
{
    if (m_hits.isEmpty())
        return;
    // The first hit, or no current hit, leads to the last one: with three hits, index 0 or -1 goes
    // to 2.
    showHit(m_hitIndex <= 0 ? m_hits.size() - 1 : m_hitIndex - 1);
}

bool QuickPDFView::isFindKey(QKeyEvent* event) const
{
    return !m_hits.isEmpty() && (event->matches(QKeySequence::FindNext) || event->matches(QKeySequence::FindPrevious));
}

bool QuickPDFView::event(QEvent* event)
{
    // The find keys step through the hits here before the window's menu
    // takes them, but only while there are hits.
    if (event->type() == QEvent::ShortcutOverride && isFindKey(static_cast<QKeyEvent*>(event))) {
        // Accepting the override makes Qt deliver the key as an ordinary key press instead of a
        // shortcut; the step itself is then made in keyPressEvent().
        event->accept();
        return true;
    }
    return CPDFView::event(event);
}

void QuickPDFView::keyPressEvent(QKeyEvent* event)
{
    if (isFindKey(event)) {
        if (event->matches(QKeySequence::FindNext))
            findNextAction();
        else
            findPreviousAction();
        return;
    }
    CPDFView::keyPressEvent(event);
}

// ---- QuickWebView -----------------------------------------------------------------------

namespace {

// Gives an empty string when the file cannot be opened; the books then show with their own styles
// alone.
QString quickStyleSheet()
{
    QFile file(wf::Paths::resourcePath(QStringLiteral("quick.css")));
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}

} // namespace

QuickWebView::QuickWebView(QWidget* parent) : QWebEngineView(parent)
{
    m_profile = wf::OPEBProtocol::newProfile(nullptr, this);
    auto* page = new QWebEnginePage(m_profile, this);
    QWebEngineSettings* s = page->settings();
    s->setAttribute(QWebEngineSettings::JavascriptEnabled, true);
    s->setAttribute(QWebEngineSettings::LocalContentCanAccessFileUrls, false);
    s->setAttribute(QWebEngineSettings::LocalContentCanAccessRemoteUrls, false);
    // The quick look of every book: our style sheet after the book's own.
    QWebEngineScript style;
    style.setName(QStringLiteral("wf-quick-style"));
    style.setWorldId(QWebEngineScript::ApplicationWorld);
    style.setInjectionPoint(QWebEngineScript::DocumentReady);
    style.setRunsOnSubFrames(false);
    // JSON does the quoting of the style sheet for the script. A JSON document made this way needs
    // an array or object at its top, so the text is wrapped in a list of one and the script takes
    // it out again with [0].
    const QString css = QString::fromUtf8(QJsonDocument::fromVariant(QVariantList{quickStyleSheet()}).toJson(QJsonDocument::Compact));
    style.setSourceCode(QStringLiteral("(function(){var s=document.createElement('style');s.textContent=%1[0];"
                                       "(document.head||document.documentElement).appendChild(s);})();")
                            .arg(css));
    page->scripts().insert(style);
    setPage(page);
}

QuickWebView::~QuickWebView()
{
    // The page goes before its profile.
    delete page();
}

void QuickWebView::setDocument(std::shared_ptr<wf::QuickBook> book)
{
    m_document = std::move(book);
    // The scheme handler is found among the profile's children. It must get the new book before
    // load() below, because the page's requests are answered from the holder it has at that time.
    auto* handler = m_profile->findChild<wf::OPEBSchemeHandler*>();
    if (handler) {
        handler->setHolder(m_document ? wf::MyDocDelegate::retainingHolder(m_document, m_document->usedEncodingName())
                                      : nullptr);
    }
    if (!m_document) {
        setHtml(QString());
        return;
    }
    // The page goes through the content scheme, whatever its size.
    load(m_document->pageURL());
    page()->history()->clear();
}

void QuickWebView::GoQuickHome()
{
    if (m_document)
        load(m_document->pageURL());
}

void QuickWebView::contextMenuEvent(QContextMenuEvent* event)
{
    QMenu* menu = createStandardContextMenu();
    // popup() returns at once, so the menu has to delete itself when it closes. An empty menu is
    // never shown and so never closes, which is why it is deleted by hand below.
    menu->setAttribute(Qt::WA_DeleteOnClose);
    if (m_document && m_document->needQuickNavigation()) {
        auto* home = new QAction(tr("Home"), menu);
        connect(home, &QAction::triggered, this, &QuickWebView::GoQuickHome);
        // Null when the standard menu has no actions; insertAction() then appends Home, and no
        // separator is needed.
        QAction* first = menu->actions().value(0);
        menu->insertAction(first, home);
        if (first)
            menu->insertSeparator(first);
    }
    if (menu->isEmpty()) {
        delete menu;
        return;
    }
    menu->popup(event->globalPos());
}

// ---- CBookQuickView ------------------------------------------------------------------------

// What the worker prepares for one book.
struct CBookQuickView::Prepared {
    QString path;
    bool isPDF = false;
    // Set by the worker for a PDF whose notes file could be read; empty otherwise.
    QVariantList pdfNotes;
    // Set by the worker for the other formats; null when the book could not be opened.
    std::shared_ptr<wf::QuickBook> book;
    QStringList words;
    QList<qint64> pages;
};

CBookQuickView::CBookQuickView(QWidget* parent) : QWidget(parent)
{
    m_stack = new QStackedLayout(this);
    m_stack->setContentsMargins(0, 0, 0, 0);
    m_blank = new QWidget(this);
    m_blank->setAutoFillBackground(true);
    m_stack->addWidget(m_blank);
    m_pdfView = new QuickPDFView(this);
    m_stack->addWidget(m_pdfView);
    m_webPane = new QWidget(this);
    auto* column = new QVBoxLayout(m_webPane);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    m_contents = new QComboBox(m_webPane);
    m_contents->setAccessibleName(tr("Contents"));
    m_contents->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    m_contents->setMinimumContentsLength(12);
    // activated is sent for the user's choices only, so filling the box or setting its index from
    // code does not start a jump.
    connect(m_contents, &QComboBox::activated, this, &CBookQuickView::goToChapter);
    column->addWidget(m_contents);
    m_webView = new QuickWebView(m_webPane);
    column->addWidget(m_webView, 1);
    m_stack->addWidget(m_webPane);
    m_stack->setCurrentWidget(m_blank);
}

CBookQuickView::~CBookQuickView()
{
    // Late results of the worker find no view to show them in.
    ++m_generation;
    // The child views are deleted by the base class, after this class's own members are gone. The
    // PDF view therefore lets go of its content here, while m_pdfDocument still exists.
    m_pdfView->clearContent();
}

// Null stands for the blank widget, both here and in setShownView(). For a web book this is the
// whole pane with the contents box, not the web view alone.
QWidget* CBookQuickView::shownView() const
{
    QWidget* w = m_stack->currentWidget();
    return w == m_blank ? nullptr : w;
}

void CBookQuickView::setShownView(QWidget* view)
{
    m_stack->setCurrentWidget(view ? view : m_blank);
}

void CBookQuickView::setBookInfo(Article* book, const ShelfItem* item)
{
    const QStringList words = item ? item->searchWords : QStringList();
    // The same book with other search words is prepared again, since its hits have to be found
    // anew.
    if (book && book == m_currentBook && words == m_shownWords)
        return;
    // Forget the book shown.
    const quint64 generation = ++m_generation;
    m_currentBook = nullptr;
    m_shownWords.clear();
    m_webView->setDocument(nullptr);
    m_contents->clear();
    // The view is cleared before the document is released, so it does not hold on to a document
    // that is going away.
    m_pdfView->clearContent();
    m_pdfDocument.reset();
    setShownView(nullptr);
    m_loading = false;
    if (!book)
        return;
    const QString ext = QFileInfo(book->fileName()).suffix().toLower();
    const std::optional<wf::BookFormat> format = wf::BookFormats::formatForExtension(ext);
    if (!format) {
        // The signal tells that the request is finished, not that something is visible: it also
        // comes for an unknown format and for a book that fails to open. It is not sent for a null
        // book or an outdated result.
        emit bookShown();
        return;
    }
    m_currentBook = book;
    m_shownWords = words;
    m_loading = true;
    Prepared job;
    // All that is needed from the Article and the ShelfItem is copied now, so neither the timer
    // nor the worker touches objects that may be gone by then.
    job.path = book->fileURL().toLocalFile();
    job.isPDF = format->kind == wf::BookKind::Pdf;
    job.words = words;
    job.pages = item ? item->pages : QList<qint64>();
    const QString fingerprint = book->fingerprint();
    const QString notesPath = job.isPDF && !fingerprint.isEmpty() ? wf::noteFilePath(fingerprint, true) : QString();
    // Stepping through the list with the keys starts no build for the books
    // passed over: the book is prepared once the selection rests.
    QTimer::singleShot(kSettleMs, this, [this, job, ext, fingerprint, notesPath, generation] {
        // Each selection has its own timer and only the last one passes: if books are selected as
        // generations 5, 6 and 7 in quick succession, timers 5 and 6 find 7 and do nothing.
        if (generation == m_generation)
            prepare(job, ext, fingerprint, notesPath, generation);
    });
}

void CBookQuickView::prepare(Prepared job, const QString& ext, const QString& fingerprint, const QString& notesPath,
                             quint64 generation)
{
    // The view may be deleted while the worker runs, so the worker only carries this pointer along
    // and does not look through it. A run already started is not cancelled by a newer selection;
    // its result is dropped later.
    QPointer<CBookQuickView> self(this);
    (void)QtConcurrent::run([self, job, ext, fingerprint, notesPath, generation]() mutable {
        if (job.isPDF) {
            // The library only looks: a notes file that cannot be read is
            // left for the book itself to set aside.
            if (!notesPath.isEmpty() && QFileInfo::exists(notesPath)) {
                const QVariant root = wf::KeyedArchive::unarchiveObjectWithFile(notesPath);
                if (wf::isNotesRoot(root))
                    job.pdfNotes = wf::migratePdfNotes(root);
            }
        } else {
            job.book = wf::QuickBook::open(job.path, ext, fingerprint);
        }
        // Queued to the application object, which lives on the interface thread, and not to the
        // view, which may be gone. self is tested there, on the thread that deletes widgets, so it
        // cannot vanish between the test and the call.
        QMetaObject::invokeMethod(
            QCoreApplication::instance(),
            [self, job, generation] {
                if (self)
                    self->showPrepared(job, generation);
            },
            Qt::QueuedConnection);
    });
}

void CBookQuickView::showPrepared(const Prepared& prepared, quint64 generation)
{
    // The selection may have changed while the worker was busy. Nothing may be altered before this
    // test, not even m_loading, which by now belongs to the newer request.
    if (generation != m_generation)
        return;
    m_loading = false;
    if (prepared.isPDF) {
        // The PDF is opened here and not on the worker, which reads only its notes. If it cannot
        // be opened, the blank widget stays in front.
        m_pdfDocument = wf::CPDFDocument::openFile(prepared.path);
        if (m_pdfDocument) {
            m_pdfView->showDocument(m_pdfDocument, nullptr, nullptr);
            if (!prepared.pdfNotes.isEmpty())
                m_pdfDocument->addAnnotationsFromDictionaries(prepared.pdfNotes, m_pdfView);
            // Must come after showDocument(), because the search works on the view's document and
            // returns early without one.
            if (!prepared.words.isEmpty())
                m_pdfView->showSelectionWithWords(prepared.words, prepared.pages);
            setShownView(m_pdfView);
        }
    } else if (prepared.book) {
        m_webView->setDocument(prepared.book);
        const QStringList labels = prepared.book->tocLabels();
        // A heading at index 0, so chapter i of the book stands at index i + 1; goToChapter()
        // takes the 1 off again and ignores index 0.
        m_contents->addItem(tr("Contents"));
        m_contents->addItems(labels);
        m_contents->setVisible(!labels.isEmpty());
        setShownView(m_webPane);
    }
    emit bookShown();
}

void CBookQuickView::goToChapter(int index)
{
    const std::shared_ptr<wf::QuickBook> book = m_webView->document();
    if (!book || index <= 0)
        return;
    const int chapter = index - 1;
    // Back to the heading, so the box works like a menu and does not claim a chapter the reader
    // may since have scrolled away from.
    m_contents->setCurrentIndex(0);
    const QString target = book->tocTargets().value(chapter);
    if (!target.isEmpty()) {
        // Starts from the book's own page address to keep its scheme and host, and replaces the
        // path. The target is cut at its first #: "ch2.html#s1" gives the path /ch2.html and the
        // fragment s1.
        QUrl url = book->pageURL();
        const QString path = target.section(u'#', 0, 0);
        url.setPath(u'/' + path);
        const QString fragment = target.section(u'#', 1);
        if (!fragment.isEmpty())
            url.setFragment(fragment);
        m_webView->load(url);
        return;
    }
    // Books whose contents name no place: the chapter's title in the text.
    m_webView->page()->findText(book->tocLabels().value(chapter));
}
