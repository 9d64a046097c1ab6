#include "reader/BookContentSession.h"
#include "reader/CXMLAnnotationsGenerator.h"

#include "annotations/CXMLAnnotation.h"
#include "annotations/NoteColorPreferences.h"

#include "app/AppDelegate.h"
#include "app/CDocumentController.h"
#include "app/CPrefDefaults.h"
#include "app/IDocContentsViewController.h"
#include "app/ReadingFocus.h"
#include "app/WrenfieldDoc.h"
#include "annotations/NotesStore.h"
#include "platform/ActionRouter.h"
#include "reader/CWebView.h"
#include "reader/DocContentsViewController.h"
#include "reader/ScriptAnswerPieces.h"
#include "formats/BookDOM.h"
#include "formats/BookFormats.h"
#include "formats/BookPageCache.h"
#include "formats/CDestination.h"
#include "formats/DocOutline.h"
#include "formats/WellFormedXHTML.h"
#include "formats/XMLBook.h"
#include "formats/chm/CHMDocument.h"
#include "formats/chm/CHMObjects.h"
#include "platform/Defaults.h"
#include "platform/Notify.h"
#include "platform/Paths.h"
#include "platform/StoredNames.h"

#include <utility>
#include <QApplication>
#include <QTabWidget>
#include <QCoreApplication>
#include <QDesktopServices>
#include <QDir>
#include <QFile>
#include <QMenu>
#include <QWidgetAction>
#include <QLoggingCategory>
#include <QThreadPool>
#include <QTimer>
#include <QTreeView>
#include <QUrlQuery>

#include <limits>

namespace {

Q_LOGGING_CATEGORY(lcBook, "wf.book")
// When a book's first page came on screen and when its pages were all
// counted, for whoever times an opening from outside the program (off
// unless QT_LOGGING_RULES turns on "wf.book.opening.info").
Q_LOGGING_CATEGORY(lcOpening, "wf.book.opening", QtWarningMsg)

using namespace wf;

Defaults& defaults()
{
    return Defaults::standard();
}

// Runs work on a worker thread and hands its result to done on the
// interface thread, unless the receiver went meanwhile.
template <typename Work, typename Done>
void runOffInterfaceThread(QObject* receiver, Work work, Done done)
{
    QPointer<QObject> guard(receiver);
    QThreadPool::globalInstance()->start([work, done, guard] {
        auto result = work();
        if (QCoreApplication* app = QCoreApplication::instance())
            QMetaObject::invokeMethod(
                app,
                [done, guard, result] {
                    if (guard)
                        done(result);
                },
                Qt::QueuedConnection);
    });
}

} // namespace

BookContentSession::BookContentSession(IBookContentHost* host, QObject* parent)
    : QObject(parent), m_host(host), m_console(new WEBConsole(this))
{
    m_console->setDelegate(this);
    // Books shown in the web view list their annotations in the sidebar.
    static const bool generatorRegistered = [] {
        wf::CXMLAnnotationsGenerator::registerGenerator();
        return true;
    }();
    Q_UNUSED(generatorRegistered);
    m_annotations = new AnnotationListController(this, this);
    // Laid out anew, the annotations know their pages.
    connect(this, &BookContentSession::pagesReady, this, [this] {
        if (m_controller && !m_closing)
            m_annotations->setupAnnotationSource(m_controller->annotationView());
    });
}

BookContentSession::~BookContentSession()
{
    stopObserving();
    if (m_console)
        m_console->setDelegate(nullptr);
}

void BookContentSession::setContentController(IDocContentsViewController* controller)
{
    m_controller = controller;
}

IRealView* BookContentSession::realView() const
{
    return m_controller ? m_controller->realView() : nullptr;
}

COutline* BookContentSession::tocSource() const
{
    if (COutline* source = m_host ? m_host->tocSource() : nullptr)
        return source;
    return m_tocSource.get();
}

// ---- pure rules -----------------------------------------------------------------------------------

qint64 BookContentSession::readMargin(const QVariant& stored)
{
    const qint64 v = stored.isValid() ? stored.toLongLong() : 0;
    if (v == 0)
        return 80;
    return v < 60 ? 60 : v;
}

qint64 BookContentSession::readLineHeight(const QVariant& stored)
{
    const qint64 v = stored.isValid() ? stored.toLongLong() : 0;
    return v < 11 ? 10 : v;
}

qint64 BookContentSession::readLastPath(const QVariant& stored)
{
    if (!stored.isValid() || stored.isNull())
        return -1;
    switch (stored.typeId()) {
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
    case QMetaType::Double:
    case QMetaType::Float:
    case QMetaType::Bool: {
        const double v = stored.toDouble();
        return v >= 0 && v < double(std::numeric_limits<qint64>::max()) ? qint64(v) : -1;
    }
    case QMetaType::QString: {
        // An older form: the page follows the first ten characters.
        const QString rest = stored.toString().mid(10).trimmed();
        qsizetype end = 0;
        while (end < rest.size() && rest.at(end).isDigit())
            ++end;
        return end > 0 ? rest.left(end).toLongLong() : 0;
    }
    default:
        return -1;
    }
}

qint64 BookContentSession::lastViewedPage(qint64 pageToGo, qint64 openWithLocation, qint64 firstBookmarkPage,
                                          const QVariant& lastPath)
{
    if (pageToGo >= 0)
        return pageToGo;
    if (openWithLocation == 2 && firstBookmarkPage >= 0)
        return firstBookmarkPage;
    if (openWithLocation == 1 || openWithLocation == 2)
        return readLastPath(lastPath);
    return -1;
}

BookContentSession::ScaleChoice BookContentSession::scaleChoice(const QVariant& storedZoom, bool openUnzoomed,
                                                                std::optional<double> textMultiplier)
{
    ScaleChoice c;
    if (storedZoom.isValid() && !storedZoom.isNull()) {
        const double v = storedZoom.toDouble();
        if (qint64(v) == qint64(BookPreference::kAutoScaleZoomFactor)) {
            c.autoScale = true;
        } else if (v > 0) {
            c.setFactor = true;
            c.factor = v;
        }
        return c;
    }
    if (openUnzoomed || textMultiplier) {
        c.setFactor = true;
        c.factor = openUnzoomed ? 1.0 : *textMultiplier;
    }
    return c;
}

void BookContentSession::applyScaleChoice(IRealView* view, const ScaleChoice& choice)
{
    if (!view)
        return;
    if (choice.autoScale)
        view->setAutoScales(true);
    else if (choice.setFactor)
        view->setScaleFactor(choice.factor);
}

// ---- preferences -----------------------------------------------------------------------------------

QVariant BookContentSession::getPreferenceWithKey(const QString& key) const
{
    return m_host ? m_host->getPreferenceWithKey(key) : QVariant();
}

void BookContentSession::setPreference(const QVariant& value, const QString& key)
{
    if (m_host)
        m_host->setPreference(value, key);
}

// ---- showing ----------------------------------------------------------------------------------------------

std::shared_ptr<DocOutline> BookContentSession::outlineTop() const
{
    auto book = m_host ? m_host->xmlBook() : nullptr;
    auto root = book ? book->outlineRoot() : nullptr;
    // A lone entry that holds the others (the book's own title) stands for
    // the list; a lone entry of its own (a book of one chapter) is the list.
    if (root && root->numberOfChildren() == 1 && root->children().first()->numberOfChildren() > 0)
        return root->children().first();
    return root;
}

void BookContentSession::setupTOCSource()
{
    auto book = m_host ? m_host->xmlBook() : nullptr;
    if (!book)
        return;
    if (!m_host->tocSource())
        m_tocSource = COutline::newTOCSource(m_host->titleName(), book.get());
    m_indexSource = COutline::newIndexSource(m_host->titleName(), book.get());
    COutline* toc = tocSource();
    if (toc)
        toc->setDelegate(this);
    if (m_indexSource) {
        m_indexSource->setDelegate(this);
        if (toc && toc->getRootOutline() && m_indexSource->getRootOutline()) {
            auto index = m_indexSource->getRootOutline();
            index->setLabel(tr("Index"));
            index->setPageIndex(DocOutline::IndexTreeMark);
            toc->getRootOutline()->appendChild(index);
        }
    }
}

void BookContentSession::setupTocView()
{
    auto* tree = m_controller ? qobject_cast<QTreeView*>(m_controller->tocView()) : nullptr;
    COutline* toc = tocSource();
    if (tree && toc) {
        auto top = outlineTop();
        auto book = m_host->xmlBook();
        if (top && book && top != book->outlineRoot())
            toc->setTopOutline(top);
    }
    m_contents.show(
        tree, toc, this, [this] { outlineSelectionChanged(); },
        [this](const QModelIndex& item) { _handleTocExpandedNotification(item); });
    m_contents.setChosen([this] { ReadingFocus::focusReadingView(realView()); });
}

void BookContentSession::releaseSources()
{
    m_contents.release();
    m_annotations->releaseSource();
    m_indexSource.reset();
    m_tocSource.reset();
    m_paginating = false;
    m_searchReady = false;
    m_contentsOfOldCut = false;
    m_cachedPage = false;
    m_topicPagesStarted = false;
    m_placeThroughCut = false;
    m_pageShownInCut = -1;
    m_allPagesIn = false;
}

void BookContentSession::showDocumentContent()
{
    auto book = m_host ? m_host->xmlBook() : nullptr;
    // A reflowable book is shown by a web book view; nothing else can.
    auto* view = dynamic_cast<IWebBookView*>(realView());
    if (!book || !view)
        return;
    m_closing = false;
    m_focusOnLoad = true;
    m_hearsBookPage = !m_pageLoadedBefore;
    // The reader shown may be a new one (the book read again): it has no
    // index until its pages are in.
    m_searchReady = false;
    setupTOCSource();
    setupTocView();

    // Display mode: the stored one, else the first reading mode.
    qint64 mode = kDisplaySinglePageContinuous;
    if (book->isInXMLOrgMode()) {
        mode = kDisplayPerFile;
    } else {
        const QVariant stored = getPreferenceWithKey(kDisplayModeKey);
        if (stored.isValid() && !stored.isNull()) {
            mode = stored.toLongLong();
            if (mode == kOrgModeStoredDisplayMode && std::dynamic_pointer_cast<CHMDocument>(book)) {
                // The CHM reader has chosen its layout ("CHMMode", its size,
                // its topics): a merged book is read as one.
                mode = kDisplaySinglePageContinuous;
            } else if (mode == kOrgModeStoredDisplayMode) {
                book->setXMLOrgMode(true);
                mode = kDisplayPerFile;
            } else if (mode < 0 || mode > 3) {
                mode = kDisplaySinglePageContinuous;
            }
        } else {
            const qint64 first = defaults().integerForKey(QStringLiteral("CDuduDIFirstReadingMode"));
            mode = first >= 0 && first <= 3 ? first : qint64(kDisplaySinglePageContinuous);
        }
    }
    view->setDisplayMode(mode);
    view->setPageColorMode(CPrefDefaults::bookStyle());
    m_topicPagesStarted = false;
    // Until the view shows a page of the merged book (its first part served,
    // its first pages cut), its page is no place of the reader's: a save
    // meanwhile (a quit, the tab closed) keeps the one it opens at.
    const qint64 opening = _getLastViewedPage();
    m_placeToShow = mode < kDisplayPerFile && opening > 0 ? opening : -1;
    m_placeThroughCut = false;
    // A CHM book shown topic by topic opens at the topic read last, or at
    // the one read in the other layout.
    // (Every book with topic pages, a small one without annotations too.)
    const auto topicBook = std::dynamic_pointer_cast<CHMDocument>(book);
    if (mode == kDisplayPerFile && topicBook && topicBook->getTocFilePagesCount() > 0) {
        if (auto chm = std::dynamic_pointer_cast<CHMDocument>(book); chm && !m_topicToShow.isEmpty()) {
            const qint64 page = chm->getPageIndexByFilePath(std::exchange(m_topicToShow, QString()));
            if (page >= 0)
                _pageToGo = page;
        }
        const qint64 last = _getLastViewedPage();
        if (last >= 0)
            view->setPageToGo(quint64(last));
        // The view opens there itself; what remains to go to is only what
        // is asked for while the first topic loads.
        _pageToGo = -1;
    }
    if (!book->isInViewport())
        _setupScale();
    // The marking tools as the reader left them in this book; a book read
    // again (reloaded, another encoding or CHM layout) keeps them as they are.
    if (auto* web = dynamic_cast<CWebView*>(realView()); web && !m_notationToolsRestored) {
        web->setupNotationTools(
            getNoteColorPreferences([this](const QString& key) { return getPreferenceWithKey(key); }, false));
        m_notationToolsRestored = true;
    }
    startObserving();

    // A large CHM book is merged into its page off the interface thread:
    // the view gets the book when the page is whole, the title shows how
    // far it is meanwhile.
    auto chm = std::dynamic_pointer_cast<CHMDocument>(book);
    if (chm && chm->isMergingPage()) {
        if (m_controller)
            m_controller->handlePageChangedTitle(tr("Loading Document ..."));
        QPointer<BookContentSession> self(this);
        const std::weak_ptr<XMLBook> asked = book;
        chm->setMergeObserver(
            [self](qint64 done, qint64 total) {
                if (self && !self->m_closing && self->m_controller && total > 0)
                    self->m_controller->handlePageChangedTitle(
                        tr("Loading Document ... %1%").arg(done * 100 / total));
            },
            [self, asked](bool ok) {
                if (!self || self->m_closing || !self->m_host || self->m_host->xmlBook() != asked.lock())
                    return;
                if (ok) {
                    self->showInView();
                    return;
                }
                // Not one topic could be read: told once the reader's call is over.
                QTimer::singleShot(0, self, [self] {
                    if (self && self->m_host && !self->m_closing)
                        self->m_host->contentCannotBeRead(BookFormats::cannotReadContentReason());
                });
            });
    } else {
        showInView();
    }

    const QString indexing = getPreferenceWithKey(kIndexingKey).toString();
    if (indexing == QLatin1String("over") && !book->openSearchIndex())
        setPreference(QStringLiteral("no"), kIndexingKey);
    if (indexing.isEmpty())
        setPreference(QStringLiteral("begin"), kIndexingKey);
}

void BookContentSession::showInView()
{
    auto book = m_host ? m_host->xmlBook() : nullptr;
    auto* view = dynamic_cast<IWebBookView*>(realView());
    if (!book || !view)
        return;
    // A laid-out page from the cache is served in parts: the first one holds
    // the page read last.
    if (!book->bookCache().isEmpty() && realView()->displayMode() < kDisplayPerFile) {
        const qint64 last = _getLastViewedPage();
        if (last > 0)
            realView()->setPageToGo(quint64(last));
    }
    view->showDocument(book, m_controller ? m_controller->tocView() : nullptr, this);
    // Not from a field the reader clicked into while the book was coming.
    if (QWidget* w = view->viewWidget(); w && !ReadingFocus::readerIsTypingIn(QApplication::focusWidget()))
        w->setFocus(Qt::OtherFocusReason);
    if (auto* web = dynamic_cast<CWebView*>(realView())) {
        QObject::disconnect(web, &CWebView::actionMenuRequested, this, nullptr);
        QObject::disconnect(web, &CWebView::annotationMenuRequested, this, nullptr);
        QObject::disconnect(web, &CWebView::markedTextChanged, this, nullptr);
        QObject::disconnect(web, &CWebView::annotationPagesChanged, this, nullptr);
        connect(web, &CWebView::markedTextChanged, this, [this](const wf::CXMLAnnotation* a) {
            m_annotations->updateOutlineForAnnotation(a);
        });
        // The list regroups under the new pages, and the notes file keeps them.
        connect(web, &CWebView::annotationPagesChanged, this, [this] {
            if (m_closing)
                return;
            m_annotations->reloadAnnotationSource();
            if (m_controller)
                m_controller->pageMarksChanged();
            if (m_host)
                m_host->annotationsChanged();
        });
        connect(web, &CWebView::actionMenuRequested, this, [this](const QPoint& p) { popActionMenu(p); });
        connect(web, &CWebView::annotationMenuRequested, this, [this](const QPoint& p) { popAnnotationMenu(p); });
    }
    readBookNotes();
    if (auto* controller = dynamic_cast<DocContentsViewController*>(m_controller)) {
        // A book that takes no annotations has no list of them.
        controller->tabView()->setTabVisible(1, controller->isSideGroupShown(1));
        if (!controller->isSideGroupShown(1) && controller->selectedSideGroup() == 1)
            controller->selectTabViewGroupItem(0);
    }
    if (m_controller)
        m_annotations->setupAnnotationSource(m_controller->annotationView());
}

// ---- annotations ---------------------------------------------------------------------------------------------

void BookContentSession::readBookNotes()
{
    auto book = m_host ? m_host->xmlBook() : nullptr;
    auto* view = dynamic_cast<CWebView*>(realView());
    if (!book || !view || !book->supportAnnotations() || book->isInViewport())
        return;
    QString setAside;
    bool unreadable = false;
    const bool older = view->readNotesFromFile(noteFilePath(m_host->fingerPrint(), false), &setAside, &unreadable);
    if (unreadable)
        m_host->notesFileUnreadable(setAside);
    // An older file is written again in the current form.
    if (older)
        m_host->annotationsChanged();
}

bool BookContentSession::saveNotesToFile(const QString& path, QString* error)
{
    auto book = m_host ? m_host->xmlBook() : nullptr;
    auto* view = dynamic_cast<CWebView*>(realView());
    if (!book || !view || !book->supportAnnotations())
        return false;
    return view->saveNotesToFile(path, error);
}

void BookContentSession::commitEditing()
{
    // The note pop-up keeps every keystroke already; what is typed still
    // reaches its annotation before the notes are written for good.
    if (auto* view = dynamic_cast<CWebView*>(realView()))
        view->commitNotePopup();
}

void BookContentSession::CBookView_didUpdateAnnotation(IRealView*, IRealAnnotation* annotation)
{
    if (!m_closing)
        m_annotations->updateOutlineForAnnotation(dynamic_cast<wf::ZOduAnnotation*>(annotation));
    if (m_controller && !m_closing)
        m_controller->pageMarksChanged();
    if (m_host && !m_closing)
        m_host->annotationsChanged();
}

wf::UndoManager* BookContentSession::undoManager()
{
    return m_host ? m_host->undoManager() : nullptr;
}

void BookContentSession::popActionMenu(const QPoint& viewPoint)
{
    auto* doc = m_host ? qobject_cast<WrenfieldDoc*>(m_host->documentObject()) : nullptr;
    IRealView* view = realView();
    QWidget* widget = view ? view->viewWidget() : nullptr;
    auto* controller = dynamic_cast<DocContentsViewController*>(m_controller);
    if ((!doc && !controller) || !widget || m_closing)
        return;
    auto* menu = new QMenu(widget);
    menu->setAttribute(Qt::WA_DeleteOnClose);
    menu->setTitle(QStringLiteral("context menu"));
    // The highlight colours first: one click marks the selection.
    if (controller) {
        auto* row = new QWidgetAction(menu);
        row->setDefaultWidget(controller->makeHighlightRow(menu));
        menu->addAction(row);
        menu->addSeparator();
    }
    if (doc)
        menu->addActions(doc->pageContextMenuItemsAtSelection(true, menu));
    wf::ActionRouter::shared().attachMenu(menu);
    wf::ActionRouter::shared().validateMenu(menu);
    menu->popup(widget->mapToGlobal(viewPoint));
}

void BookContentSession::popAnnotationMenu(const QPoint& viewPoint)
{
    auto* view = dynamic_cast<CWebView*>(realView());
    if (!view || m_closing)
        return;
    if (QMenu* menu = view->annotationContextMenu())
        menu->popup(view->mapToGlobal(viewPoint));
}

void BookContentSession::_setupScale()
{
    IRealView* view = realView();
    auto book = m_host ? m_host->xmlBook() : nullptr;
    if (!view || !book)
        return;
    const bool openUnzoomed = defaults().integerForKey(QStringLiteral("COpenFirstZoomMode")) != 0;
    // The book's own size is the one it opens at without a stored zoom.
    if (auto* web = dynamic_cast<IWebBookView*>(view)) {
        const ScaleChoice natural = scaleChoice(QVariant(), openUnzoomed, book->textMultiplier());
        web->setActualSizeScale(natural.setFactor ? natural.factor : 1.0);
    }
    applyScaleChoice(view, scaleChoice(getPreferenceWithKey(kZoomFactorKey), openUnzoomed, book->textMultiplier()));
}

void BookContentSession::startObserving()
{
    IRealView* view = realView();
    QObject* viewObject = view ? view->viewWidget() : nullptr;
    if (!viewObject)
        return;
    stopObserving();
    if (auto book = m_host->xmlBook())
        book->setDelegate(m_host->documentObject());
    Notify::observe(this, kPDFViewPageChangedNotification, viewObject,
                    [this](const Notification&) { _handlePageChangedNotification(); });
    Notify::observe(this, QStringLiteral("CXMLSubpixelRenderingChangedNotification"), nullptr,
                    [this](const Notification&) {
                        if (IRealView* v = realView())
                            v->changeSubpixelRendering(defaults().boolForKey(QStringLiteral("CXMLSubpixelRendering")));
                    });
    Notify::observe(this, QStringLiteral("MA_Notify_StyleChange"), nullptr, [this](const Notification&) {
        if (IRealView* v = realView())
            v->setPageColorMode(CPrefDefaults::bookStyle());
    });
    // The reading font of the preferences reaches the books that have none of their own.
    m_fontObserver = QObject::connect(&defaults(), &Defaults::valueChanged, this, [this](const QString& key) {
        if (key != QLatin1String("CPrefTextFont") || !getPreferenceWithKey(kTextFontNameKey).toString().isEmpty())
            return;
        if (IRealView* v = realView())
            v->setTextFontName(textFontName());
    });
}

void BookContentSession::stopObserving()
{
    Notify::removeObserver(this);
    QObject::disconnect(m_fontObserver);
}

// ---- navigation ----------------------------------------------------------------------------------------------

void BookContentSession::saveBookPreferences()
{
    auto book = m_host ? m_host->xmlBook() : nullptr;
    IRealView* view = realView();
    if (!book || !view)
        return;
    if (const qint64 place = readingPlace(); place >= 0) {
        setPreference(place, kLastPathKey);
        // A place in pages still being cut again is numbered as the page
        // cache on disk (of the cut before) is not: the book is cut anew at
        // its next opening, the way these pages are cut, rather than opened
        // at that number in the old ones. (A place the cut has not reached
        // yet is still one of the old pages: the cache stays.)
        if (m_recutting && m_paginating && !m_placeThroughCut && m_host)
            BookPageCache::dropBookCacheForFingerprint(m_host->fingerPrint());
    }
    // Presentation's layout is none of the book's. A CHM book's layout is
    // chosen by its own setting ("CHMMode"): shown topic by topic, it keeps
    // the page layout it was read in as one book, for when it is again.
    const auto* web = dynamic_cast<const CWebView*>(view);
    if (!book->isInXMLOrgMode())
        setPreference(web ? web->readingDisplayMode() : view->displayMode(), kDisplayModeKey);
    else if (!std::dynamic_pointer_cast<CHMDocument>(book))
        setPreference(kOrgModeStoredDisplayMode, kDisplayModeKey);
    // A book that takes no marks has no tool settings to keep.
    if (web && book->supportAnnotations())
        saveNoteColorPreferences(web->annotationAttributes(),
                                 [this](const QVariant& value, const QString& key) { setPreference(value, key); }, false);
    if (m_controller)
        m_controller->saveDocSidebarSettings();
}

void BookContentSession::prepareForClosing()
{
    if (m_closing)
        return;
    saveBookPreferences();
    m_closing = true;
    stopObserving();
    if (m_console)
        m_console->setDelegate(nullptr);
}

// ---- the page scripts ------------------------------------------------------------------------------------------

QStringList BookContentSession::bookScriptNames(bool paginate)
{
    QStringList names{QStringLiteral("jquery-1.7.2.min"), QStringLiteral("jhighlight.min"),
                      QStringLiteral("rangy-core.min"),   QStringLiteral("rangy-annotation.min"),
                      QStringLiteral("common.min"),       QStringLiteral("book.min")};
    // The paginator also comes with a page from the cache: the pages are cut
    // again when the text size or the number of columns changes.
    names << QStringLiteral("pagecut.min") << QStringLiteral("pager.min") << QStringLiteral("bookread.min");
    return names;
}

QStringList BookContentSession::chmScriptNames(bool annotations)
{
    QStringList names{QStringLiteral("jquery-1.7.2.min"), QStringLiteral("jhighlight.min")};
    if (annotations)
        names << QStringLiteral("rangy-core.min") << QStringLiteral("rangy-annotation.min");
    names << QStringLiteral("common.min") << QStringLiteral("chm.min");
    return names;
}

QString BookContentSession::javascriptFileText(const QString& name)
{
    if (name.contains(QLatin1Char('/')) || name.contains(QLatin1String("..")))
        return QStringLiteral("");
    QFile file(Paths::resourcePath(QStringLiteral("scripts/%1.js").arg(name)));
    if (!file.open(QIODevice::ReadOnly))
        return QStringLiteral("");
    return QString::fromUtf8(file.readAll());
}

void BookContentSession::runJavascript(const QString& script)
{
    if (IRealView* view = realView())
        view->runScript(WebScript::wrapDocumentCall(script));
}

void BookContentSession::loadJavascriptFile(const QString& name)
{
    // A file ending in a line comment must not swallow the wrapper's end.
    runJavascript(javascriptFileText(name) + QLatin1Char('\n'));
}

WebScript::BookContentSettings BookContentSession::bookContentSettings(bool paginate)
{
    WebScript::BookContentSettings s;
    IRealView* view = realView();
    s.paginate = paginate;
    s.displayMode = view ? view->displayMode() : qint64(kDisplaySinglePageContinuous);
    s.colorMode = view ? view->pageColorMode() : 0;
    s.fontName = textFontShownFamily(textFontName());
    s.lineHeight = textLineHeight();
    s.subpixel = defaults().boolForKey(QStringLiteral("CXMLSubpixelRendering"));
    s.pageMargin = pageMargin();
    s.systemVersion = AppDelegate::systemVersionCode();
    // The page read last shows first: no glimpse of the cover on the way.
    s.startPage = _getLastViewedPage();
    return s;
}

void BookContentSession::loadBookJavascripts(bool paginate)
{
    IRealView* view = realView();
    auto book = m_host ? m_host->xmlBook() : nullptr;
    if (!view || !book)
        return;
    if (view->displayMode() < kDisplayPerFile) {
        for (const QString& name : bookScriptNames(paginate))
            loadJavascriptFile(name);
        m_paginating = paginate;
        QPointer<BookContentSession> self(this);
        // The set-up call answers false for a page from the cache that
        // holds no pages: then it is paginated after all.
        view->runScript(WebScript::wrapDocumentCall(WebScript::bookContentInit(bookContentSettings(paginate))),
                        [self, paginate](const QVariant& answer) {
                            if (!self || paginate || self->m_closing || self->m_retriedPaging)
                                return;
                            if (answer.isValid() && !answer.toBool()) {
                                qCWarning(lcBook) << "the cached book page holds no pages; laying it out again";
                                self->m_retriedPaging = true;
                                self->m_cachedPage = false;
                                // Pages made anew (the cache may have held an
                                // older cut): an index of the old ones goes,
                                // and the page scripts keep the reader's place.
                                self->m_recutting = true;
                                self->m_searchReady = false;
                                self->_pageToGo = -1;
                                self->loadJavascriptFile(QStringLiteral("pagecut.min"));
                                self->loadJavascriptFile(QStringLiteral("pager.min"));
                                self->m_paginating = true;
                                self->runJavascript(WebScript::bookContentInit(self->bookContentSettings(true)));
                            }
                        });
        return;
    }
    const bool annotations = book->supportAnnotations();
    for (const QString& name : chmScriptNames(annotations))
        loadJavascriptFile(name);
    runJavascript(WebScript::chmBookInit(annotations, textLineHeight(), pageMargin()));
    // The marks of this topic.
    if (auto* web = dynamic_cast<CWebView*>(view); web && annotations)
        web->drawAnnotations();
    // The topics are the pages (a small book has them too, without marks).
    auto topics = std::dynamic_pointer_cast<CHMDocument>(book);
    if (topics && topics->getTocFilePagesCount() > 0 && !m_topicPagesStarted)
        startTopicPages();
}

void BookContentSession::startTopicPages()
{
    auto book = m_host ? m_host->xmlBook() : nullptr;
    if (!book)
        return;
    m_topicPagesStarted = true;
    // The topics of the contents are the pages; the contents know theirs.
    auto chm = std::dynamic_pointer_cast<CHMDocument>(book);
    book->setPageCount(chm ? quint64(chm->getTocFilePagesCount()) : 0);
    if (std::optional<BookDOMSnapshot> none = BookDOMSnapshot::fromJson("{}")) {
        COutline* toc = tocSource();
        if (toc)
            toc->beginTreeChange();
        book->finishLoadContent(*none);
        if (toc)
            toc->endTreeChange();
        m_contents.openLoneTopRow();
    }
    // A small book takes no marks but is searched like any other.
    _checkXMLSearchIndex(true);
    // The first topic shown is already the one read last; a reader who has
    // gone on while it loaded stays where they went.
    applyPendingPage();
    if (m_controller)
        m_controller->handlePageChangedNotification();
}

void BookContentSession::webViewDidFinishLoad(IRealView* view, bool ok)
{
    m_pagesBegun = false;
    // A page loaded anew is no cut again: its scripts show the place asked.
    m_placeThroughCut = false;
    m_allPagesIn = false;
    auto book = m_host ? m_host->xmlBook() : nullptr;
    if (!ok)
        return;  // the view has logged it
    if (!book || !view || m_closing)
        return;
    m_cachedPage = !book->bookCache().isEmpty();
    m_retriedPaging = false;
    m_hearsBookPage = true;
    m_pageLoadedBefore = true;
    // A book just shown reads from the keys at once, unless the reader is
    // typing elsewhere meanwhile. (Only its first page: the topics of a CHM
    // book stepped through from its contents leave the keys in the list.)
    if (std::exchange(m_focusOnLoad, false) && m_controller) {
        if (!ReadingFocus::readerIsTypingIn(QApplication::focusWidget()))
            ReadingFocus::focusReadingView(view);
    }
    book->beginLoadingJavascript();
    loadBookJavascripts(!m_cachedPage);
    if (view->displayMode() <= 3) {
        if (m_cachedPage) {
            _gotoLastViewedPage();
            // The page scripts open the cached page there themselves. A
            // large one comes in parts, "contentinit" only once all are in:
            // the same page kept for then would take back a reader who has
            // turned meanwhile.
            _pageToGo = -1;
        } else
            goToLastViewedPageWhenMade(view);
        if (isPagedDisplayMode(view->displayMode()) && m_controller)
            m_controller->startPageController();
    }
    webViewLocationChanged(view);
}

void BookContentSession::webViewLocationChanged(IRealView* view)
{
    if (!m_controller || m_closing)
        return;
    m_controller->handlePageChangedNotification();
    m_controller->handleChangedHistoryNotification();
}

void BookContentSession::CBookView_toggleOperationsWindow(QWidget* view, const QPoint& location)
{
    if (view && m_controller && !m_closing)
        m_controller->toggleOperationsWindow(view, location);
}

qint64 BookContentSession::consoleCurrentPageIndex() const
{
    IRealView* view = realView();
    return view ? qint64(view->currentPageIndex()) : 0;
}

QVariant BookContentSession::webviewNotification(const QString& name, const QVariant& info)
{
    if (m_closing || !m_hearsBookPage)
        return {};
    IRealView* view = realView();
    if (name == QLatin1String("scrollpage")) {
        bool ok = false;
        const qint64 page = info.toLongLong(&ok);
        if (ok && page >= 0) {
            const bool firstOfPage = !std::exchange(m_pagesBegun, true);
            if (!m_firstPageLogged) {
                m_firstPageLogged = true;
                // Where on the screen, so that a timing of the opening can
                // look for the page's text there, not at the window around it.
                const QWidget* widget = view ? view->viewWidget() : nullptr;
                const QRect area = widget ? QRect(widget->mapToGlobal(QPoint(0, 0)), widget->size()) : QRect();
                qCInfo(lcOpening, "first page shown at %d,%d %dx%d", area.x(), area.y(), area.width(),
                       area.height());
            }
            if (m_placeThroughCut)
                m_pageShownInCut = page;
            else
                handleScrollPage(page);
            // A page shows: the title names the book while its pages are
            // counted, however long that takes.
            if (firstOfPage && m_controller)
                m_controller->handlePageChangedNotification();
        }
    } else if (name == QLatin1String("pageflip")) {
        if (view)
            Notify::post(kCBookViewPageFlipNotification, view->viewWidget());
    } else if (name == QLatin1String("keyaction")) {
        const int code = info.toInt();
        if (view && code == 39)
            view->goToNextPage();
        else if (view && code == 37)
            view->goToPreviousPage();
        else if (view && code == 8)
            view->removeActiveAnnotation();
    } else if (name == QLatin1String("clickbookmark")) {
        // The ribbon of a bookmarked page: its bookmark goes (-1: the page
        // shown, a topic's ribbon).
        bool ok = false;
        const qint64 page = info.toLongLong(&ok);
        if (view && m_host && ok)
            m_host->clickBookmarkSectionAtPage(page < 0 ? qint64(view->currentPageIndex()) : page);
    } else if (name == QLatin1String("linkaction")) {
        if (view && !view->inLinkNoteMode())
            openLink(info.toString());
    } else if (name == QLatin1String("changedhistory")) {
        if (m_controller)
            m_controller->handleChangedHistoryNotification();
    } else if (name == QLatin1String("pagesrecut")) {
        // The page scripts cut the pages again (another text size or
        // layout): the counts, texts and index that follow are new ones.
        m_paginating = true;
        m_recutting = true;
        m_searchReady = false;
        m_contentsOfOldCut = true;
        m_allPagesIn = false;
        keepPlaceThroughCut();
        // The old total is no count of the new pages.
        if (m_controller)
            m_controller->handlePageChangedNotification();
    } else if (name == QLatin1String("readingplaceshown")) {
        // Pages cut again show the reader's place (or the reader went
        // elsewhere): the picture of the page as it was goes.
        endPlaceThroughCut();
        if (auto* web = dynamic_cast<IWebBookView*>(view); web && m_heldPictureUntilPage < 0)
            web->releaseHeldPicture();
    } else if (name == QLatin1String("pagecount")) {
        // A laid-out page from the cache still coming in parts: its count
        // is known, its texts and marks come with "contentinit".
        const qint64 count = info.toLongLong();
        auto book = m_host ? m_host->xmlBook() : nullptr;
        if (book && count > 0 && book->pageCount() == 0) {
            book->setPageCount(quint64(count));
            if (m_controller)
                m_controller->handlePageChangedNotification();
        }
    } else if (name == QLatin1String("contentinit")) {
        const qint64 count = info.toLongLong();
        if (count > 0)
            handleContentInit(quint64(count));
    } else if (name == QLatin1String("processover")) {
        const qint64 count = info.toLongLong();
        if (count > 0) {
            qCInfo(lcOpening, "pages counted: %lld", static_cast<long long>(count));
            handleProcessOver(quint64(count));
        }
    } else if (auto* web = dynamic_cast<CWebView*>(view)) {
        const QString position = info.toString();
        if (name == QLatin1String("clickannotation"))
            web->setActiveAnnotationBySelPos(position);
        else if (name == QLatin1String("contextmenuannotation"))
            web->setActiveAnnotationBySelPosWithContext(position);
        else if (name == QLatin1String("dblclickannotation"))
            web->editAnnotationBySelPos(position);
        else if (name == QLatin1String("clickpop"))
            web->popAnnotationBySelPos(position);
        else if (name == QLatin1String("clickbookpage"))
            web->pageClicked();
    }
    // "keyupaction" and anything else: nothing.
    return {};
}

void BookContentSession::handleContentInit(quint64 pageCount)
{
    auto book = m_host ? m_host->xmlBook() : nullptr;
    if (!book)
        return;
    book->setPageCount(pageCount);
    if (!m_paginating)
        _checkXMLSearchIndex(false);
    applyPendingPage();
    // The page scripts went as far towards the place as the pages go: the
    // page shown is the reader's from now on.
    m_allPagesIn = true;
    if (!m_placeThroughCut)
        m_placeToShow = -1;
    // Every page is made: the stored marks can find their text, and each
    // mark the page its text is on in this cut of the pages.
    if (auto* web = dynamic_cast<CWebView*>(realView())) {
        QPointer<CWebView> drawn(web);
        web->drawAnnotations([drawn] {
            if (drawn)
                drawn->refreshAnnotationPages();
        });
    }
    if (m_controller)
        m_controller->handlePageChangedNotification();
}

void BookContentSession::fetchSnapshot(std::function<void(const BookDOMSnapshot&)> done)
{
    if (!realView())
        return;
    fetchSnapshotStep(m_host ? m_host->xmlBook() : nullptr, std::move(done));
}

// A large book's page texts take the page scripts hundreds of milliseconds
// to read: they are asked a piece a call (see fetchAnswerInPieces).
void BookContentSession::fetchSnapshotStep(std::weak_ptr<XMLBook> asked,
                                           std::function<void(const BookDOMSnapshot&)> done)
{
    QPointer<BookContentSession> self(this);
    fetchAnswerInPieces(
        this, [self] { return self ? self->realView() : nullptr; },
        [](int run) { return WebScript::wrapViewCall(WebScript::bookDOMSnapshotStep(run)); },
        [self, asked, done](std::optional<QString> json) {
            if (!self || self->m_closing || !json)
                return;
            // The texts of every page of a large book: read on a worker.
            runOffInterfaceThread(
                self, [json = std::move(*json)] { return BookDOMSnapshot::fromJson(json.toUtf8()); },
                [self, asked, done](const std::optional<BookDOMSnapshot>& snapshot) {
                    // Only for the reader that was asked.
                    if (!self || self->m_closing || !self->m_host || self->m_host->xmlBook() != asked.lock())
                        return;
                    if (!snapshot) {
                        qCWarning(lcBook) << "the laid-out page gave no page texts";
                        return;
                    }
                    done(*snapshot);
                });
        });
}

void BookContentSession::applySnapshot(const BookDOMSnapshot& snapshot)
{
    auto book = m_host ? m_host->xmlBook() : nullptr;
    if (!book)
        return;
    book->setDOMdocument(snapshot);
    // The view keeps the texts for the context of search hits: the book
    // lets its copy go once the index is built.
    if (auto* view = dynamic_cast<IWebBookView*>(realView()))
        view->setPageTexts(snapshot.bookPageTexts());
    COutline* toc = tocSource();
    if (toc)
        toc->beginTreeChange();
    book->finishLoadContent(snapshot);
    if (toc)
        toc->endTreeChange();
    m_contents.openLoneTopRow();
    m_contentsOfOldCut = false;
    // The contents know their pages only now: the row of the page shown
    // (a page from the cache shows before they do).
    _handlePageChangedNotification();
}

void BookContentSession::_checkXMLSearchIndex(bool haveDocument)
{
    auto book = m_host ? m_host->xmlBook() : nullptr;
    if (!book)
        return;
    const QVariant indexing = getPreferenceWithKey(kIndexingKey);
    if (haveDocument && book->isInXMLOrgMode()) {
        // Topic pages: the reader reads its topic files itself (an index
        // built before was opened with the book).
        if (indexing.toString() != QLatin1String("over")) {
            if (m_controller)
                m_controller->handlePageChangedTitle(tr("Loading Document ..."));
            book->prepareSearchIndex(indexing);
        }
        // The topics are the pages: words handed over wait for them too.
        if (m_host)
            m_host->bookPagesReady();
        searchIndexReady();
        return;
    }
    QPointer<BookContentSession> self(this);
    fetchSnapshot([self, indexing, haveDocument](const BookDOMSnapshot& snapshot) {
        self->applySnapshot(snapshot);
        auto b = self->m_host->xmlBook();
        if (!b)
            return;
        emit self->pagesReady(b->pageCount());
        if (self->m_host)
            self->m_host->bookPagesReady();
        if (indexing.toString() == QLatin1String("over")) {
            // Opened with the book.
            self->searchIndexReady();
            return;
        }
        // (Not over pages that show: the title names the book.)
        if (self->m_controller && !self->m_pagesBegun)
            self->m_controller->handlePageChangedTitle(tr("Loading Document ..."));
        b->prepareSearchIndex(indexing);
        self->searchIndexReady();
        if (self->m_controller)
            self->m_controller->handlePageChangedNotification();
    });
}

void BookContentSession::searchIndexReady()
{
    m_searchReady = true;
    if (isSearchable() && m_host && !m_closing)
        m_host->bookBecameSearchable();
}

void BookContentSession::handleProcessOver(quint64 pageCount)
{
    auto book = m_host ? m_host->xmlBook() : nullptr;
    if (!book)
        return;
    book->setPageCount(pageCount);
    // (The page scripts have gone to the place by now, as far as it could be.)
    endPlaceThroughCut();
    m_paginating = false;
    const bool recut = std::exchange(m_recutting, false);
    const QVariant indexing = getPreferenceWithKey(kIndexingKey);
    QPointer<BookContentSession> self(this);
    fetchSnapshot([self, indexing, pageCount, recut](const BookDOMSnapshot& snapshot) {
        self->applySnapshot(snapshot);
        // The contents know their pages now: a CHM book read again in this
        // layout goes to the topic the reader was in.
        self->releasePictureAt(self->showTopicToShow());
        if (auto b = self->m_host->xmlBook()) {
            // Pages made anew: hits of the old ones would lead elsewhere.
            if (recut)
                b->rebuildSearchIndex();
            else
                b->prepareSearchIndex(indexing);
        }
        self->writeBookCache(pageCount);
        emit self->pagesReady(pageCount);
        if (self->m_host)
            self->m_host->bookPagesReady();
        self->searchIndexReady();
    });
    // The reader may have read on while the pages were made: only a book
    // still at its cover goes to the page read last.
    IRealView* view = realView();
    if (recut)
        _pageToGo = -1;  // the page scripts kept the reader's place themselves
    else if (!view || view->currentPageIndex() == 0)
        _gotoLastViewedPage();
    else
        _pageToGo = -1;
    if (m_controller)
        m_controller->handlePageChangedNotification();
}

// ---- the page cache -------------------------------------------------------------------------------------------------

bool BookContentSession::isCompleteBookCache(const QString& markup, quint64 pageCount)
{
    // (A book without a cover page has a page 0 of its own: one page will do.)
    if (pageCount < 1 || markup.isEmpty())
        return false;
    const QString trimmed = markup.trimmed();
    if (!trimmed.endsWith(QLatin1String("</html>"), Qt::CaseInsensitive))
        return false;
    if (!markup.contains(QLatin1String("<div id=\"wf_bookbody\">"), Qt::CaseInsensitive))
        return false;
    // A page the web engine could not parse whole shows its error banner.
    if (WellFormedXHTML::holdsParserError(markup))
        return false;
    // The last page is there, and no page past it.
    return markup.contains(QStringLiteral("id=\"wf_bp_%1\"").arg(pageCount - 1))
        && !markup.contains(QStringLiteral("id=\"wf_bp_%1\"").arg(pageCount));
}

void BookContentSession::writeBookCache(quint64 pageCount)
{
    IRealView* view = realView();
    if (!view || !m_host || !m_host->xmlBook())
        return;
    ++m_cacheWrites;
    QPointer<BookContentSession> self(this);
    // The pages of the book asked for: one read again meanwhile has a page
    // of its own to keep.
    const std::weak_ptr<XMLBook> asked = m_host->xmlBook();
    const auto stillAsked = [self, asked] {
        return !self->m_closing && self->m_host && self->m_host->xmlBook() && self->m_host->xmlBook() == asked.lock();
    };
    // Tens of megabytes for a large book: read out a piece a call, as the
    // page was at the first call, whatever pages are turned in between.
    fetchAnswerInPieces(
        this, [self] { return self ? self->realView() : nullptr; },
        [](int run) { return WebScript::wrapViewCall(WebScript::bookCacheMarkupStep(run)); },
        [self, pageCount, stillAsked](std::optional<QString> answer) {
            if (!self)
                return;
            if (!stillAsked()) {
                self->bookCacheWriteEnded(false);
                return;
            }
            // Checked and encoded on a worker, written by the document on another.
            const float multiplier = self->m_host->xmlBook()->textMultiplier();
            runOffInterfaceThread(
                self,
                [markup = answer.value_or(QString()), pageCount, multiplier] {
                    return isCompleteBookCache(markup, pageCount)
                               ? BookPageCache::withTextMultiplier(markup, multiplier).toUtf8()
                               : QByteArray();
                },
                [self, stillAsked](const QByteArray& page) {
                    if (!self)
                        return;
                    if (page.isEmpty()) {
                        // A page cut short would be taken for the whole book next time.
                        qCWarning(lcBook) << "the laid-out page is incomplete; no page cache written";
                        self->bookCacheWriteEnded(false);
                        return;
                    }
                    if (!stillAsked()) {
                        self->bookCacheWriteEnded(false);
                        return;
                    }
                    self->m_host->writeBookCache(page, [self](bool ok) {
                        if (self)
                            self->bookCacheWriteEnded(ok);
                    });
                });
        });
}

void BookContentSession::bookCacheWriteEnded(bool ok)
{
    --m_cacheWrites;
    emit bookCacheWritten(ok);
}
