#include "app/WrenfieldDoc.h"

#include "app/BookReaders.h"
#include "app/CPrefDefaults.h"
#include "app/CTabInfoView.h"
#include "app/IDocContentsViewController.h"
#include "app/IRealView.h"
#include "formats/COutline.h"
#include "formats/DocOutline.h"
#include "formats/Fingerprint.h"
#include "formats/WellFormedXHTML.h"
#include "formats/XMLBook.h"
#include "formats/epub/EPUBDocument.h"
#include "formats/mobi/MOBIDocument.h"
#include "foundation/SecurityScope.h"
#include "library/Article.h"
#include "library/Database.h"
#include "platform/Alerts.h"
#include "platform/AppFolders.h"
#include "platform/AtomicFile.h"
#include "platform/Notify.h"

#include <QAction>
#include <QApplication>
#include <QCoreApplication>
#include <QDateTime>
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
#include <QtConcurrent/QtConcurrentRun>

#include <cctype>

namespace {

const QString kBookCacheName = QStringLiteral("BookCacheName");
const QString kIndexingKey = QStringLiteral("indexing");
const QString kDisplayModeKey = QStringLiteral("display mode");
// A file that keeps changing is looked at once it has been quiet this long.
constexpr int kChangeSettleMs = 400;

// The fingerprint of a file. A large file is read on a worker thread while
// the interface goes on painting (what the user types or clicks waits until
// the reading is done), with a busy note when it takes a while.
QString fingerprintKeepingWindowLive(const QString& path)
{
    const QFileInfo info(path);
    if (!QCoreApplication::instance() || !info.exists()
        || info.size() < WrenfieldDoc::kBackgroundFingerprintSize)
        return fingerprintOfFile(path);

    QFuture<QString> future = QtConcurrent::run([path] { return fingerprintOfFile(path); });
    QFutureWatcher<QString> watcher;
    QEventLoop loop;
    QObject::connect(&watcher, &QFutureWatcher<QString>::finished, &loop, &QEventLoop::quit);
    watcher.setFuture(future);

    std::unique_ptr<QProgressDialog> progress;
    QTimer showProgress;
    if (qobject_cast<QApplication*>(QCoreApplication::instance())) {
        showProgress.setSingleShot(true);
        QObject::connect(&showProgress, &QTimer::timeout, [&] {
            progress = std::make_unique<QProgressDialog>(
                QCoreApplication::translate("WrenfieldDoc", "Opening “%1”…").arg(info.fileName()), QString(), 0, 0);
            progress->setCancelButton(nullptr);
            progress->setMinimumDuration(0);
            progress->show();
        });
        showProgress.start(500);
    }
    if (!future.isFinished())
        loop.exec(QEventLoop::ExcludeUserInputEvents);
    return future.result();
}

// A stored cache name as a file name of the cache folder: only its last
// component ever counts.
QString cacheFileName(const QString& stored)
{
    const QString name = QFileInfo(stored).fileName();
    if (name.isEmpty() || name == QLatin1String(".") || name == QLatin1String(".."))
        return QString();
    return name;
}

// The style cache of a fingerprint in the cache folder; null for a
// fingerprint that is no plain file name.
QString cssCachePath(const QString& fingerprint)
{
    const QString name = fingerprint + QStringLiteral(".css");
    if (fingerprint.isEmpty() || cacheFileName(name) != name)
        return QString();
    return QDir(wf::AppFolders::applicationCacheFolder()).filePath(name);
}

// Page caches are written one after the other, off the interface thread,
// so that two writes of one file land in the order they were asked for.
QThreadPool* bookCacheWriters()
{
    static QPointer<QThreadPool> pool;
    if (!pool && QCoreApplication::instance()) {
        pool = new QThreadPool(QCoreApplication::instance());
        pool->setMaxThreadCount(1);
    }
    return pool;
}

QMutex g_cacheHookLock;
std::function<void()> g_cacheWriteHook;

// Interface thread only. A drop of a fingerprint's page cache starts a new
// generation: a write asked for earlier is not named when it ends. Of
// several writes of one file only the last one asked for names it.
QHash<QString, quint64>& cacheGenerations()
{
    static QHash<QString, quint64> generations;
    return generations;
}
QHash<QString, quint64>& lastCacheWrites()
{
    static QHash<QString, quint64> writes;
    return writes;
}
quint64 g_cacheWriteTicket = 0;

} // namespace

WrenfieldDoc::WrenfieldDoc(QObject* parent) : CTabDoc(parent), _searchSortKey(QStringLiteral("pageIndex"))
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
    releaseReader();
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
    if (!url.isLocalFile()) {
        // A link whose book the library does not have arrives here as it is.
        wf::setError(error, wf::NSCocoaErrorDomain, 256,
                     url.scheme() == QLatin1String("wfbook")
                         ? tr("The book this link points to is not in the library.")
                         : QString());
        return false;
    }
    const QString path = url.toLocalFile();
    const QFileInfo info(path);
    if (!info.exists()) {
        wf::setError(error, wf::NSCocoaErrorDomain, 260,
                     tr("The file “%1” doesn't exist.").arg(info.fileName()));
        return false;
    }
    if (!info.isFile() || !info.isReadable()) {
        wf::setError(error, wf::NSCocoaErrorDomain, 257,
                     tr("The file “%1” can't be read: you may not have permission to open it.").arg(info.fileName()));
        return false;
    }
    setFileType(type);
    m_filePath = path;
    attachLibraryRecord(url);
    _modifiedTime = getFileModTime();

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

    const wf::BookReaders::Reader reader = wf::BookReaders::readerForType(type);
    if (!reader) {
        wf::setError(error, wf::NSCocoaErrorDomain, 256, QString());
        return false;
    }
    wf::Error openError;
    std::shared_ptr<wf::IRealDocument> doc = reader.factory(this, url, &openError);
    if (!doc) {
        if (openError.isSet())
            wf::setError(error, openError.domain, openError.code, openError.reason);
        else
            wf::setError(error, wf::NSCocoaErrorDomain, 256, QString());
        return false;
    }
    m_realDoc = std::move(doc);
    m_xmlBook = std::dynamic_pointer_cast<wf::XMLBook>(m_realDoc);
    m_isPDF = reader.kind == wf::BookReaders::Kind::Pdf;
    m_isComic = reader.kind == wf::BookReaders::Kind::Comic;
    QVariantMap userInfo;
    userInfo.insert(QStringLiteral("isPDF"), m_isPDF);
    wf::Notify::post(QStringLiteral("CDocumentOpen"), m_isPDF ? dynamic_cast<QObject*>(m_realDoc.get()) : nullptr,
                     userInfo);

    if (reader.kind == wf::BookReaders::Kind::Page && !(m_xmlBook && m_xmlBook->isInXMLOrgMode())) {
        QString cachePath = bookCachePathForFingerprint(m_fingerPrint);
        if (!cachePath.isEmpty()) {
            QFile cached(cachePath);
            if (cached.open(QIODevice::ReadOnly)) {
                // A page cut short (a crash, a full disk, another program)
                // or one too large to be ours is dropped and made anew.
                const QByteArray data = cached.size() <= kMaxBookCacheBytes ? cached.readAll() : QByteArray();
                cached.close();
                if (data.size() <= kMaxBookCacheBytes && isUsableBookCache(data)) {
                    readFromData(data);
                } else {
                    qWarning("the cached page of %s is not whole; it is made anew", qPrintable(m_fingerPrint));
                    dropBookCacheForFingerprint(m_fingerPrint);
                    cachePath.clear();
                }
            }
        }
        if (!m_realDoc->readFileContent(cachePath)) {
            const QString reason = reader.unreadableReason.isEmpty() ? wf::BookReaders::cannotReadContentReason()
                                                                     : reader.unreadableReason;
            releaseReader();
            wf::setError(error, wf::NSCocoaErrorDomain, 22, reason);
            return false;
        }
    }

    m_tocSource = wf::COutline::newTOCSource(tr("Contents"), m_realDoc.get());
    watchFile(bookPath);
    return true;
}

void WrenfieldDoc::attachLibraryRecord(const QUrl& url)
{
    Article* book = nullptr;
    if (Database* db = Database::sharedDatabase()) {
        qint64 id = db->getBookIdFromUrl(Database::storedURLString(url));
        if (id < 1) {
            id = db->createBook(url, wf::NSURL_ZOdu::securityBookmarkData(url));
            if (id > 0)
                book = db->articleFromBookId(id);
        } else {
            book = db->articleFromBookId(id);
            if (book && !_startAccess) {
                book->startFileURL();
                _startAccess = true;
                m_accessedArticle = book;
            }
        }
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
        dropBookCacheForFingerprint(oldFingerprint);
        _removeNoteFile();
    }
    setPreference(QStringLiteral("no"), kIndexingKey);
    removePreferenceWithKey(QStringLiteral("ZoomFactor"));
    removePreferenceWithKey(QStringLiteral("last path"));
    if (Article* book = article())
        book->updateFingerprint(newFingerprint);
}

bool WrenfieldDoc::readFromData(const QByteArray& data)
{
    QByteArray page = data;
    const QVariant mode = getPreferenceWithKey(kDisplayModeKey);
    bool ok = false;
    const qlonglong value = mode.isValid() ? mode.toLongLong(&ok) : -1;
    if (ok && (value == 0 || value == 2)) {
        // The paginated modes lay the page out again; until then the body
        // is not shown.
        QString text = QString::fromUtf8(data);
        const QLatin1String tag("<div id=\"wf_bookbody\">");
        const qsizetype at = text.indexOf(tag, 0, Qt::CaseInsensitive);
        if (at >= 0) {
            text.insert(at + tag.size() - 1, QLatin1String(" style=\"display:none;\""));
            page = text.toUtf8();
        }
    }
    if (m_xmlBook) {
        m_xmlBook->setBookCache(page);
        QFile css(QDir(wf::AppFolders::applicationCacheFolder()).filePath(m_fingerPrint + QStringLiteral(".css")));
        if (!m_fingerPrint.isEmpty() && css.open(QIODevice::ReadOnly))
            m_xmlBook->setCssCache(css.readAll());
    }
    return true;
}

void WrenfieldDoc::releaseReader()
{
    // The contents list lets go of the source before it goes.
    if (m_content)
        m_content->releaseSources();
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
    if (over)
        setPreference(QStringLiteral("over"), kIndexingKey);
}

wf::EPUBDocument* WrenfieldDoc::epubDoc() const
{
    return dynamic_cast<wf::EPUBDocument*>(m_realDoc.get());
}

wf::MOBIDocument* WrenfieldDoc::mobiDoc() const
{
    return dynamic_cast<wf::MOBIDocument*>(m_realDoc.get());
}

wf::DocOutline* WrenfieldDoc::outlineTop() const
{
    if (!m_realDoc)
        return nullptr;
    wf::DocOutline* root = m_realDoc->outlineRoot().get();
    if (root && root->numberOfChildren() == 1)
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

QString WrenfieldDoc::bookCachePathForFingerprint(const QString& fingerprint)
{
    if (fingerprint.isEmpty())
        return QString();
    const QString stored = wf::AppFolders::bookInfoObject(kBookCacheName, fingerprint).toString();
    if (stored.isEmpty())
        return QString();
    const QString name = cacheFileName(stored);
    if (stored.startsWith(QLatin1String("/Users/"))) {
        // A name stored whole by an older version: from now on only its
        // name is kept; this once the file is read where it was.
        if (name.isEmpty())
            wf::AppFolders::removeBookInfoObject(kBookCacheName, fingerprint);
        else
            wf::AppFolders::setBookInfoObject(name, kBookCacheName, fingerprint);
        return stored;
    }
    if (name.isEmpty())
        return QString();
    return QDir(wf::AppFolders::applicationCacheFolder()).filePath(name);
}

void WrenfieldDoc::dropBookCacheForFingerprint(const QString& fingerprint)
{
    if (fingerprint.isEmpty())
        return;
    // A write of this fingerprint still on its way must not name its page.
    ++cacheGenerations()[fingerprint];
    const QString css = cssCachePath(fingerprint);
    if (!css.isEmpty())
        QFile::remove(css);
    const QString stored = wf::AppFolders::bookInfoObject(kBookCacheName, fingerprint).toString();
    if (stored.isEmpty())
        return;
    // Whatever was stored, only a file of the cache folder goes.
    const QString name = cacheFileName(stored);
    if (!name.isEmpty())
        QFile::remove(QDir(wf::AppFolders::applicationCacheFolder()).filePath(name));
    wf::AppFolders::removeBookInfoObject(kBookCacheName, fingerprint);
}

bool WrenfieldDoc::isUsableBookCache(const QByteArray& data)
{
    qsizetype end = data.size();
    while (end > 0 && std::isspace(static_cast<unsigned char>(data.at(end - 1))))
        --end;
    // UTF-8 read as Latin-1: the ASCII of the markup compares the same.
    const QLatin1String text(data.constData(), end);
    return text.endsWith(QLatin1String("</html>"), Qt::CaseInsensitive)
        && text.contains(QLatin1String("wf_bookbody"), Qt::CaseInsensitive)
        && !wf::WellFormedXHTML::holdsParserError(QByteArrayView(data.constData(), end));
}

void WrenfieldDoc::setBookCacheWriteHookForTesting(std::function<void()> hook)
{
    QMutexLocker lock(&g_cacheHookLock);
    g_cacheWriteHook = std::move(hook);
}

void WrenfieldDoc::writeBookCache(const QByteArray& page, std::function<void(bool ok)> done)
{
    const QString name = m_fingerPrint.isEmpty() || !m_xmlBook || page.isEmpty()
                             ? QString()
                             : cacheFileName(m_fingerPrint + u'-' + m_realDoc->getBookPath());
    if (name.isEmpty()) {
        if (done)
            done(false);
        return;
    }
    const QString fingerprint = m_fingerPrint;
    const QString pagePath = QDir(wf::AppFolders::applicationCacheFolder()).filePath(name);
    const QString cssPath = cssCachePath(fingerprint);
    const QByteArray css = m_xmlBook->cssCache();
    const quint64 generation = cacheGenerations().value(fingerprint);
    const quint64 ticket = ++g_cacheWriteTicket;
    lastCacheWrites()[pagePath] = ticket;

    // The page of a large book is tens of megabytes, written through to
    // the disk: never on the interface thread.
    auto write = [pagePath, cssPath, page, css, fingerprint] {
        {
            QMutexLocker lock(&g_cacheHookLock);
            if (g_cacheWriteHook)
                g_cacheWriteHook();
        }
        if (!wf::writeFileAtomically(pagePath, page)) {
            qWarning("cannot write the cached page of %s", qPrintable(fingerprint));
            return false;
        }
        if (!css.isEmpty() && !cssPath.isEmpty() && !wf::writeFileAtomically(cssPath, css))
            qWarning("cannot write the cached style sheet of %s", qPrintable(fingerprint));
        return true;
    };
    // Back on the interface thread. Named only once the file is whole, so
    // that a name never leads to a half-written page, and only when nothing
    // dropped the page (or wrote it again) meanwhile.
    QPointer<WrenfieldDoc> self(this);
    const std::weak_ptr<wf::XMLBook> reader = m_xmlBook;
    auto written = [self, reader, done, name, pagePath, cssPath, css, page, fingerprint, generation,
                    ticket](bool ok) {
        const bool last = lastCacheWrites().value(pagePath) == ticket;
        if (last)
            lastCacheWrites().remove(pagePath);
        const bool current = cacheGenerations().value(fingerprint) == generation;
        if (ok && last && !current) {
            // Dropped while it was written: what was written is stale.
            QFile::remove(pagePath);
            if (!css.isEmpty() && !cssPath.isEmpty())
                QFile::remove(cssPath);
        }
        ok = ok && last && current;
        if (ok) {
            wf::AppFolders::setBookInfoObject(name, kBookCacheName, fingerprint);
            if (self && self->m_xmlBook && self->m_xmlBook == reader.lock())
                self->m_xmlBook->setBookCache(page);
        }
        if (done)
            done(ok);
    };
    QThreadPool* pool = bookCacheWriters();
    if (!pool) {
        written(write());
        return;
    }
    pool->start([write, written] {
        const bool ok = write();
        // Nothing more once the application is gone.
        if (QCoreApplication* app = QCoreApplication::instance())
            QMetaObject::invokeMethod(app, [written, ok] { written(ok); }, Qt::QueuedConnection);
    });
}

QString WrenfieldDoc::_noteFile() const
{
    if (m_fingerPrint.isEmpty())
        return QString();
    return QDir(wf::AppFolders::applicationNotesFolder())
        .filePath(m_fingerPrint + (m_isPDF || isPDFType() ? QStringLiteral(".pnote") : QStringLiteral(".xnote2")));
}

void WrenfieldDoc::_removeNoteFile()
{
    const QString path = _noteFile();
    if (path.isEmpty() || !QFileInfo::exists(path))
        return;
    const QString stamp = QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMdd-HHmmss"));
    QString aside = path + QStringLiteral(".replaced-") + stamp;
    for (int n = 2; QFileInfo::exists(aside); ++n)
        aside = path + QStringLiteral(".replaced-%1-%2").arg(stamp).arg(n);
    if (!QFile::rename(path, aside))
        qWarning("cannot set the notes file %s aside", qPrintable(path));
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
    return m_fingerprinter ? m_fingerprinter(path) : fingerprintKeepingWindowLive(path);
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
    setPreference(QStringLiteral("no"), kIndexingKey);
    const QUrl url = fileURL().isEmpty() ? QUrl::fromLocalFile(m_filePath) : fileURL();
    wf::Error error;
    if (readFromURL(url, fileType(), &error))
        showDocumentContent();
    else
        readingAgainFailed(error);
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
        error.reason.isEmpty() ? wf::BookReaders::cannotReadContentReason() : error.reason;
    request.parent = window();
    wf::Alerts::run(request);
}

// ---- showing -------------------------------------------------------------------------------

ITabDocViewController* WrenfieldDoc::createDocContentView(QWidget* area)
{
    // A book with a page is read in the reading view, beside its sidebar.
    if (m_xmlBook && DocContentsControllers::hasFactory()) {
        if (IDocContentsViewController* controller = DocContentsControllers::make(this, BookViewKind::Web, area)) {
            delete m_content;
            m_content = new BookContentSession(this, this);
            m_content->setContentController(controller);
            return controller;
        }
    }
    const QString name = fileURL().isLocalFile() ? QFileInfo(fileURL().toLocalFile()).fileName() : titleName();
    return new CTabInfoView(name, area);
}

void WrenfieldDoc::showDocumentContent()
{
    if (Article* book = article())
        setHistory(updateVisitedEntryForArticle(book));
    if (fileURL().isLocalFile())
        setDocIcon(iconForBookFile(fileURL().toLocalFile()));
    if (m_content) {
        m_content->showDocumentContent();
        // A page asked for before the tab showed (a link into the book).
        if (_pageToGo >= 0) {
            m_content->goToPage(_pageToGo);
            _pageToGo = -1;
        }
    }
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

void WrenfieldDoc::changeBookLayoutFromMenu(QObject* sender)
{
    if (IDocContentsViewController* controller = docViewController())
        controller->layoutBookPage(sender);
}

void WrenfieldDoc::zoomIn(QObject*)
{
    if (IRealView* view = realView())
        view->zoomIn();
}

void WrenfieldDoc::zoomOut(QObject*)
{
    if (IRealView* view = realView())
        view->zoomOut();
}

void WrenfieldDoc::setActualSize(QObject*)
{
    if (IRealView* view = realView())
        view->setScaleFactor(1.0);
}

void WrenfieldDoc::goToNextPage(QObject*)
{
    if (IRealView* view = realView())
        view->goToNextPage();
}

void WrenfieldDoc::goToPreviousPage(QObject*)
{
    if (IRealView* view = realView())
        view->goToPreviousPage();
}

qint64 WrenfieldDoc::currentPageIndex() const
{
    IRealView* view = realView();
    return view ? qint64(view->currentPageIndex()) : 0;
}

QString WrenfieldDoc::currentPageLabel() const
{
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
    if (m_content)
        m_content->selectTextFontIndex(senderTag(sender) - 100);
}

void WrenfieldDoc::setBookPageColorMode(QObject* sender)
{
    CPrefDefaults::setBookStyle(senderTag(sender), sender);
}

void WrenfieldDoc::setCustomTextFont(const QFont& font)
{
    if (!m_content || font.family().isEmpty())
        return;
    const QString face = font.styleName();
    const QString desc = face.isEmpty() || face == QLatin1String("Regular")
                             ? font.family()
                             : QStringLiteral("%1 - %2").arg(font.family(), face);
    m_content->setCustomTextFontName(font.family(), desc);
    wf::Notify::post(kCustomFontChangedNotification, this);
}

void WrenfieldDoc::reloadBook()
{
    if (!m_xmlBook || !m_content || _inClosing)
        return;
    _inReloading = true;
    _removeNoteFile();
    dropBookCacheForFingerprint(m_fingerPrint);
    setPreference(QStringLiteral("no"), kIndexingKey);
    if (IRealView* view = realView())
        view->clearContent();
    removePreferenceWithKey(QStringLiteral("ZoomFactor"));
    removePreferenceWithKey(QStringLiteral("last path"));
    const QUrl url = fileURL().isEmpty() ? QUrl::fromLocalFile(m_filePath) : fileURL();
    wf::Error error;
    if (readFromURL(url, fileType(), &error)) {
        if (m_content)
            m_content->showDocumentContent();
    } else {
        readingAgainFailed(error);
    }
    _inReloading = false;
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
    const QString type = fileType();
    return type == QLatin1String("com.adobe.pdf") || type == QLatin1String("PDF");
}

void WrenfieldDoc::goToPage(qint64 pageIndex)
{
    if (m_content) {
        m_content->goToPage(pageIndex);
        return;
    }
    if (pageIndex < 0)
        return;
    _pageToGo = pageIndex;
    m_pageLabelToGo.clear();
}

void WrenfieldDoc::goToPageByLabel(const QString& label)
{
    if (isPDFType()) {
        // Labels of a PDF book are its own; they are looked up once it has pages.
        m_pageLabelToGo = label;
        _pageToGo = -1;
        return;
    }
    bool ok = false;
    const qint64 number = label.trimmed().toLongLong(&ok);
    goToPage(ok && number > 1 ? number - 1 : 0);
}

void WrenfieldDoc::saveBookPersistents()
{
    saveBookPreferences(true);
}

void WrenfieldDoc::saveBookPreferences(bool force)
{
    if (m_content)
        m_content->saveBookPreferences();
    // Without force the values stay with the book's record, to be written
    // to the user defaults by the next forced save (or when the document goes).
    if (Article* book = article(); book && force)
        book->savePrefToDefaults();
}

void WrenfieldDoc::saveBookAnnotationsPeriodically()
{
    // No annotations are kept before the book has a reader.
}

void WrenfieldDoc::closeOnlyMe()
{
    _inClosing = true;
    // The reading state is kept, and the page says nothing more.
    if (m_content)
        m_content->prepareForClosing();
    if (!m_watcher.files().isEmpty())
        m_watcher.removePaths(m_watcher.files());
    saveBookPersistents();
    if (IRealView* view = realView())
        view->clearContent();
    releaseReader();
    CTabDoc::closeOnlyMe();
}

// ---- presentation, full screen, page steps and zoom of the reading view ---------------------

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

bool WrenfieldDoc::canGoToNextPage() const
{
    IRealView* view = realView();
    return view && view->canGoToNextPage();
}

bool WrenfieldDoc::canGoToPreviousPage() const
{
    IRealView* view = realView();
    return view && view->canGoToPreviousPage();
}

void WrenfieldDoc::goToRealNextPage(QObject*)
{
    if (IRealView* view = realView())
        view->goToRealNextPage();
}

void WrenfieldDoc::goToRealPreviousPage(QObject*)
{
    if (IRealView* view = realView())
        view->goToRealPreviousPage();
}

bool WrenfieldDoc::canGoToRealNextPage() const
{
    IRealView* view = realView();
    return view && view->canGoToRealNextPage();
}

bool WrenfieldDoc::canGoToRealPreviousPage() const
{
    IRealView* view = realView();
    return view && view->canGoToRealPreviousPage();
}

bool WrenfieldDoc::canZoomIn() const
{
    IRealView* view = realView();
    return view && view->canZoomIn();
}

bool WrenfieldDoc::canZoomOut() const
{
    IRealView* view = realView();
    return view && view->canZoomOut();
}

void WrenfieldDoc::zoom(QObject* sender)
{
    if (!sender)
        return;
    if (sender->property("selectedSegment").toInt() == 0)
        zoomOut(sender);
    else
        zoomIn(sender);
}

void WrenfieldDoc::setAutoScaleWin(QObject*)
{
    if (IRealView* view = realView())
        view->setAutoScales(true);
}

bool WrenfieldDoc::canSetAutoScales() const
{
    return pdfDoc() != nullptr || comicDoc() != nullptr;
}

void WrenfieldDoc::rotateLeft(QObject*)
{
    if (IRealView* view = realView())
        view->rotateLeft();
}

void WrenfieldDoc::rotateRight(QObject*)
{
    if (IRealView* view = realView())
        view->rotateRight();
}

QWidget* WrenfieldDoc::currentSideView() const
{
    IDocContentsViewController* controller = docViewController();
    return controller ? controller->currentSideView() : nullptr;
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
