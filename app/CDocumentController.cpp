/*
 * Opens URLs as documents, keeps the list of open ones, finds them again, and saves or closes them
 * together. The calls that open a URL choose tab or window placement, then meet in
 * openDocumentWithContentsOfURL2, which resolves book links and reuses an open document or has
 * platformOpenDocument make and read a new one. m_openDepth counts opens in progress and
 * m_readingDepth reads in progress: an open asked for during a read is queued in m_openRequests
 * and run from the event loop after the outermost open ends. Its caller gets null, which there
 * does not mean failure.
 */
#include "app/CDocumentController.h"

#include "app/AppDelegate.h"
#include "app/CTabDoc.h"
#include "app/WrenfieldDoc.h"
#include "library/Article.h"
#include "library/Database.h"
#include "library/LibraryBookmark.h"
#include "formats/BookFormats.h"
#include "platform/Alerts.h"
#include "platform/Defaults.h"
#include "platform/StoredNames.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QLocale>
#include <QTimer>
#include <QUrlQuery>
#include <QWidget>

#include <memory>

namespace {

std::unique_ptr<CDocumentController> g_sharedController;

const QString kWfbookScheme = wf::Scheme::Wfbook;
const QString kListScheme = wf::Scheme::List;
const QString kBookmarkListScheme = wf::Scheme::BookmarkList;
const QString kSearchScheme = wf::Scheme::Search;
const QString kChannelScheme = wf::Scheme::Channel;
const QString kFileScheme = QStringLiteral("file");

// The desktop's own tab preference: on Linux windows of one application
// join as tabs whenever they may, as with the "always" setting.
bool userTabbingPreferenceIsAlways()
{
    return true;
}

// Sets the controller's placement for one open call and puts back what was
// there before on every way out, so the next document follows "CPreferTabs".
class InTabScope {
public:
    // m_saved is read before setInTab() in the body changes the value. Nested scopes unwind in
    // order: a scope of 1 opened inside a scope of 2 puts back 2.
    InTabScope(CDocumentController* c, int inTab) : m_c(c), m_saved(c->inTab()) { m_c->setInTab(inTab); }
    ~InTabScope() { m_c->setInTab(m_saved); }
    InTabScope(const InTabScope&) = delete;
    InTabScope& operator=(const InTabScope&) = delete;

private:
    CDocumentController* m_c;
    int m_saved;
};

// The book id of a link between books: its last path component, all digits.
// Anything else (id 0, a sign, letters, nothing) names no book; id 0 is
// rewritten by the book that holds the link before it reaches us.
qint64 linkBookId(const QUrl& url)
{
    const QString last = url.path().section(QLatin1Char('/'), -1);
    if (last.isEmpty())
        return 0;
    // toLongLong() would accept a sign or surrounding spaces, so the characters are tested first:
    // "12" passes, "+12" gives 0. Digits too many for a qint64 clear ok below and give 0 as well.
    for (const QChar c : last)
        if (c < QLatin1Char('0') || c > QLatin1Char('9'))
            return 0;
    bool ok = false;
    const qint64 id = last.toLongLong(&ok);
    return ok ? id : 0;
}

// The book a link between books names: by its id, unless the link carries
// the book's fingerprint ("#fp=…") and the id now names another content
// (the library was made anew, or the book was removed and its id reused):
// then the book of that fingerprint, when the library has it.
Article* linkedBook(const QUrl& url)
{
    const qint64 id = linkBookId(url);
    Database* db = Database::sharedDatabase();
    if (!db)
        return nullptr;
    Article* byId = id >= 1 ? db->articleFromBookId(id) : nullptr;
    const QString fragment = url.fragment(QUrl::FullyDecoded);
    const QString fingerprint = fragment.startsWith(QLatin1String("fp=")) ? fragment.mid(3) : QString();
    if (fingerprint.isEmpty() || (byId && byId->fingerprint() == fingerprint))
        return byId;
    if (Article* byFingerprint = db->articleFromFingerprint(fingerprint))
        return byFingerprint;
    // The fingerprint is unknown to the library, so the id has the last word; this is null when it
    // names no book either.
    return byId;
}

// Makes two spellings of a path equal, such as one through a symbolic link or with "..".
// canonicalFilePath() is empty for a file that does not exist, so a missing file is compared by
// its cleaned absolute path, with links left unresolved.
QString comparablePath(const QString& path)
{
    const QFileInfo info(path);
    const QString canonical = info.canonicalFilePath();
    return canonical.isEmpty() ? QDir::cleanPath(info.absoluteFilePath()) : canonical;
}


} // namespace

// Marks an open in progress. Scopes nest: openDocumentWithContentsOfURL, openDocumentForFile and
// openDocumentWithContentsOfURL2 in turn take m_openDepth from 0 to 3, and just the return to 0
// schedules the queued requests. They thus start after the outermost open is done, not between its
// steps.
class CDocumentController::OpenScope {
public:
    explicit OpenScope(CDocumentController* c) : m_c(c) { ++m_c->m_openDepth; }
    ~OpenScope()
    {
        if (--m_c->m_openDepth == 0 && !m_c->m_openRequests.isEmpty())
            m_c->scheduleOpenRequests();
    }
    OpenScope(const OpenScope&) = delete;
    OpenScope& operator=(const OpenScope&) = delete;

private:
    CDocumentController* m_c;
};

CDocumentController::CDocumentController()
{
    const QMetaObject* book = &WrenfieldDoc::staticMetaObject;
    const auto makeBook = [] { return static_cast<CTabDoc*>(new WrenfieldDoc); };
    // Every type of the list of book formats is a book too (see below).
    registerDocumentClass(kBookType, *book, makeBook);
}

CDocumentController::~CDocumentController()
{
    // At the end of a quit the shut-down has saved every book and the tab
    // history: the documents are freed as they are, not closed (closing
    // would save them again into a closed library and mark tabs changed).
    const AppDelegate* delegate = AppDelegate::shared();
    // The documents are children of this object (see addDocument), so those still there are
    // deleted by the QObject destructor in either case. A missing AppDelegate counts as not
    // quitting.
    if (!delegate || !delegate->isQuiting())
        closeAllDocuments();
}

CDocumentController* CDocumentController::sharedDocumentController()
{
    return g_sharedController.get();
}

void CDocumentController::createShared()
{
    if (!g_sharedController)
        g_sharedController = std::make_unique<CDocumentController>();
}

void CDocumentController::destroyShared()
{
    // reset() clears the pointer before it deletes the object, so sharedDocumentController()
    // already gives null while the destructor closes documents.
    g_sharedController.reset();
}

// ---- types and classes ------------------------------------------------------------------

QString CDocumentController::bookTypeForExtension(const QString& extension)
{
    return wf::BookFormats::typeNameForExtension(extension);
}

QStringList CDocumentController::bookExtensions()
{
    return wf::BookFormats::allExtensions();
}

QString CDocumentController::typeForContentsOfURL(const QUrl& url, wf::Error* error) const
{
    const QString scheme = url.scheme();
    if (scheme == kWfbookScheme)
        return kBookType;
    if (scheme == kListScheme)
        return kReadingListType;
    if (scheme == kBookmarkListScheme)
        return kBookmarkListType;
    if (scheme == kSearchScheme)
        return kSearchListType;
    if (scheme == kChannelScheme)
        return kChannelType;
    if (scheme == kFileScheme) {
        const QFileInfo info(url.toLocalFile());
        // A directory named "x.epub" is a folder in spite of its extension, and a path without an
        // extension is typed as one as well. documentForURL() uses the same rule and must stay in
        // step.
        if (info.suffix().isEmpty() || info.isDir())
            return kFolderType;
        const QString type = bookTypeForExtension(info.suffix());
        if (!type.isEmpty())
            return type;
        QStringList known = bookExtensions();
        for (QString& ext : known)
            ext = ext.toUpper();
        wf::setError(error, wf::NSCocoaErrorDomain, 256,
                     tr("Wrenfield can't open files of the type “.%1”. It reads %2 files.")
                         .arg(info.suffix(), QLocale().createSeparatedList(known)));
        return {};
    }
    wf::setError(error, wf::NSCocoaErrorDomain, 256,
                 url.isEmpty() || scheme.isEmpty()
                     ? tr("This is not the location of a file or of a place in the library.")
                     : tr("Wrenfield can't open “%1” locations.").arg(scheme));
    return {};
}

// Factory and class sit in separate maps and must be entered together, as makeDocumentForType()
// and documentClassForType() look in one each. The address of documentClass is kept, so it must
// outlive the controller, as a staticMetaObject does.
void CDocumentController::registerDocumentClass(const QString& type, const QMetaObject& documentClass,
                                                DocumentFactory factory)
{
    m_factories.insert(type, std::move(factory));
    m_classes.insert(type, &documentClass);
}

const QMetaObject* CDocumentController::documentClassForType(const QString& type) const
{
    // A class registered for the type itself wins; a type known to BookFormats falls back to the
    // class of kBookType, and anything else gives null.
    if (const QMetaObject* documentClass = m_classes.value(type, nullptr))
        return documentClass;
    return wf::BookFormats::formatForType(type) ? m_classes.value(kBookType, nullptr) : nullptr;
}

CTabDoc* CDocumentController::makeDocumentForType(const QString& type) const
{
    auto it = m_factories.constFind(type);
    if (it == m_factories.constEnd() && wf::BookFormats::formatForType(type))
        it = m_factories.constFind(kBookType);
    // Null for an unknown type and also for a type registered with an empty factory, which would
    // throw when called.
    if (it == m_factories.constEnd() || !*it)
        return nullptr;
    return (*it)();
}

// ---- opening and placing -------------------------------------------------------------------

CTabDoc* CDocumentController::openDocumentWithContentsOfURL(const QUrl& url, bool display, wf::Error* error)
{
    if (putOffWhileReading([this, url, display](wf::Error* e) { return openDocumentWithContentsOfURL(url, display, e); },
                           url, error != nullptr))
        return nullptr;
    OpenScope scope(this);
    ITabWindowController* window = nullptr;
    const QList<CTabDoc*> docs = documents();
    if (!docs.isEmpty()) {
        if (ITabWindowController* wc = docs.first()->windowController()) {
            // The book joins that window; the reader's tab stays in front
            // until it does, and stays there when the book can't be read.
            wc->orderFrontWindow();
            window = wc;
        }
    }
    return openDocumentForFile(url, 0, error, window);
}

CTabDoc* CDocumentController::openDocumentForFile(const QUrl& url, int tabType, wf::Error* error,
                                                  ITabWindowController* window)
{
    // A put-off call may run after the window is gone. The window's widget is therefore held in a
    // QPointer and cast back when the call runs; a destroyed window then counts as no window
    // given.
    const QPointer<QWidget> windowWidget = window ? window->widget() : nullptr;
    if (putOffWhileReading(
            [this, url, tabType, windowWidget](wf::Error* e) {
                auto* w = windowWidget ? dynamic_cast<ITabWindowController*>(windowWidget.data()) : nullptr;
                return openDocumentForFile(url, tabType, e, w);
            },
            url, error != nullptr))
        return nullptr;
    OpenScope scope(this);
    // 1 asks for a tab, 2 for a window, and 0 leaves it to the stored preference; another number
    // reaches the end and opens nothing. With tabType 0 and CPreferTabs 2, t becomes 2 and the
    // window branch below runs.
    int t = tabType;
    if (t == 0) {
        // Only 1 (tabs) and 2 (windows) are choices; any other stored value
        // counts as automatic rather than opening nothing.
        const qint64 prefer = wf::Defaults::standard().integerForKey(QStringLiteral("CPreferTabs"));
        if (prefer == 1 || prefer == 2) {
            t = int(prefer);
        } else if (!window) {
            return openDocumentWithContentsOfURL2(url, error);
        } else if (userTabbingPreferenceIsAlways()) {
            window->setTabbingMode(TabbingMode::Preferred);
            return openWithPlacement(url, 1, false, error);
        } else {
            window->setTabbingMode(TabbingMode::Disallowed);
            return openWithPlacement(url, 2, true, error);
        }
    }
    if (t == 1) {
        if (window)
            window->setTabbingMode(TabbingMode::Preferred);
        return openWithPlacement(url, 1, false, error);
    }
    if (t == 2) {
        // Must come before the open: it bars this window from taking the new one as a tab.
        // openWithPlacement() then sets the opened document's window to Preferred.
        if (window)
            window->setTabbingMode(TabbingMode::Disallowed);
        return openWithPlacement(url, 2, true, error);
    }
    return nullptr;
}

// The placement holds until the return and is put back after a failed open too. The tabbing mode
// is set last, since it needs the finished document's window; setupTabbingMode() accepts the null
// of a failed open.
CTabDoc* CDocumentController::openWithPlacement(const QUrl& url, int inTab, bool setupTabbing, wf::Error* error)
{
    InTabScope scope(this, inTab);
    CTabDoc* doc = openDocumentWithContentsOfURL2(url, error);
    if (setupTabbing)
        setupTabbingMode(doc);
    return doc;
}

CTabDoc* CDocumentController::openNewDocumentInTabWithURL(const QUrl& url)
{
    if (putOffWhileReading([this, url](wf::Error*) { return openNewDocumentInTabWithURL(url); }, url, false))
        return nullptr;
    return openWithPlacement(url, 1, false, nullptr);
}

CTabDoc* CDocumentController::openNewDocumentInWindowWithURL(const QUrl& url)
{
    if (putOffWhileReading([this, url](wf::Error*) { return openNewDocumentInWindowWithURL(url); }, url, false))
        return nullptr;
    return openWithPlacement(url, 2, true, nullptr);
}

void CDocumentController::setupTabbingMode(CTabDoc* document)
{
    if (!document)
        return;
    if (ITabWindowController* wc = document->windowController())
        wc->setTabbingMode(TabbingMode::Preferred);
}

CTabDoc* CDocumentController::newDocumentInTab()
{
    if (putOffWhileReading([this](wf::Error*) { return newDocumentInTab(); }, QUrl(), false))
        return nullptr;
    InTabScope scope(this, 1);
    return openUntitledDocumentAndDisplay(true, nullptr);
}

CTabDoc* CDocumentController::newDocumentInWindow()
{
    if (putOffWhileReading([this](wf::Error*) { return newDocumentInWindow(); }, QUrl(), false))
        return nullptr;
    InTabScope scope(this, 2);
    CTabDoc* doc = openUntitledDocumentAndDisplay(true, nullptr);
    setupTabbingMode(doc);
    return doc;
}

CTabDoc* CDocumentController::openUntitledDocumentAndDisplay(bool display, wf::Error* error)
{
    if (putOffWhileReading([this, display](wf::Error* e) { return openUntitledDocumentAndDisplay(display, e); }, QUrl(),
                           error != nullptr))
        return nullptr;
    OpenScope scope(this);
    CTabDoc* doc = makeDocumentForType(defaultType());
    if (!doc) {
        wf::setError(error, wf::NSCocoaErrorDomain, 256, tr("The library view is not available."));
        return nullptr;
    }
    doc->setFileType(defaultType());
    addDocument(doc);
    if (display) {
        doc->makeWindowControllers();
        doc->showWindows();
    }
    emit documentOpened(doc);
    return doc;
}

CTabDoc* CDocumentController::openDocumentWithContentsOfURL2(const QUrl& url, wf::Error* error)
{
    if (putOffWhileReading([this, url](wf::Error* e) { return openDocumentWithContentsOfURL2(url, e); }, url,
                           error != nullptr))
        return nullptr;
    OpenScope scope(this);
    qInfo("open>>%s", qPrintable(url.toString(QUrl::FullyEncoded)));
    // The link itself stays the target when the library has no such book or the book has no file
    // URL; the open then goes on with the link.
    QUrl target = url;
    QString pageLabel;
    qint64 pageIndex = -1;
    if (url.scheme() == kWfbookScheme) {
        if (Article* book = linkedBook(url)) {
            const QUrlQuery query(url);
            // The label wins over the index in the jump below: "?page=iv&pageidx=12" goes to label
            // iv. An index that is no number becomes -1 and, like a negative one, causes no jump.
            pageLabel = query.queryItemValue(QStringLiteral("page"), QUrl::FullyDecoded);
            if (query.hasQueryItem(QStringLiteral("pageidx"))) {
                bool ok = false;
                const qint64 idx =
                    query.queryItemValue(QStringLiteral("pageidx"), QUrl::FullyDecoded).trimmed().toLongLong(&ok);
                pageIndex = ok ? idx : -1;
            }
            const QUrl file = book->fileURL();
            if (!file.isEmpty())
                target = file;
        }
    }

    CTabDoc* doc = documentForURL(target);
    if (doc)
        doc->showWindows();
    else
        doc = platformOpenDocument(target, true, error);
    if (!doc)
        return nullptr;

    // The jump comes after the window is shown and also applies to a document that was open
    // before, so following a link to an open book moves that book.
    if (auto* book = qobject_cast<WrenfieldDoc*>(doc)) {
        if (!pageLabel.isEmpty())
            book->goToPageByLabel(pageLabel);
        else if (pageIndex >= 0)
            book->goToPage(pageIndex);
    }
    return doc;
}

CTabDoc* CDocumentController::platformOpenDocument(const QUrl& url, bool display, wf::Error* error)
{
    if (CTabDoc* open = documentForURL(url)) {
        if (display)
            open->showWindows();
        return open;
    }
    const QString type = typeForContentsOfURL(url, error);
    if (type.isEmpty())
        return nullptr;
    // Until release() the document belongs to this function, so a failed read deletes it before it
    // has entered the list.
    std::unique_ptr<CTabDoc> doc(makeDocumentForType(type));
    if (!doc) {
        wf::setError(error, wf::NSCocoaErrorDomain, 256, tr("No document of this application reads this kind of item."));
        return nullptr;
    }
    // The document knows its file while it reads it.
    doc->setFileURL(url);
    doc->setFileType(type);
    wf::Error readError;
    // A read may run a nested event loop, as fingerprintKeepingWindowLive() does, and an event
    // handled there may ask for another open. A depth above 0 makes putOffWhileReading() queue it.
    // The depth drops before the windows are made, so opens asked for in that step are not put
    // off.
    ++m_readingDepth;
    const bool read = doc->readFromURL(url, type, &readError);
    --m_readingDepth;
    if (!read) {
        if (error)
            *error = readError;
        return nullptr;
    }
    CTabDoc* opened = doc.release();
    // Added after a successful read, so documentForURL() can't hand out a half-read document. The
    // windows and documentOpened follow, when the list already holds it.
    addDocument(opened);
    if (display) {
        opened->makeWindowControllers();
        opened->showWindows();
    }
    emit documentOpened(opened);
    return opened;
}

CTabDoc* CDocumentController::openDocumentWithBookmark(const LibraryBookmark& bookmark, int tabType,
                                                       wf::Error* error)
{
    return openBookAtPage(bookmark.article(), bookmark.pageIndex(), tabType, error);
}

// book is a QPointer because the Article may be deleted while the call waits in the queue or while
// the open runs; it is tested again before stopFileURL().
CTabDoc* CDocumentController::openBookAtPage(QPointer<Article> book, quint64 pageIndex, int tabType, wf::Error* error)
{
    if (!book) {
        wf::setError(error, wf::NSCocoaErrorDomain, 256, tr("The book of this bookmark is not in the library."));
        return nullptr;
    }
    // Asked before startFileURL(), so a put-off call leaves the start and stop pair to its later
    // run.
    if (putOffWhileReading([this, book, pageIndex, tabType](
                               wf::Error* e) { return openBookAtPage(book, pageIndex, tabType, e); },
                           book->fileURL(), error != nullptr))
        return nullptr;
    OpenScope scope(this);
    const QUrl file = book->startFileURL();
    CTabDoc* doc = openDocumentForFile(file.isEmpty() ? book->fileURL() : file, tabType, error, nullptr);
    if (auto* b = qobject_cast<WrenfieldDoc*>(doc))
        b->goToPage(qint64(pageIndex));
    // Pairs with startFileURL() above and runs even when the open failed.
    if (book)
        book->stopFileURL();
    return doc;
}

CTabDoc* CDocumentController::openDocumentForFolder(const QUrl& url, int tabType)
{
    if (tabType == 1)
        return openNewDocumentInTabWithURL(url);
    if (tabType == 2)
        return openNewDocumentInWindowWithURL(url);
    return nullptr;
}

CTabDoc* CDocumentController::openDocumentWithVisitedHistory(const ShelfVisitedHistoryPtr& entry)
{
    if (!entry)
        return nullptr;
    const qint64 id = entry->item().value(wf::History::BookID).toLongLong();
    if (id < 1)
        return nullptr;
    Database* db = Database::sharedDatabase();
    QPointer<Article> book = db ? db->articleFromBookId(id) : nullptr;
    if (!book)
        return nullptr;
    const QUrl started = book->startFileURL();
    CTabDoc* doc = openDocumentWithContentsOfURL2(started.isEmpty() ? book->fileURL() : started);
    if (book)
        book->stopFileURL();
    return doc;
}

// ---- one open at a time ---------------------------------------------------------------------

void CDocumentController::performOpenRequest(std::function<void()> request)
{
    if (!request)
        return;
    // A waiting request makes a new one wait as well, even with no open in progress, which keeps
    // them in the order they came. During an open, the end of its OpenScope does the scheduling;
    // otherwise it is done here.
    if (m_openDepth > 0 || !m_openRequests.isEmpty()) {
        m_openRequests.append(std::move(request));
        if (m_openDepth == 0)
            scheduleOpenRequests();
        return;
    }
    // The request is an open in progress as a whole, with what it shows
    // when it fails.
    OpenScope scope(this);
    request();
}

// Returns true when the call has been queued, and the caller must then return null at once. The
// caller's error pointer may be gone by the time the call runs, so it is not kept: reportError
// just remembers that there was one, and a later failure is shown by presentError() instead.
bool CDocumentController::putOffWhileReading(std::function<CTabDoc*(wf::Error*)> call, const QUrl& url,
                                             bool reportError)
{
    if (m_readingDepth == 0)
        return false;
    qInfo("open: put off until the open in progress has ended: %s", qPrintable(url.toString(QUrl::FullyEncoded)));
    m_openRequests.append([call = std::move(call), url, reportError] {
        wf::Error error;
        if (!call(reportError ? &error : nullptr) && reportError && error.isSet())
            presentError(error, url);
    });
    return true;
}

void CDocumentController::scheduleOpenRequests()
{
    // The flag stays set until the timer fires, so several requests share one timer. It is cleared
    // before runOpenRequests(), so that requests run there can schedule again.
    if (m_openRequestsScheduled)
        return;
    m_openRequestsScheduled = true;
    // From the event loop: the open that has just ended finishes first
    // (its caller goes to the page asked for, places the window).
    QTimer::singleShot(0, this, [this] {
        m_openRequestsScheduled = false;
        runOpenRequests();
    });
}

void CDocumentController::runOpenRequests()
{
    // The depth test also covers a timer that fires in a nested event loop during an open: the run
    // ends at once, and the end of that open schedules anew. When the program is quitting, the
    // waiting requests are dropped.
    while (m_openDepth == 0 && !m_openRequests.isEmpty()) {
        if (const AppDelegate* d = AppDelegate::shared(); d && d->isQuiting()) {
            m_openRequests.clear();
            return;
        }
        const std::function<void()> request = m_openRequests.takeFirst();
        OpenScope scope(this);
        request();
    }
}

CTabDoc* CDocumentController::documentForURL(const QUrl& url) const
{
    const QString scheme = url.scheme();
    // Places in the library are not matched against open documents, so opening one again makes
    // another document.
    if (scheme == kListScheme || scheme == kBookmarkListScheme || scheme == kSearchScheme
        || scheme == kChannelScheme)
        return nullptr;
    if (scheme == kFileScheme) {
        const QFileInfo info(url.toLocalFile());
        if (info.suffix().isEmpty() || (info.exists() && info.isDir()))
            return nullptr;
        return documentForFileURL(url);
    }
    if (scheme == kWfbookScheme) {
        if (Article* book = linkedBook(url))
            return documentForFileURL(book->fileURL());
        return documentForFileURL(url);
    }
    return documentForFileURL(url);
}

CTabDoc* CDocumentController::documentForFileURL(const QUrl& url) const
{
    if (url.isEmpty())
        return nullptr;
    const bool local = url.isLocalFile();
    const QString path = local ? comparablePath(url.toLocalFile()) : QString();
    for (CTabDoc* doc : documents()) {
        const QUrl docURL = doc->fileURL();
        if (local) {
            // Both sides go through comparablePath(), so a book opened through a symbolic link is
            // found under its real path too.
            if (docURL.isLocalFile() && comparablePath(docURL.toLocalFile()) == path)
                return doc;
        } else if (docURL == url) {
            return doc;
        }
    }
    return nullptr;
}

// ---- documents -------------------------------------------------------------------------------

QList<CTabDoc*> CDocumentController::documents() const
{
    // Builds a new list, so a caller may close or remove documents while walking over it. Entries
    // whose document is deleted or closed are left out.
    QList<CTabDoc*> out;
    for (const QPointer<CTabDoc>& d : m_documents)
        if (d && !d->isClosed())
            out.append(d);
    return out;
}

void CDocumentController::addDocument(CTabDoc* document)
{
    if (!document || m_documents.contains(document))
        return;
    // Drops the null pointers that deleted documents leave behind. New documents go to the end,
    // which decides whose window documents().first() offers, and setParent() makes the controller
    // their owner.
    m_documents.removeAll(nullptr);
    document->setParent(this);
    m_documents.append(document);
}

// Takes the document off the list; the parent set by addDocument() stays, so the document is
// neither deleted here nor released from the controller.
void CDocumentController::removeDocument(CTabDoc* document)
{
    m_documents.removeAll(document);
    m_documents.removeAll(nullptr);
}

bool CDocumentController::haveBookOpened() const
{
    for (CTabDoc* doc : documents())
        if (auto* book = qobject_cast<WrenfieldDoc*>(doc); book && book->realDoc())
            return true;
    return false;
}

bool CDocumentController::havePDFOpened() const
{
    for (CTabDoc* doc : documents())
        if (auto* book = qobject_cast<WrenfieldDoc*>(doc); book && book->pdfDoc())
            return true;
    return false;
}

bool CDocumentController::hasAnyWindow() const
{
    for (CTabDoc* doc : documents())
        if (doc->windowController())
            return true;
    return false;
}

void CDocumentController::closeAllDocuments()
{
    for (CTabDoc* doc : documents())
        doc->close();
}

// ---- saving ----------------------------------------------------------------------------------

void CDocumentController::saveAllDocumentsPersistentChanges()
{
    for (CTabDoc* doc : documents())
        if (auto* book = qobject_cast<WrenfieldDoc*>(doc))
            book->saveBookPersistents();
}

void CDocumentController::saveAllDocumentsPersistentChangesPeriodically(int count)
{
    for (CTabDoc* doc : documents()) {
        auto* book = qobject_cast<WrenfieldDoc*>(doc);
        if (!book || book->inClosing())
            continue;
        // Preferences are saved when count is a multiple of 5 (0, 5, 10), annotations on each
        // call: count 7 saves annotations alone. A book that is closing gets neither.
        if (count % 5 == 0)
            book->saveBookPreferences(true);
        book->saveBookAnnotationsPeriodically();
    }
}

void CDocumentController::presentError(const wf::Error& error, const QUrl& url)
{
    wf::AlertRequest r;
    r.style = wf::AlertRequest::Warning;
    const QString name = url.isLocalFile() ? QFileInfo(url.toLocalFile()).fileName()
                                           : url.toDisplayString();
    r.message = tr("The document “%1” could not be opened.").arg(name);
    r.informativeText = error.reason;
    // A blank line separates reason and detail; without a reason the detail stands alone, with no
    // empty lines before it.
    if (!error.detail.isEmpty())
        r.informativeText += (r.informativeText.isEmpty() ? QString() : QStringLiteral("\n\n")) + error.detail;
    wf::Alerts::run(r);
}
