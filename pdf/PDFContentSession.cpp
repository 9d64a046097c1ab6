/*
 * Runs one PDF book inside its tab: it shows the document in the view, lays the notes on the
 * pages, keeps the contents list and the annotation list in step with the page, and hands changes
 * to the host for storing. showDocumentContent sets everything up in a fixed order; after that the
 * code answers notifications, delegate calls from the view and requests from the book document.
 * View and document are looked up again at each use, because either can be absent. m_closing
 * silences late notices, and _tocChanged keeps the list from answering a move that it caused
 * itself. prepareForClosing has to run while the view still shows the book, since the reading
 * state is read from the view.
 */
#include "app/ReadingFocus.h"
#include "pdf/PDFContentSession.h"

#include "app/CPrefDefaults.h"
#include "app/CTabDoc.h"
#include "app/IDocContentsViewController.h"
#include "annotations/NoteColorPreferences.h"
#include "annotations/CPDFAnnotation.h"
#include "annotations/NotesStore.h"
#include "app/WrenfieldDoc.h"
#include "formats/DocOutline.h"
#include "pdf/CPDFDocument.h"
#include "platform/ActionRouter.h"
#include "platform/Defaults.h"
#include "platform/Notify.h"
#include "platform/StoredNames.h"
#include "reader/BookContentSession.h"
#include "reader/DocContentsViewController.h"

#include <QAction>
#include <QTextEdit>
#include <QTimer>
#include <QTreeView>

#include <algorithm>
#include <limits>

using namespace wf;

namespace {

Defaults& defaults()
{
    return Defaults::standard();
}

const QString kPDFFirstReadingModeKey = QStringLiteral("COpenPDFFirstReadingMode");

} // namespace

void PDFContentSession::registerReadingView()
{
    DocContentsViewController::setRealViewFactory(BookViewKind::PDF,
                                                  [](CTabDoc*, QWidget* parent) { return new CPDFView(parent); });
    DocContentsViewController::setContentFactory(
        BookViewKind::PDF, [](IBookContentHost* host, DocContentsViewController* controller) -> IBookContent* {
            // The controller goes in twice: as the interface the session calls, and as the QObject
            // parent that deletes it.
            return new PDFContentSession(host, controller, controller);
        });
}

PDFContentSession::PDFContentSession(IBookContentHost* host, IDocContentsViewController* controller,
                                     QObject* parent)
    : QObject(parent), m_host(host), m_controller(controller)
{
    // The controller's real view must exist by now and be a CPDFView. Otherwise m_viewWidget stays
    // null, pdfView() gives null, and showDocumentContent returns without showing anything.
    if (CPDFView* view = controller ? dynamic_cast<CPDFView*>(controller->realView()) : nullptr) {
        view->setDocViewController(controller);
        m_viewWidget = view;
    }
    m_annotations = new AnnotationListController(this, this);
}

PDFContentSession::~PDFContentSession()
{
    // The observers' callbacks hold a bare this, so they must be gone before the object is.
    Notify::removeObserver(this);
}

CPDFView* PDFContentSession::pdfView() const
{
    // The QPointer turns null when the widget is destroyed, so callers get null and not a dangling
    // view. They have to test for it.
    return qobject_cast<CPDFView*>(m_viewWidget.data());
}

std::shared_ptr<CPDFDocument> PDFContentSession::pdfDocument() const
{
    // Null without a host, and also when the host's document is of another kind.
    return m_host ? std::dynamic_pointer_cast<CPDFDocument>(m_host->realDocument()) : nullptr;
}

COutline* PDFContentSession::tocSource() const
{
    // The host's outline comes first; the session's own is the stand-by for a host that has none.
    // The pointer is only lent: the session's own outline dies in releaseSources, so it must not
    // be kept beyond that.
    if (COutline* made = m_host ? m_host->tocSource() : nullptr)
        return made;
    return m_ownTocSource.get();
}

// ---- preferences ------------------------------------------------------------------------------------------

QVariant PDFContentSession::getPreferenceWithKey(const QString& key) const
{
    // Without a host the value is invalid, which the callers here treat the same as nothing
    // stored.
    return m_host ? m_host->getPreferenceWithKey(key) : QVariant();
}

void PDFContentSession::setPreference(const QVariant& value, const QString& key)
{
    if (m_host)
        m_host->setPreference(value, key);
}

// ---- showing the book -----------------------------------------------------------------------------------------

void PDFContentSession::showDocumentContent()
{
    std::shared_ptr<CPDFDocument> pdf = pdfDocument();
    CPDFView* view = pdfView();
    // A PDF document can only have come through the host, so from here on m_host is used without a
    // test.
    if (!pdf || !view)
        return;
    // Cleared in case the session was closed before and is shown again; left set, it would make
    // note changes and page notices be ignored.
    m_closing = false;
    // Must come before the first call of tocSource() below, which would otherwise find no outline
    // for a host without one.
    if (!m_host->tocSource())
        m_ownTocSource = COutline::newTOCSource(m_host->titleName(), pdf.get());
    // As the delegate, the session supplies the page labels the outline shows, through
    // getPageLabelAtIndex.
    if (COutline* toc = tocSource())
        toc->setDelegate(this);
    setupTocView();

    // The stored layout, else the first reading mode of PDF books.
    qint64 mode = kDisplaySinglePageContinuous;
    // A stored layout wins over the first reading mode even when it is out of range: a stored 2 is
    // used as it is, while a stored 7 ends as single page continuous without the default being
    // looked at.
    const QVariant stored = getPreferenceWithKey(BookPreference::DisplayMode);
    if (stored.isValid() && !stored.isNull())
        mode = stored.toLongLong();
    else if (defaults().objectForKey(kPDFFirstReadingModeKey).isValid())
        mode = defaults().integerForKey(kPDFFirstReadingModeKey);
    if (mode < 0 || mode > 3)
        mode = kDisplaySinglePageContinuous;
    view->setDisplayMode(mode);
    view->setPageColorMode(CPrefDefaults::bookStyle());
    // Has to precede readBookNotes, because it drops every observer of this session, those for
    // added and removed annotations included.
    startObserving();
    pdf->setDelegate(m_host->documentObject());
    view->setupNotationTools(
        getNoteColorPreferences([this](const QString& key) { return getPreferenceWithKey(key); }, true));
    view->showDocument(pdf, m_controller ? m_controller->tocView() : nullptr, this);
    if (m_controller)
        m_annotations->setupAnnotationSource(m_controller->annotationView());
    _setupScale();

    if (!getPreferenceWithKey(BookPreference::LastPath).isValid())
        view->scrollToPageTop();
    // Reads _pageToGo, the page asked for before the book was shown, so the field may be cleared
    // only afterwards. Clearing it makes the request count once; a later showing goes by the
    // stored state again.
    const qint64 last = _getLastViewedPage();
    _pageToGo = -1;
    if (last >= 0)
        view->goToPageByIndex(last);
    // Begun once the view is at the page the book opens on: the notes of
    // the pages it shows are read before the rest.
    readBookNotes();
    // A PDF without an outline would open on an empty contents list: its
    // pages are shown instead.
    if (m_controller && !hasContentsEntries())
        m_controller->changeToThumbView();
    if (m_controller && isPagedDisplayMode(view->displayMode()))
        m_controller->startPageController();
    // The page reads from the keys at once: now, and again once the window
    // that shows it has come up and given out its focus.
    view->setFocus(Qt::OtherFocusReason);
    // The view is the timer's context object, so the call is dropped if the view is destroyed
    // first. Focus is not taken from a field the reader has begun typing in.
    QTimer::singleShot(0, view, [view] {
        if (!ReadingFocus::readerIsTypingIn(QApplication::focusWidget()))
            ReadingFocus::focusReadingView(view);
    });
    // Called directly so that the lists stand at the opening page even if no page change was
    // announced on the way.
    _handlePageChangedNotification();

    // The book's search index: opened when it is complete, else begun.
    const QString indexing = getPreferenceWithKey(BookPreference::Indexing).toString();
    bool usable = false;
    // "over" means a finished index is expected. If it cannot be opened, the state becomes "no"
    // and that value is what prepareSearchIndex receives below. An empty state becomes "begin"
    // first; other values are passed on unchanged.
    if (indexing == QLatin1String("over")) {
        usable = pdf->openSearchIndex();
        if (!usable)
            setPreference(QStringLiteral("no"), BookPreference::Indexing);
    }
    if (!usable) {
        if (indexing.isEmpty())
            setPreference(QStringLiteral("begin"), BookPreference::Indexing);
        pdf->prepareSearchIndex(getPreferenceWithKey(BookPreference::Indexing));
    }
}

void PDFContentSession::readBookNotes()
{
    std::shared_ptr<CPDFDocument> pdf = pdfDocument();
    CPDFView* view = pdfView();
    if (!pdf || !view || !m_host)
        return;
    // The read ends later, when the session may be gone or the host may hold another book. The
    // callback therefore keeps neither alive, and drops the result when the host's document is no
    // longer the one the read was started for.
    QPointer<PDFContentSession> self(this);
    std::weak_ptr<CPDFDocument> weak = pdf;
    pdf->readNotesFromFileLater(noteFilePath(m_host->fingerPrint(), true), view,
                                [self, weak](bool older, const NotesFileContents& read) {
                                    if (!self || !self->m_host || self->pdfDocument() != weak.lock())
                                        return;
                                    if (read.state == NotesFileContents::Unreadable)
                                        self->m_host->notesFileUnreadable(read.setAsidePath);
                                    // The notes went onto the pages without the view.
                                    self->m_annotations->reloadAnnotationSource();
                                    if (self->m_controller)
                                        self->m_controller->pageMarksChanged();
                                    // An older file is written again in the current form.
                                    if (older)
                                        self->m_host->annotationsChanged();
                                });
    // Removed first so that a second call does not register twice, which would report each added
    // or removed annotation to the host two times.
    Notify::removeObserver(this, kCBookViewDidAddAnnotationNotification);
    Notify::removeObserver(this, kCBookViewDidRemoveAnnotationNotification);
    for (const QString& name : {kCBookViewDidAddAnnotationNotification, kCBookViewDidRemoveAnnotationNotification})
        Notify::observe(this, name, m_viewWidget, [this](const Notification&) {
            if (m_host && !m_closing)
                m_host->annotationsChanged();
        });
}

// Writes before returning, unlike saveNotesToFileLater, so an open editor can be committed for
// good first. Without a PDF or a path it returns false and leaves error untouched.
bool PDFContentSession::saveNotesToFile(const QString& path, QString* error)
{
    std::shared_ptr<CPDFDocument> pdf = pdfDocument();
    CPDFView* view = pdfView();
    if (!pdf || path.isEmpty())
        return false;
    // Text typed into a field counts.
    if (view && view->pdfDocument() == pdf.get())
        view->commitEditing();
    return pdf->saveNotesToFile(path, error);
}

void PDFContentSession::commitEditing()
{
    CPDFView* view = pdfView();
    std::shared_ptr<CPDFDocument> pdf = pdfDocument();
    // The open editors belong to whichever document the view shows, so they are committed only if
    // that is this book.
    if (!view || !pdf || view->pdfDocument() != pdf.get())
        return;
    view->commitEditing();
    // A note's text reaches its annotation as it is typed; a link's
    // address becomes an edit of the link when its editor closes.
    view->closeNoteEditor();
}

// Saves without ending the reader's typing: the text in the open box is lent to its annotation for
// the length of the call and then taken back. With nothing to write, done is called at once with
// false and an empty error, so the caller still gets an answer.
void PDFContentSession::saveNotesToFileLater(const QString& path, QObject* context,
                                             std::function<void(bool, const QString&)> done)
{
    std::shared_ptr<CPDFDocument> pdf = pdfDocument();
    CPDFView* view = pdfView();
    if (!pdf || path.isEmpty()) {
        if (done)
            done(false, QString());
        return;
    }
    // The saving timer's write: the text being typed goes into it as it
    // stands now, while the box stays open under the reader's hands (its
    // edit becomes one undo step when the reader ends it). The notes are
    // taken at once, so the annotation holds that text only meanwhile.
    std::shared_ptr<CPDFAnnotation> typed;
    QString before;
    // The annotation is assigned as the last part of the condition. If an earlier part fails,
    // typed stays null and the restoring step at the end is skipped.
    if (view && view->pdfDocument() == pdf.get() && view->editField() && (typed = view->editedAnnotation())) {
        before = typed->contents();
        typed->setContents(view->editField()->toPlainText());
        // Remembered because the annotation goes back to its old text below, so its contents can
        // no longer tell hasUnsavedTyping what was handed to the writer.
        m_typingSaved = {typed.get(), view->editField()->toPlainText()};
    }
    pdf->saveNotesToFileLater(path, context, std::move(done));
    // Without this the later commit would find the new text already in place and have no
    // difference to record for undo.
    if (typed)
        typed->setContents(before);
}

// Tells whether the open box holds text that has not yet been handed to a save. A closed box
// counts as nothing unsaved.
bool PDFContentSession::hasUnsavedTyping() const
{
    CPDFView* view = pdfView();
    std::shared_ptr<CPDFDocument> pdf = pdfDocument();
    if (!view || !pdf || view->pdfDocument() != pdf.get() || !view->editField())
        return false;
    const std::shared_ptr<CPDFAnnotation> typed = view->editedAnnotation();
    if (!typed)
        return false;
    // Suppose the annotation holds "ab" and the box "abc" when the timer saves: "abc" is
    // remembered and the annotation returns to "ab". Comparing with "abc" gives false until
    // another letter is typed. The remembered pointer is only compared, never dereferenced.
    const QString saved = m_typingSaved.first == typed.get() ? m_typingSaved.second : typed->contents();
    return view->editField()->toPlainText() != saved;
}

void PDFContentSession::CBookView_didUpdateAnnotation(IRealView*, IRealAnnotation* annotation)
{
    // A changed annotation arrives here through the delegate, while added and removed ones come as
    // the notifications that readBookNotes observes. Both ways end in the host's
    // annotationsChanged.
    m_annotations->updateOutlineForAnnotation(dynamic_cast<wf::ZOduAnnotation*>(annotation));
    if (m_controller)
        m_controller->pageMarksChanged();
    if (m_host)
        m_host->annotationsChanged();
}

wf::UndoManager* PDFContentSession::undoManager()
{
    return m_host ? m_host->undoManager() : nullptr;
}

void PDFContentSession::popActionMenu(CPDFView*, QPoint viewPoint)
{
    if (auto* doc = m_host ? qobject_cast<WrenfieldDoc*>(m_host->documentObject()) : nullptr)
        doc->popActionMenu(viewPoint);
}

void PDFContentSession::CBookView_stopToolMode(CPDFView*)
{
    if (m_controller)
        m_controller->changeNotationToolWithTag(0);
}

void PDFContentSession::_setupScale()
{
    CPDFView* view = pdfView();
    if (!view)
        return;
    // Without a stored zoom the view keeps its own scale (fitting the view),
    // unless every book opens unzoomed.
    BookContentSession::applyScaleChoice(
        view, BookContentSession::scaleChoice(getPreferenceWithKey(BookPreference::ZoomFactor),
                                              defaults().integerForKey(QStringLiteral("COpenFirstZoomMode")) != 0,
                                              std::nullopt));
}

void PDFContentSession::setupTocView()
{
    auto* tree = m_controller ? qobject_cast<QTreeView*>(m_controller->tocView()) : nullptr;
    COutline* toc = tocSource();
    if (tree && toc) {
        // A root with a single child would show one lone row, so that child becomes the top. An
        // outline whose only entry "Book" holds twelve chapters then lists the twelve chapters.
        std::shared_ptr<DocOutline> root = toc->getRootOutline();
        if (root && root->numberOfChildren() == 1)
            toc->setTopOutline(root->children().first());
    }
    // The first callback moves the page when a row is selected; the second looks for the current
    // page's entry again when a row is expanded.
    m_contents.show(
        tree, toc, this, [this] { outlineSelectionChanged(); },
        [this](const QModelIndex& item) { _handleTocExpanded(item); });
    // Once an entry is chosen the keyboard goes back to the page, so the reading keys work without
    // a click there.
    m_contents.setChosen([this] { ReadingFocus::focusReadingView(pdfView()); });
}

bool PDFContentSession::hasContentsEntries() const
{
    // The book's own outline: the list's top may be its single entry.
    std::shared_ptr<CPDFDocument> pdf = pdfDocument();
    const std::shared_ptr<DocOutline> root = pdf ? pdf->outlineRoot() : nullptr;
    return root && root->numberOfChildren() > 0;
}

void PDFContentSession::startObserving()
{
    // Starting from nothing keeps a repeated showing from registering the same callbacks twice. It
    // clears all of the session's observers, so any added elsewhere must be registered after this
    // call.
    Notify::removeObserver(this);
    if (!m_viewWidget)
        return;
    Notify::observe(this, kPDFViewPageChangedNotification, m_viewWidget,
                    [this](const Notification&) { _handlePageChangedNotification(); });
    // This setting and the page style below concern the whole application, so no view is named as
    // the source. The view is looked up when the notice comes, as it may be gone by then.
    Notify::observe(this, QStringLiteral("CSmoothRenderingChangedNotification"), nullptr, [this](const Notification&) {
        if (CPDFView* v = pdfView())
            v->changeSmoothRendering(defaults().boolForKey(QStringLiteral("CPDFSmoothRendering")));
    });
    Notify::observe(this, QStringLiteral("MA_Notify_StyleChange"), nullptr, [this](const Notification&) {
        if (CPDFView* v = pdfView())
            v->setPageColorMode(CPrefDefaults::bookStyle());
    });
}

void PDFContentSession::releaseSources()
{
    // The list's rows point into the contents; the view lets go of the
    // reader (and its render thread) before the reader goes.
    m_contents.release();
    m_annotations->releaseSource();
    // The outline was built on a bare pointer to the document, so it goes before the view drops
    // its content. Afterwards tocSource() has only the host's outline to offer.
    m_ownTocSource.reset();
    if (CPDFView* view = pdfView())
        view->clearContent();
}

// ---- navigation and per-book state ----------------------------------------------------------------------------

void PDFContentSession::goToPage(qint64 pageIndex)
{
    // The largest value means that no page is asked for. As -1 it leaves a shown book where it is,
    // and for a book not yet shown it also cancels an earlier request.
    if (pageIndex == std::numeric_limits<qint64>::max())
        pageIndex = -1;
    CPDFView* view = pdfView();
    std::shared_ptr<CPDFDocument> pdf = pdfDocument();
    // The view does not show this book yet, so the page is kept for showDocumentContent to open
    // on.
    if (!view || !pdf || view->pdfDocument() != pdf.get()) {
        _pageToGo = pageIndex;
        return;
    }
    if (pageIndex >= 0)
        view->goToPageByIndex(pageIndex);
}

bool PDFContentSession::goToPageWithLabel(const QString& label)
{
    std::shared_ptr<CPDFDocument> pdf = pdfDocument();
    CPDFView* view = pdfView();
    if (!pdf || !view || view->pdfDocument() != pdf.get())
        return false;  // kept by the document until the book shows
    // True says that the request was taken here, so the document need not keep the label for
    // later.
    view->goToPageByIndex(pdf->indexForTypedPage(label));
    return true;
}

QString PDFContentSession::currentPageOwnLabel() const
{
    CPDFView* view = pdfView();
    std::shared_ptr<CPDFDocument> pdf = pdfDocument();
    // A document without pages has no current page to name, whatever index the view reports.
    if (!view || !pdf || pdf->pageCount() == 0)
        return QString();
    return pdf->pageLabelAtIndex(qint64(view->currentPageIndex()));
}

QString PDFContentSession::pageOwnLabelAtIndex(qint64 index) const
{
    std::shared_ptr<CPDFDocument> pdf = pdfDocument();
    return pdf ? pdf->pageLabelAtIndex(index) : QString();
}

QString PDFContentSession::getPageLabelAtIndex(qint64 index) const
{
    std::shared_ptr<CPDFDocument> pdf = pdfDocument();
    const QString label = pdf ? pdf->pageLabelAtIndex(index) : QString();
    // The fallback counts from one: index 4 without a label of its own gives "5".
    // pageOwnLabelAtIndex leaves such a label empty instead.
    return label.isEmpty() ? QString::number(index + 1) : label;
}

qint64 PDFContentSession::_getLastViewedPage() const
{
    // Without a host there is no bookmark to offer, which -1 stands for.
    return BookContentSession::lastViewedPage(_pageToGo,
                                              defaults().integerForKey(QStringLiteral("COpenDocWithLocation")),
                                              m_host ? m_host->firstBookmarkPage() : -1,
                                              getPreferenceWithKey(BookPreference::LastPath));
}

void PDFContentSession::saveBookPreferences()
{
    CPDFView* view = pdfView();
    // If the view shows another document or none, its page and layout are not this book's and
    // would overwrite the stored ones.
    if (!view || !pdfDocument() || view->pdfDocument() != pdfDocument().get())
        return;
    // Stored as an index from zero, not as a label; _getLastViewedPage reads it when the book is
    // next opened.
    setPreference(qint64(view->currentPageIndex()), BookPreference::LastPath);
    setPreference(view->readingDisplayMode(), BookPreference::DisplayMode);
    saveNoteColorPreferences(view->annotationAttributes(),
                             [this](const QVariant& value, const QString& key) { setPreference(value, key); }, true);
    if (m_controller)
        m_controller->saveDocSidebarSettings();
}

void PDFContentSession::prepareForClosing()
{
    if (m_closing)
        return;
    // Comes before prepareForQuit because the page, layout and tool colours are read from the live
    // view. A second call returns above and saves nothing again.
    saveBookPreferences();
    // Still needed although the observers go next: an expanded contents row calls in directly, not
    // through Notify, and tests this flag.
    m_closing = true;
    Notify::removeObserver(this);
    if (CPDFView* view = pdfView())
        view->prepareForQuit();
}

void PDFContentSession::CBookView_toggleOperationsWindow(QWidget* view, const QPoint& location)
{
    if (m_controller)
        m_controller->toggleOperationsWindow(view, location);
}

// ---- links and the context menu ---------------------------------------------------------------------------------

void PDFContentSession::openLinkURL(const QUrl& url)
{
    BookContentSession::openExternalLink(url, m_host ? m_host->bookId() : 0);
}

QList<QAction*> PDFContentSession::pageContextMenuItemsAtSelection(QObject* owner)
{
    // The book document's items (the view adds "Copy" itself).
    auto* doc = m_host ? qobject_cast<WrenfieldDoc*>(m_host->documentObject()) : nullptr;
    if (!doc)
        return {};
    const QList<QAction*> items = doc->pageContextMenuItemsAtSelection(false, owner);
    for (QAction* item : items)
        wf::ActionRouter::shared().validate(item);
    return items;
}

// With a WrenfieldDoc behind the host, its items are used. For other hosts a menu of zoom, layout
// and history items is built here, with the actions owned by the given owner.
QList<QAction*> PDFContentSession::pageContextMenuItemsAtBlank(QObject* owner)
{
    // The book document's items, which its menus and validation share.
    if (auto* doc = m_host ? qobject_cast<WrenfieldDoc*>(m_host->documentObject()) : nullptr) {
        const QList<QAction*> items = doc->pageContextMenuItemsAtBlank(owner);
        for (QAction* item : items)
            wf::ActionRouter::shared().validate(item);
        return items;
    }
    QList<QAction*> items;
    CPDFView* view = pdfView();
    if (!view)
        return items;
    // The actions belong to the owner and may outlive the view, so the callbacks test this pointer
    // before using it.
    QPointer<CPDFView> v(view);
    // The enabled state is fixed when the item is made, so the menu has to be built anew each time
    // it opens.
    const auto add = [&](const QString& title, std::function<void()> act, bool enabled = true) {
        auto* a = new QAction(title, owner);
        a->setEnabled(enabled);
        QObject::connect(a, &QAction::triggered, a, [act = std::move(act)] { act(); });
        items.append(a);
        return a;
    };
    const auto separator = [&] {
        auto* a = new QAction(owner);
        a->setSeparator(true);
        items.append(a);
    };
    add(tr("Automatically Resize"), [v] { if (v) v->setAutoScales(true); });
    add(tr("Zoom In"), [v] { if (v) v->zoomIn(); }, view->canZoomIn());
    add(tr("Zoom Out"), [v] { if (v) v->zoomOut(); }, view->canZoomOut());
    add(tr("Actual Size"), [v] { if (v) v->setScaleFactor(1.0); });
    separator();
    const QString layouts[4] = {tr("Single Page"), tr("Single Page Continuous"), tr("Two Pages"),
                                tr("Two Pages Continuous")};
    // The titles stand in the order of the view's mode numbers 0 to 3. The controller takes them
    // as tags from 100, so "Two Pages" is mode 2 and tag 102; without a controller the plain mode
    // goes to the view.
    for (int mode = 0; mode < 4; ++mode) {
        QAction* a = add(layouts[mode], [this, v, mode] {
            if (m_controller)
                m_controller->changeLayoutByTag(100 + mode);
            else if (v)
                v->setDisplayMode(mode);
        });
        a->setData(100 + mode);
        a->setCheckable(true);
        a->setChecked(view->displayMode() == mode);
    }
    separator();
    add(tr("Back"), [v] { if (v) v->goBack(); }, view->canGoBack());
    add(tr("Forward"), [v] { if (v) v->goForward(); }, view->canGoForward());
    return items;
}

// ---- the contents list and the page follow each other --------------------------------------------------------------

void PDFContentSession::_handlePageChangedNotification()
{
    // The controller hears of every page change, also of one that a contents row caused; only the
    // lists below are held back in that case.
    if (m_controller)
        m_controller->handlePageChangedNotification();
    CPDFView* view = pdfView();
    if (_tocChanged || m_closing || !view)
        return;
    const qint64 page = qint64(view->currentPageIndex());
    // An entry is looked up only while the list is shown and an outline exists; the annotation
    // list follows the page either way.
    if (m_contents.isShown() && tocSource())
        m_contents.showRowOf(contentsEntryForPageIndex(page, tocSource()->getRootOutline().get()));
    m_annotations->scrollPageToTop(page);
}

void PDFContentSession::_handleTocExpanded(const QModelIndex& item)
{
    // Expanding a row can uncover a closer entry for the current page, so the entry is looked up
    // again and shown below the expanded row.
    if (m_closing || !m_contents.isShown() || !tocSource())
        return;
    if (CPDFView* view = pdfView())
        m_contents.showRowBelow(
            item, contentsEntryForPageIndex(qint64(view->currentPageIndex()), tocSource()->getRootOutline().get()));
}

void PDFContentSession::outlineSelectionChanged()
{
    DocOutline* node = m_contents.selectedNode();
    CPDFView* view = pdfView();
    if (!node || !view)
        return;
    // Keeps the page notice from choosing a row while the reader's own choice is carried out. With
    // two entries on one page, a click on one could otherwise jump to the other.
    _tocChanged = true;
    // Tried in this order: a destination if the node also has a path, then an action, then a plain
    // page index. For the last, addData supplies the second argument as a number, or -1.0 when it
    // holds nothing. A node with none of them moves nothing.
    if (node->destination() && !node->path().isEmpty())
        view->goToDestination(*node->destination());
    else if (node->action())
        node->action()();
    else if (node->pageIndex() >= 0)
        view->goToPage(node->pageIndex(), node->addData().isValid() ? node->addData().toDouble() : -1.0);
    // A PDF view moves at once: the move's page-changed notices have passed.
    _tocChanged = false;
}

bool PDFContentSession::canKeepBookmarks() const
{
    return m_host && m_host->canKeepBookmarks();
}

void PDFContentSession::clickBookmarkSectionAtPage(qint64 page)
{
    if (m_host)
        m_host->clickBookmarkSectionAtPage(page);
}
