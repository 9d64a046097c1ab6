#include "app/WrenfieldDoc.h"

#include "app/AppDelegate.h"
#include "app/BookBookmarks.h"
#include "app/BookFileOpening.h"
#include "app/CPrefDefaults.h"
#include "app/CTabInfoView.h"
#include "app/IDocContentsViewController.h"
#include "app/IRealView.h"
#include "app/WrenfieldDocSearch.h"
#include "formats/COutline.h"
#include "formats/DocOutline.h"
#include "formats/BookOpening.h"
#include "formats/BookPageCache.h"
#include "formats/XMLBook.h"
#include "formats/chm/CHMDocument.h"
#include "formats/epub/EPUBDocument.h"
#include "formats/mobi/MOBIDocument.h"
#include "foundation/SecurityScope.h"
#include "library/Article.h"
#include "library/Database.h"
#include "platform/Alerts.h"
#include "platform/AppFolders.h"
#include "platform/AtomicFile.h"
#include "platform/Notify.h"
#include "platform/StoredNames.h"

#include <QAction>
#include <QApplication>
#include <QCoreApplication>
#include <QDir>
#include <QEventLoop>
#include <QFileInfo>
#include <QFutureWatcher>
#include <QHash>
#include <QMimeDatabase>
#include <QMutex>
#include <QProgressDialog>
#include <QScopeGuard>
#include <QStyle>
#include <QThreadPool>
#include <QTimer>
#include <QTreeView>
#include <QtConcurrent/QtConcurrentRun>

#include <algorithm>
#include <cctype>

namespace {

// The book document as its find and search see it.
class DocSearchHost : public IBookSearchHost {
public:
    explicit DocSearchHost(WrenfieldDoc* doc) : m_doc(doc) {}
    wf::IRealDocument* searchReader() const override { return m_doc->realDoc(); }
    IRealView* readingView() const override { return m_doc->realView(); }
    IDocContentsViewController* contentController() const override { return m_doc->docViewController(); }
    ITabWindowController* tabWindow() const override { return m_doc->windowController(); }
    bool isPdfBook() const override { return m_doc->pdfDoc() != nullptr; }
    QString bookFingerprint() const override { return m_doc->fingerPrint(); }
    bool bookIsSearchable() const override
    {
        IBookContent* content = m_doc->bookContent();
        return !content || content->isSearchable();
    }
    QString pageLabelAtIndex(qint64 index) const override
    {
        IBookContent* content = m_doc->bookContent();
        const QString label = content ? content->pageOwnLabelAtIndex(index) : QString();
        return label.isEmpty() ? QString::number(index + 1) : label;
    }
    QString searchText() const override { return m_doc->searchText(); }
    void setSearchText(const QString& text) override { m_doc->setSearchText(text); }
    void setBookPreference(const QVariant& value, const QString& key) override { m_doc->setPreference(value, key); }
    void closeBookTab() override { m_doc->lazyClose(); }

private:
    WrenfieldDoc* m_doc;
};
// A file that keeps changing is looked at once it has been quiet this long.
constexpr int kChangeSettleMs = 400;

} // namespace

WrenfieldDoc::WrenfieldDoc(QObject* parent)
    : CTabDoc(parent), m_searchHost(std::make_unique<DocSearchHost>(this)),
      m_search(new WrenfieldDocSearch(m_searchHost.get(), this)), m_bookmarks(new BookBookmarks(this))
{
    setSearchText(QString(""));
    setTitleName(QStringLiteral("Untitled Document"));
    connect(&m_watcher, &QFileSystemWatcher::fileChanged, this, [this] { presentedItemDidChange(); });
    m_changeTimer.setSingleShot(true);
    m_changeTimer.setInterval(kChangeSettleMs);
    connect(&m_changeTimer, &QTimer::timeout, this, [this] { reloadBookFromOutside(); });
    wf::Notify::observe(this, QStringLiteral("CBookMetaChangedNotification"), nullptr,
                        [this](const wf::Notification& n) { _handleBookInfoChangedNotification(n); });
}

WrenfieldDoc::~WrenfieldDoc()
{
    _inClosing = true;
    m_search->prepareForClosing();
    releaseReader();
    // The search reaches the document through its host: it goes first.
    delete std::exchange(m_search, nullptr);
    // The library keeps one record per book, shared by every document of
    // it: what is loaded of its preferences is written out before it is
    // let go, so nothing set since the last save is lost.
    if (Article* book = article()) {
        book->savePrefToDefaults();
        book->freeFileInfo();
    }
    if (_startAccess && m_accessedArticle)
        m_accessedArticle->stopFileURL();
}

// ---- reading ---------------------------------------------------------------------------

bool WrenfieldDoc::readFromURL(const QUrl& url, const QString& type, wf::Error* error)
{
    if (!wf::checkBookFile(url, error))
        return false;
    const QString path = url.toLocalFile();
    setFileType(type);
    m_filePath = path;
    attachLibraryRecord(url);
    _modifiedTime = getFileModTime();

    // Annotations not yet written belong to the content read so far: they
    // are written under its fingerprint before anything changes.
    if (m_realDoc)
        _saveAnnotationsToFile();

    // The fingerprint of what the file holds now. An unknown one (the file
    // could not be read through) says nothing about a change.
    QString bookPath = path;
    if (Article* book = article()) {
        const QUrl stored = book->fileURL();
        if (stored.isLocalFile() && QFileInfo::exists(stored.toLocalFile()))
            bookPath = stored.toLocalFile();
    }
    const QString fingerprint = fileFingerprint(bookPath);
    if (!fingerprint.isEmpty()) {
        if (!m_fingerPrint.isEmpty() && m_fingerPrint != fingerprint)
            bookContentDidChange(m_fingerPrint, fingerprint);
        else if (Article* book = article())
            book->updateFingerprint(fingerprint);  // a new book gets its fingerprint
        m_fingerPrint = fingerprint;
    }

    // A book read again starts from a new reader.
    releaseReader();

    wf::BookOpeningSteps steps;
    steps.readerMade = [this](const std::shared_ptr<wf::IRealDocument>& reader, const wf::BookFormat& format) {
        m_realDoc = reader;
        m_xmlBook = std::dynamic_pointer_cast<wf::XMLBook>(reader);
        m_isPDF = format.kind == wf::BookKind::Pdf;
        m_isComic = format.kind == wf::BookKind::Comic;
        QVariantMap userInfo;
        userInfo.insert(QStringLiteral("isPDF"), m_isPDF);
        wf::Notify::post(QStringLiteral("CDocumentOpen"), m_isPDF ? dynamic_cast<QObject*>(reader.get()) : nullptr,
                         userInfo);
    };
    steps.readFromData = [this](QByteArray page) { return readFromData(std::move(page)); };
    if (!wf::openBookWithType(type, this, url, steps, error)) {
        releaseReader();
        // A file that never opened is no book of the library; one that was
        // there before (read once, damaged since) keeps its record.
        if (m_recordMadeNow && article()) {
            wf::forgetLibraryRecord(article()->itemId());
            setArticle(nullptr);
            _bookId = 0;
        }
        m_recordMadeNow = false;
        return false;
    }
    m_recordMadeNow = false;

    m_tocSource = wf::COutline::newTOCSource(tr("Contents"), m_realDoc.get());
    watchFile(bookPath);
    storePageCount();
    return true;
}

void WrenfieldDoc::attachLibraryRecord(const QUrl& url)
{
    const wf::BookRecord record = wf::libraryRecordForBookFile(url);
    Article* book = record.article;
    m_recordMadeNow = book && !record.found;
    if (book && record.found && !_startAccess) {
        book->startFileURL();
        _startAccess = true;
        m_accessedArticle = book;
    }
    setArticle(book);
    _bookId = book ? book->itemId() : 0;
    if (book && m_fingerPrint.isEmpty())
        m_fingerPrint = book->fingerprint();
    const QString title = book ? book->titleWithoutExt() : QFileInfo(url.toLocalFile()).completeBaseName();
    setTitleName(title.isEmpty() ? QFileInfo(url.toLocalFile()).fileName() : title);
}

void WrenfieldDoc::bookContentDidChange(const QString& oldFingerprint, const QString& newFingerprint)
{
    // Another copy of the old content in the library still owns its page
    // cache and notes.
    bool shared = false;
    if (Database* db = Database::sharedDatabase()) {
        const QStringList ids = db->getBookIdsFromFingerprint(oldFingerprint);
        for (const QString& id : ids)
            shared = shared || id.toLongLong() != _bookId;
    }
    if (!shared) {
        wf::BookPageCache::dropBookCacheForFingerprint(oldFingerprint);
        keepEarlierNotes(oldFingerprint);
    }
    setPreference(QStringLiteral("no"), wf::BookPreference::Indexing);
    removePreferenceWithKey(wf::BookPreference::ZoomFactor);
    removePreferenceWithKey(wf::BookPreference::LastPath);
    if (Article* book = article())
        book->updateFingerprint(newFingerprint);
}

bool WrenfieldDoc::readFromData(QByteArray data)
{
    if (m_xmlBook) {
        m_xmlBook->setBookCache(wf::cachedPageForDisplayMode(std::move(data), getPreferenceWithKey(wf::BookPreference::DisplayMode)));
        if (!m_fingerPrint.isEmpty())
            m_xmlBook->setCssCache(wf::BookPageCache::readCssCache(m_fingerPrint));
    }
    return true;
}

void WrenfieldDoc::releaseReader()
{
    // Undo steps hold the reader's annotations: they go with it.
    m_undoManager.removeAllActions();
    // What was found belongs to the reader that goes.
    if (m_search && !_inClosing)
        m_search->finishSearch();
    // The contents list lets go of the source before it goes.
    if (IBookContent* content = bookContent())
        content->releaseSources();
    m_tocSource.reset();
    if (m_realDoc)
        m_realDoc->close();
    m_realDoc.reset();
    m_xmlBook.reset();
    m_isPDF = false;
    m_isComic = false;
}

// ---- the book document as its reader sees it ------------------------------------------

QVariant WrenfieldDoc::getPreferenceWithKey(const QString& key) const
{
    Article* book = article();
    return book ? book->getPreferenceWithKey(key) : QVariant();
}

void WrenfieldDoc::setPreference(const QVariant& value, const QString& key)
{
    if (Article* book = article())
        book->setPreference(value, key);
}

void WrenfieldDoc::removePreferenceWithKey(const QString& key)
{
    if (Article* book = article())
        book->removePreferenceWithKey(key);
}

void WrenfieldDoc::notifyIndexingOver(bool over)
{
    // A reader let go while the book is read again tells of the index of
    // its pages, which the new reading does not have (another layout,
    // encoding or content): the new reader builds its own.
    if (over && !_inReloading)
        setPreference(QStringLiteral("over"), wf::BookPreference::Indexing);
}

wf::EPUBDocument* WrenfieldDoc::epubDoc() const
{
    return dynamic_cast<wf::EPUBDocument*>(m_realDoc.get());
}

wf::MOBIDocument* WrenfieldDoc::mobiDoc() const
{
    return dynamic_cast<wf::MOBIDocument*>(m_realDoc.get());
}

wf::CHMDocument* WrenfieldDoc::chmDoc() const
{
    return dynamic_cast<wf::CHMDocument*>(m_realDoc.get());
}

wf::DocOutline* WrenfieldDoc::outlineTop() const
{
    if (!m_realDoc)
        return nullptr;
    wf::DocOutline* root = m_realDoc->outlineRoot().get();
    // A lone entry with entries below it stands for the list; a lone entry
    // of its own (a book of one chapter) is the list.
    if (root && root->numberOfChildren() == 1 && root->childAtIndex(0)->numberOfChildren() > 0)
        return root->childAtIndex(0);
    return root;
}

quint64 WrenfieldDoc::pageCount() const
{
    return m_realDoc ? m_realDoc->pageCount() : 0;
}

double WrenfieldDoc::getFileModTime() const
{
    QString path = m_filePath;
    if (path.isEmpty() && fileURL().isLocalFile())
        path = fileURL().toLocalFile();
    const QFileInfo info(path);
    if (path.isEmpty() || !info.exists())
        return 0.0;
    return double(info.lastModified().toSecsSinceEpoch());
}

// ---- caches and notes ------------------------------------------------------------------

void WrenfieldDoc::writeBookCache(const QByteArray& page, std::function<void(bool ok)> done)
{
    if (!m_xmlBook || !m_realDoc) {
        if (done)
            done(false);
        return;
    }
    // The written page becomes the reader's book cache, if that reader is
    // still the document's.
    QPointer<WrenfieldDoc> self(this);
    const std::weak_ptr<wf::XMLBook> reader = m_xmlBook;
    wf::BookPageCache::writeBookCache(m_fingerPrint, m_realDoc->getBookPath(), page, m_xmlBook->cssCache(),
                                      [self, reader, page, done](bool ok) {
                                          if (ok && self && self->m_xmlBook && self->m_xmlBook == reader.lock())
                                              self->m_xmlBook->setBookCache(page);
                                          if (done)
                                              done(ok);
                                      });
}

QString WrenfieldDoc::_noteFile() const
{
    if (m_fingerPrint.isEmpty())
        return QString();
    return QDir(wf::AppFolders::applicationNotesFolder())
        .filePath(m_fingerPrint + (m_isPDF || isPDFType() ? QStringLiteral(".pnote") : QStringLiteral(".xnote2")));
}

// ---- the file changing outside ---------------------------------------------------------

void WrenfieldDoc::watchFile(const QString& path)
{
    if (!m_watcher.files().isEmpty())
        m_watcher.removePaths(m_watcher.files());
    if (!path.isEmpty())
        m_watcher.addPath(path);
}

QString WrenfieldDoc::fileFingerprint(const QString& path) const
{
    return m_fingerprinter ? m_fingerprinter(path) : wf::fingerprintKeepingWindowLive(path);
}

void WrenfieldDoc::presentedItemDidChange()
{
    // Any thread: the timer is the interface thread's. A file being written
    // changes many times: it is looked at once, when the notices have
    // stopped for a moment, and not while it is being re-read.
    QMetaObject::invokeMethod(
        this,
        [this] {
            if (_inReloading || _inClosing)
                return;
            m_changeTimer.start();
        },
        Qt::QueuedConnection);
}

void WrenfieldDoc::reloadBookFromOutside()
{
    if (_inReloading || _inClosing || m_filePath.isEmpty())
        return;
    // Set before the file is read: a large file is read with the window
    // kept live, and nothing handled meanwhile may start another look.
    _inReloading = true;
    const auto reloaded = qScopeGuard([this] { _inReloading = false; });
    // A file replaced by renaming another over it is watched afresh.
    if (QFileInfo::exists(m_filePath) && !m_watcher.files().contains(m_filePath))
        m_watcher.addPath(m_filePath);
    const QString fingerprint = fileFingerprint(m_filePath);
    // An unknown fingerprint (the file gone or being written) is no change.
    if (fingerprint.isEmpty())
        return;
    if (_modifiedTime >= getFileModTime() && fingerprint == m_fingerPrint)
        return;
    if (m_isPDF)
        reloadPdfBook();
}

void WrenfieldDoc::reloadPdfBook()
{
    const QString fingerprint = fileFingerprint(m_filePath);
    if (Article* book = article()) {
        book->updateFingerprint(fingerprint);
        if (!book->fingerprint().isEmpty())
            m_fingerPrint = book->fingerprint();
    } else if (!fingerprint.isEmpty()) {
        m_fingerPrint = fingerprint;
    }
    setPreference(QStringLiteral("no"), wf::BookPreference::Indexing);
    const QUrl url = fileURL().isEmpty() ? QUrl::fromLocalFile(m_filePath) : fileURL();
    wf::Error error;
    if (readFromURL(url, fileType(), &error))
        showDocumentContent();
    else
        readingAgainFailed(error);
}

void WrenfieldDoc::contentCannotBeRead(const QString& reason)
{
    readingAgainFailed(wf::Error{wf::NSCocoaErrorDomain, 22, reason});
}

void WrenfieldDoc::readingAgainFailed(const wf::Error& error)
{
    // Nothing of the old reading stays behind: no reader, no contents, an
    // empty view, and the user told why.
    releaseReader();
    if (IRealView* view = realView())
        view->clearContent();
    presentError(error);
}

void WrenfieldDoc::presentError(const wf::Error& error)
{
    wf::AlertRequest request;
    request.style = wf::AlertRequest::Warning;
    const QString name = fileURL().isLocalFile() ? QFileInfo(fileURL().toLocalFile()).fileName()
                                                 : QFileInfo(m_filePath).fileName();
    request.message = tr("The document “%1” could not be read.").arg(name.isEmpty() ? titleName() : name);
    request.informativeText =
        error.reason.isEmpty() ? wf::BookFormats::cannotReadContentReason() : error.reason;
    request.parent = window();
    wf::Alerts::run(request);
}

void WrenfieldDoc::tellOfReadingNotice()
{
    if (!m_realDoc)
        return;
    const wf::IRealDocument::ReadingNotice notice = m_realDoc->readingNotice();
    if (notice.isEmpty())
        return;
    wf::AlertRequest request;
    request.style = wf::AlertRequest::Warning;
    request.message = notice.message;
    request.informativeText = notice.detail;
    request.parent = window();
    wf::Alerts::report(request);
}

// ---- showing -------------------------------------------------------------------------------

ITabDocViewController* WrenfieldDoc::createDocContentView(QWidget* area)
{
    // A book with a page is read in the web view, a PDF book in the PDF
    // view, a comic in the comic view, each beside its sidebar.
    if ((m_xmlBook || m_isPDF || m_isComic) && DocContentsControllers::hasFactory()) {
        const BookViewKind kind = m_isComic ? BookViewKind::Comic : m_isPDF ? BookViewKind::PDF : BookViewKind::Web;
        if (IDocContentsViewController* controller = DocContentsControllers::make(this, kind, area)) {
            m_content = controller->bookContent();
            m_contentObject = m_content ? m_content->contentObject() : nullptr;
            return controller;
        }
    }
    const QString name = fileURL().isLocalFile() ? QFileInfo(fileURL().toLocalFile()).fileName() : titleName();
    return new CTabInfoView(name, area);
}

namespace {
WrenfieldDoc::RecentListUpdater& recentListUpdater()
{
    static WrenfieldDoc::RecentListUpdater updater;
    return updater;
}
} // namespace

void WrenfieldDoc::setRecentListUpdater(RecentListUpdater updater)
{
    recentListUpdater() = std::move(updater);
}

void WrenfieldDoc::_updateRecentListItem()
{
    Article* book = article();
    if (!book)
        return;
    if (const RecentListUpdater& update = recentListUpdater())
        update(book);
    setHistory(updateVisitedEntryForArticle(book));
}

void WrenfieldDoc::showDocumentContent()
{
    _updateRecentListItem();
    if (fileURL().isLocalFile())
        setDocIcon(iconForBookFile(fileURL().toLocalFile()));
    // (Before the content reads the notes file: notes brought over from
    // the earlier file are read with it.)
    tellOfEarlierNotes();
    if (IBookContent* content = bookContent()) {
        content->showDocumentContent();
        // A page asked for before the tab showed (a link into the book).
        if (_pageToGo >= 0) {
            content->goToPage(_pageToGo);
            _pageToGo = -1;
        }
        if (!m_pageLabelToGo.isEmpty() && content->goToPageWithLabel(m_pageLabelToGo))
            m_pageLabelToGo.clear();
        m_bookmarks->setupBookmarkSource();
    }
    tellOfReadingNotice();
}

IBookContent* WrenfieldDoc::bookContent() const
{
    return m_contentObject ? m_content : nullptr;
}

IDocContentsViewController* WrenfieldDoc::docViewController() const
{
    return dynamic_cast<IDocContentsViewController*>(tabDocController());
}

IRealView* WrenfieldDoc::realView() const
{
    IDocContentsViewController* controller = docViewController();
    return controller ? controller->realView() : nullptr;
}

QWidget* WrenfieldDoc::docMainView() const
{
    IDocContentsViewController* controller = docViewController();
    return controller ? controller->docMainView() : nullptr;
}

void WrenfieldDoc::goHome()
{
    if (IRealView* view = realView())
        view->goToHomePage();
}

void WrenfieldDoc::goBack()
{
    if (IRealView* view = realView())
        view->goBack();
}

void WrenfieldDoc::goForward()
{
    if (IRealView* view = realView())
        view->goForward();
}

bool WrenfieldDoc::canGoBack() const
{
    IRealView* view = realView();
    return view && view->canGoBack();
}

bool WrenfieldDoc::canGoForward() const
{
    IRealView* view = realView();
    return view && view->canGoForward();
}

qint64 WrenfieldDoc::currentPageIndex() const
{
    IRealView* view = realView();
    return view ? qint64(view->currentPageIndex()) : 0;
}

QString WrenfieldDoc::currentPageLabel() const
{
    if (IBookContent* content = bookContent()) {
        const QString label = content->currentPageOwnLabel();
        if (!label.isEmpty())
            return label;
    }
    return QString::number(currentPageIndex() + 1);
}

namespace {
int senderTag(QObject* sender)
{
    if (auto* a = qobject_cast<QAction*>(sender))
        return a->data().toInt();
    return sender ? sender->property("tag").toInt() : 0;
}
} // namespace

void WrenfieldDoc::setBookPageFontMode(QObject* sender)
{
    if (IBookContent* content = bookContent())
        content->selectTextFontIndex(senderTag(sender) - 100);
}

void WrenfieldDoc::setBookPageColorMode(QObject* sender)
{
    // The items carry the style plus 100, as their check marks read it; the
    // stored style is 0-3, never the tag itself.
    const int style = senderTag(sender) - 100;
    if (style >= 0 && style <= 3)
        CPrefDefaults::setBookStyle(style, sender);
}

void WrenfieldDoc::setCustomTextFont(const QFont& font)
{
    if (!bookContent() || font.family().isEmpty())
        return;
    const QString face = font.styleName();
    const QString desc = face.isEmpty() || face == QLatin1String("Regular")
                             ? font.family()
                             : QStringLiteral("%1 - %2").arg(font.family(), face);
    bookContent()->setCustomTextFontName(font.family(), desc);
    wf::Notify::post(kCustomFontChangedNotification, this);
}

void WrenfieldDoc::reloadBook(qint64 mergedLayout)
{
    if (!m_xmlBook || !bookContent() || _inClosing)
        return;
    _inReloading = true;
    const auto reloaded = qScopeGuard([this] { _inReloading = false; });
    const bool chmOrgMode = chmDoc() && m_xmlBook->isInXMLOrgMode();
    // The other layout shows the topic the reader is in, not the first page.
    const QString topic = chmDoc() ? bookContent()->currentTopic() : QString();
    // The marks follow their text into the new layout, from the notes file
    // as it stands now. The other layout of a CHM book places them
    // differently: this layout's notes and bookmarks wait for it aside.
    // (A book shown topic by topic only stays so.)
    const bool layoutChanges = chmDoc() && !isCHMTraditionalOnly();
    if (!notesSavedBeforeReading() || (layoutChanges && !switchLayoutNotes(chmOrgMode)))
        return;
    // The book comes back in the layout it was shown in: the layout is
    // stored only when the tab closes, and the reading opens in the stored
    // one. A reload starts afresh at the book's own text size.
    bookContent()->saveBookPreferences();
    wf::BookPageCache::dropBookCacheForFingerprint(m_fingerPrint);
    setPreference(QStringLiteral("no"), wf::BookPreference::Indexing);
    // Back to one page: the topic stays in sight while the page is made.
    if (chmOrgMode && layoutChanges)
        bookContent()->keepPageShownUntilReadAgain();
    if (IRealView* view = realView())
        view->clearContent();
    removePreferenceWithKey(wf::BookPreference::ZoomFactor);
    // The pages are made anew: the place in the old ones means nothing.
    removePreferenceWithKey(wf::BookPreference::LastPath);
    if (chmDoc()) {
        // The CHM layout switch: topic by topic becomes one page, in the
        // layout chosen for it, else the one it was last read in as one
        // book, else a continuous one; one page becomes topic by topic.
        if (chmOrgMode) {
            setPreference(QStringLiteral("auto"), wf::BookPreference::CHMMode);
            const auto isPageLayout = [](qint64 mode) {
                return mode >= kDisplaySinglePage && mode <= kDisplayTwoUpContinuous;
            };
            const QVariant stored = getPreferenceWithKey(wf::BookPreference::DisplayMode);
            bool storedIsNumber = false;
            const qint64 earlier = stored.toLongLong(&storedIsNumber);
            setPreference(isPageLayout(mergedLayout)                     ? mergedLayout
                          : storedIsNumber && isPageLayout(earlier) ? earlier
                                                                    : qint64(kDisplaySinglePageContinuous),
                          wf::BookPreference::DisplayMode);
        } else {
            setPreference(QStringLiteral("org"), wf::BookPreference::CHMMode);
        }
        bookContent()->showTopicWhenRead(topic);
    }
    readAgainAndShow();
}

void WrenfieldDoc::readAgainAndShow()
{
    const QUrl url = fileURL().isEmpty() ? QUrl::fromLocalFile(m_filePath) : fileURL();
    wf::Error error;
    if (readFromURL(url, fileType(), &error)) {
        if (IBookContent* content = bookContent()) {
            tellOfEarlierNotes();
            content->showDocumentContent();
        }
    } else {
        readingAgainFailed(error);
    }
}

QIcon WrenfieldDoc::iconForBookFile(const QString& path)
{
    const QMimeType mime = QMimeDatabase().mimeTypeForFile(path, QMimeDatabase::MatchExtension);
    QIcon icon = QIcon::fromTheme(mime.iconName(), QIcon::fromTheme(mime.genericIconName()));
    if (icon.isNull() && qobject_cast<QApplication*>(QCoreApplication::instance()))
        icon = QApplication::style()->standardIcon(QStyle::SP_FileIcon);
    return icon;
}

bool WrenfieldDoc::isPDFType() const
{
    const std::optional<wf::BookFormat> format = wf::BookFormats::formatForType(fileType());
    return format && format->kind == wf::BookKind::Pdf;
}

void WrenfieldDoc::goToPage(qint64 pageIndex)
{
    if (IBookContent* content = bookContent()) {
        content->goToPage(pageIndex);
        return;
    }
    if (pageIndex < 0)
        return;
    _pageToGo = pageIndex;
    m_pageLabelToGo.clear();
}

void WrenfieldDoc::goToPageByLabel(const QString& label)
{
    if (IBookContent* content = bookContent(); content && content->goToPageWithLabel(label))
        return;
    if (isPDFType()) {
        // Labels of a PDF book are its own; they are looked up once it has pages.
        m_pageLabelToGo = label;
        _pageToGo = -1;
        return;
    }
    bool ok = false;
    const qint64 number = label.trimmed().toLongLong(&ok);
    qint64 index = ok && number > 1 ? number - 1 : 0;
    // A number past the end leads to the last page (topic pages would
    // otherwise stay where they are).
    if (const quint64 count = pageCount(); count > 0)
        index = std::min(index, qint64(count - 1));
    goToPage(index);
}

void WrenfieldDoc::saveBookPersistents()
{
    saveBookPreferences(true);
    _saveAnnotationsToFile();
}

void WrenfieldDoc::saveBookPreferences(bool force)
{
    if (IBookContent* content = bookContent())
        content->saveBookPreferences();
    // Without force the values stay with the book's record, to be written
    // to the user defaults by the next forced save (or when the document goes).
    if (Article* book = article(); book && force)
        book->savePrefToDefaults();
}

void WrenfieldDoc::saveBookAnnotationsPeriodically()
{
    IBookContent* content = bookContent();
    if (!content || (!m_contentChanged && !content->hasUnsavedTyping()))
        return;
    // The notes are taken now and written on the notes store's writer
    // thread. A change made meanwhile marks the book changed again for the
    // next tick; a write that failed does too.
    m_contentChanged = false;
    content->saveNotesToFileLater(_noteFile(), this, [this](bool ok, const QString& error) {
        if (!ok) {
            m_contentChanged = true;  // the next tick tries again
            notesNotSaved(error);
            return;
        }
        QVariantMap info;
        if (Article* book = article())
            info.insert(QStringLiteral("article"), QVariant::fromValue(static_cast<QObject*>(book)));
        wf::Notify::post(kCBookDidChangeAnnotationNotification, this, info);
    });
}

bool WrenfieldDoc::saveAnnotationsNow(QString* error, bool* wrote)
{
    if (wrote)
        *wrote = false;
    IBookContent* content = bookContent();
    // A note being typed marks the book changed only once it is committed.
    if (content)
        content->commitEditing();
    if (!m_contentChanged || !content)
        return true;
    QString why;
    if (!content->saveNotesToFile(_noteFile(), &why)) {
        if (error)
            *error = why;
        // Nothing tried (no notes kept, or a file in the way the reader
        // was told of) is no failure to ask about.
        return why.isEmpty();
    }
    m_contentChanged = false;
    if (wrote)
        *wrote = true;
    return true;
}

void WrenfieldDoc::_saveAnnotationsToFile()
{
    QString error;
    bool wrote = false;
    if (!saveAnnotationsNow(&error, &wrote)) {
        notesNotSaved(error);
        return;
    }
    if (!wrote)
        return;
    const AppDelegate* app = AppDelegate::shared();
    if (app && app->isQuiting())
        return;
    QVariantMap info;
    if (Article* book = article())
        info.insert(QStringLiteral("article"), QVariant::fromValue(static_cast<QObject*>(book)));
    wf::Notify::post(kCBookDidChangeAnnotationNotification, this, info);
}

void WrenfieldDoc::notesFileUnreadable(const QString& setAsidePath)
{
    wf::AlertRequest request;
    request.style = wf::AlertRequest::Warning;
    request.message = tr("The notes of “%1” could not be read.").arg(titleName());
    request.informativeText =
        setAsidePath.isEmpty()
            ? tr("The notes file is left as it is and will not be written while the book is open.")
            : tr("The unreadable notes file is kept as “%1”; new notes are saved beside it.")
                  .arg(QFileInfo(setAsidePath).fileName());
    request.parent = window();
    // Told without stopping anything: the book may be reopening at start-up.
    wf::Alerts::report(request);
}

void WrenfieldDoc::notesNotSaved(const QString& error)
{
    if (error.isEmpty())
        return;  // nothing was tried, or the reader was told already
    // A library opened read-only said at start that nothing will be saved;
    // the notes kept in memory are asked about when the book goes.
    if (Database* db = Database::existingSharedDatabase(); db && db->isReadOnly()) {
        qWarning("the notes of %s were not saved (read-only library): %s", qPrintable(_noteFile()), qPrintable(error));
        return;
    }
    // Shown without waiting: this may run at quit or from the saving timer,
    // and it says so once a run for each book, however often the disk refuses.
    wf::AlertRequest request;
    request.style = wf::AlertRequest::Warning;
    request.message = tr("The notes of “%1” could not be saved.").arg(titleName());
    request.informativeText =
        tr("“%1”: %2. The notes file keeps what was saved before.").arg(_noteFile(), error);
    // No parent: the window may be closing with the book.
    wf::Alerts::report(request, QStringLiteral("notes:") + _noteFile());
}

void WrenfieldDoc::deleteActiveAnnotation(QObject*)
{
    if (IRealView* view = realView())
        view->removeActiveAnnotation();
}

bool WrenfieldDoc::canDeleteActiveAnnotation() const
{
    IRealView* view = realView();
    return view && view->activeAnnotation();
}

void WrenfieldDoc::clearAllAnnotations(QObject*)
{
    wf::AlertRequest request;
    request.style = wf::AlertRequest::Warning;
    request.message = QStringLiteral("%1 \"%2\"?").arg(tr("Are you sure to remove all annotations in the book:"), titleName());
    request.buttons = {tr("Delete"), tr("Cancel")};
    request.cancelButton = 1;
    request.parent = window();
    if (wf::Alerts::run(request) != wf::Alerts::FirstButton)
        return;
    clearAnnotations();
}

void WrenfieldDoc::clearAnnotations()
{
    if (IRealView* view = realView())
        m_contentChanged = view->removeAllAnnotations() || m_contentChanged;
    if (IBookContent* content = bookContent())
        content->annotationsCleared();
    // The page thumbnails lose the marks too.
    if (IDocContentsViewController* controller = docViewController())
        controller->pageMarksChanged();
    _saveAnnotationsToFile();
}

void WrenfieldDoc::closeOnlyMe()
{
    _inClosing = true;
    // The annotations are written before anything of the reader goes.
    _saveAnnotationsToFile();
    m_search->prepareForClosing();
    // The reading state is kept, and the page says nothing more.
    if (IBookContent* content = bookContent())
        content->prepareForClosing();
    if (!m_watcher.files().isEmpty())
        m_watcher.removePaths(m_watcher.files());
    saveBookPersistents();
    if (IRealView* view = realView())
        view->clearContent();
    const bool wasPDF = m_isPDF;
    releaseReader();
    // Those who follow open books (the preferences) hear that one went.
    wf::Notify::post(QStringLiteral("CDocumentClose"), this, {{QStringLiteral("isPDF"), wasPDF}});
    CTabDoc::closeOnlyMe();
}

// ---- presentation and full screen of the reading view ---------------------------------------

void WrenfieldDoc::enterPresentationMode()
{
    CTabDoc::enterPresentationMode();
    if (IDocContentsViewController* controller = docViewController())
        controller->enterPresentationMode();
}

void WrenfieldDoc::exitPresentationMode()
{
    if (IDocContentsViewController* controller = docViewController())
        controller->exitPresentationMode();
    CTabDoc::exitPresentationMode();
}

void WrenfieldDoc::enterFullscreenMode()
{
    if (IRealView* view = realView())
        view->enterFullscreenMode();
}

void WrenfieldDoc::didEnterFullscreenMode()
{
    if (IRealView* view = realView())
        view->didEnterFullscreenMode();
}

void WrenfieldDoc::cleanBeforeExitFullscreen()
{
    if (IDocContentsViewController* controller = docViewController())
        controller->cleanBeforeExitFullscreen();
}

bool WrenfieldDoc::canSetAutoScales() const
{
    return pdfDoc() != nullptr || comicDoc() != nullptr;
}

void WrenfieldDoc::_handleBookInfoChangedNotification(const wf::Notification& notification)
{
    Article* book = article();
    if (!book || _inClosing)
        return;
    if (qvariant_cast<QObject*>(notification.userInfo.value(QStringLiteral("book"))) != book)
        return;
    _updateTabTitle();
}

void WrenfieldDoc::_updateTabTitle()
{
    Article* book = article();
    if (!book)
        return;
    const QString title = book->titleWithoutExt();
    if (!title.isEmpty())
        setDocTitle(title);
}

// ---- find and search ----------------------------------------------------------------------------

wf::ISearchDelegate* WrenfieldDoc::searchDelegate()
{
    return m_search;
}

QString WrenfieldDoc::searchSortKey() const
{
    return m_search->searchSortKey();
}

void WrenfieldDoc::searchInDoc(QLineEdit* searchField)
{
    m_search->searchInDoc(searchField);
}

void WrenfieldDoc::finishSearch()
{
    m_search->finishSearch();
}

void WrenfieldDoc::findNextAction(const QString& text)
{
    m_search->findNextAction(text);
}

void WrenfieldDoc::findPreviousAction(const QString& text)
{
    m_search->findPreviousAction(text);
}

void WrenfieldDoc::setSearchSortType(QObject* sender)
{
    m_search->setSearchSortType(sender);
}

void WrenfieldDoc::searchForWords(const QString& text)
{
    m_search->searchForWords(text);
}

void WrenfieldDoc::searchInBook(const QString& text)
{
    m_search->searchForWords(text);
}

void WrenfieldDoc::searchInLibrary(const QString& text)
{
    m_search->searchInLibrary(text);
}

void WrenfieldDoc::bookPagesReady()
{
    m_search->bookPagesReady();
    m_bookmarks->pagesReady();
}

void WrenfieldDoc::bookBecameSearchable()
{
    m_search->bookBecameSearchable();
}

QMenu* WrenfieldDoc::contextMenuForItems(const QModelIndexList& items, QWidget* outlineView)
{
    IDocContentsViewController* controller = docViewController();
    if (outlineView && controller && outlineView == controller->searchView())
        return m_search->contextMenuForSearch(!items.isEmpty(), outlineView);
    if (outlineView && controller && outlineView == controller->bookmarkView())
        return m_bookmarks->contextMenuForBookmarkItems(items, qobject_cast<QTreeView*>(outlineView));
    return nullptr;
}

void WrenfieldDoc::deleteItem(const QModelIndex& item, QWidget* outlineView)
{
    IDocContentsViewController* controller = docViewController();
    if (outlineView && controller && outlineView == controller->bookmarkView())
        m_bookmarks->deleteBookmarkRow(item);
}

bool WrenfieldDoc::validateCommandItem(QWidget* outlineView, const QModelIndex& item)
{
    IDocContentsViewController* controller = docViewController();
    return outlineView && controller && outlineView == controller->bookmarkView() && m_bookmarks->isBookmarkRow(item);
}

bool WrenfieldDoc::shouldShowHiddenMenu(QWidget* outlineView)
{
    IDocContentsViewController* controller = docViewController();
    return outlineView && controller && outlineView == controller->searchView();
}
