/*
 * Opens a CHM help file, decides how it is laid out and serves its pages and inner files. Opening
 * reads the file facts and may settle on org mode early; the outline then starts either the merge
 * of the topic files or the page table of org mode. A merge passes its page through a shared job:
 * the worker fills it, early requests wait on it, and the interface thread moves the result into
 * the book. The layout flag then steers the home path, encoding name and search support, so
 * openBook has to run before the outline is set.
 */
#include "formats/chm/CHMDocument.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QPointer>
#include <QThreadPool>

#include <atomic>
#include <condition_variable>

#include "formats/BookFormats.h"
#include "platform/LargeBuffers.h"
#include "formats/MergedBookPage.h"
#include "formats/chm/CHMQuickLook.h"
#include "formats/chm/CHMTOCGenerator.h"
#include "platform/StoredNames.h"

namespace wf {

// A merge on its way: the worker writes it, the content scheme waits for
// it, the document takes the page when it is done.
struct CHMMergeJob {
    // Guards the three fields below. Where readLock() is needed too, it is taken first and this
    // one second.
    std::mutex mutex;
    std::condition_variable finished;
    bool done = false;  // under mutex
    QString page;       // under mutex, once done
    bool ok = false;    // under mutex, once done
    std::atomic<bool> cancelled{false};
};

namespace {

// Merges run here, off the interface thread; the pool goes with the
// application, after waiting for what still runs (a closed book's merge
// stops at its next file).
QThreadPool* mergePool()
{
    // The application owns the pool, so the QPointer turns null when the pool is deleted, and a
    // later call can't hand out a dangling pointer. Without an application the answer is null, and
    // the caller merges in place.
    static QPointer<QThreadPool> pool;
    if (!pool && QCoreApplication::instance()) {
        pool = new QThreadPool(QCoreApplication::instance());
        pool->setMaxThreadCount(2);
    }
    return pool;
}

// A path with its "#fragment" set apart.
std::pair<QString, QString> splitFragment(const QString& path)
{
    const qsizetype hash = path.indexOf(u'#');
    if (hash < 0)
        return {path, QString()};
    // The "#" stays with the fragment, so joining the halves gives the path back: "a.htm#x"
    // becomes "a.htm" and "#x".
    return {path.left(hash), path.mid(hash)};
}

// An inner path the scheme asks for, refused when it could name something
// outside the book.
bool isInnerPathInBook(const QString& path)
{
    if (path.contains(QChar(0)))
        return false;
    // Backslashes count as separators, so "a\..\b.htm" is refused like "a/../b.htm". Whole
    // segments are compared, which lets a name such as "a..b.htm" through.
    const QStringList segments = QString(path).replace(u'\\', u'/').split(u'/');
    if (segments.contains(QLatin1String("..")))
        return false;
    return !chmBookTopicPath(path).isNull();
}

} // namespace

const BookFormat& chmBookFormat()
{
    // Built once, on the first call; later calls return a reference to the same object.
    static const BookFormat format = [] {
        BookFormat f;
        f.typeName = QStringLiteral("CHM");
        f.docType = QStringLiteral("chm");
        f.extensions = {QStringLiteral("chm")};
        f.mimeTypes = {QStringLiteral("application/vnd.ms-htmlhelp"), QStringLiteral("application/x-chm")};
        f.kind = BookKind::Page;
        f.label = QStringLiteral("CHM");
        f.colour = QColor(0x7a, 0x55, 0xa8);
        f.supportsAnnotations = true;
        f.unreadableReason = BookFormats::cannotReadContentReason();
        f.factory = [](IBookDocumentServices* doc, const QUrl& url, Error* error) -> std::shared_ptr<IRealDocument> {
            return CHMDocument::openBook(doc, url, error);
        };
        f.coverThumbnail = chmCoverThumbnail;
        return f;
    }();
    return format;
}

CHMDocument::CHMDocument(IBookDocumentServices* doc) : XMLBook(doc) {}

QString CHMDocument::docType() const
{
    return chmBookFormat().docType;
}

CHMDocument::~CHMDocument()
{
    // The worker shares ownership of the job and the file info, so the book can go at once without
    // waiting for the merge to notice the flag.
    if (m_mergeJob)
        m_mergeJob->cancelled = true;
}

std::shared_ptr<CHMDocument> CHMDocument::openBook(IBookDocumentServices* doc, const QUrl& url, Error* error)
{
    auto book = XMLBook::open<CHMDocument>(doc, url);
    if (!book) {
        setError(error, NSCocoaErrorDomain, 22, BookFormats::cannotReadContentReason());
        return nullptr;
    }
    // A file whose home page and contents both can't be read has nothing
    // to show: it is damaged, or no help file at all.
    const CHMFileInfo* info = book->chmFileInfo();
    const std::optional<QByteArray> home = chmObjectData(info->source(), info->chmDefaultFile);
    const std::optional<QByteArray> toc =
        info->tocPath.isEmpty() ? std::nullopt : chmObjectData(info->source(), info->tocPath);
    // One readable, non-empty object of the two is enough to keep the book; a missing contents
    // path counts as unreadable contents.
    if ((!home || home->isEmpty()) && (!toc || toc->isEmpty())) {
        book->close();
        setError(error, NSCocoaErrorDomain, 22, BookFormats::cannotReadContentReason());
        return nullptr;
    }
    const QString path = url.isLocalFile() ? url.toLocalFile() : url.path();
    // Both mode decisions come before the outline arrives, because setOutlineRoot starts a merge
    // unless org mode is already on. A file of 102,400,000 bytes may still be merged; one byte
    // more rules it out.
    if (!book->onlyTraditional() && QFileInfo(path).size() >= kTraditionalOnlySize)
        book->setOnlyTraditional(true);
    if (!book->isInXMLOrgMode() && doc
        && doc->getPreferenceWithKey(BookPreference::CHMMode).toString() == QLatin1String("org"))
        book->setXMLOrgMode(true);
    return book;
}

bool CHMDocument::readFromFile(const QString& path)
{
    std::unique_ptr<CHMFileInfo> info = CHMFileInfo::initWithFile(path);
    if (!info)
        return false;
    // Replaced only after a successful read, so a failed one leaves the earlier info in place.
    // What loadMetadata finds doesn't change the result.
    m_info = std::move(info);
    loadMetadata();
    return true;
}

void CHMDocument::loadMetadata()
{
    if (!m_info)
        return;
    const QString custom = m_doc ? m_doc->getPreferenceWithKey(BookPreference::CustomEncodingName).toString() : QString();
    // The encoding is taken over even when this fails; the title is replaced only on success and
    // when the file has one.
    const bool ok = chmLoadFileInfo(*m_info, custom);
    // The search index reads the topic files in the book's encoding too.
    setCurrentEncoding(m_info->currentEncoding());
    if (ok && !m_info->chmTitle.isEmpty())
        setDocTitle(m_info->chmTitle);
}

void CHMDocument::setOnlyTraditional(bool only)
{
    // Passing false clears the flag but leaves org mode as it is.
    _onlyTraditionalMode = only;
    if (only)
        setXMLOrgMode(true);
}

// ---- the outline and the layout ----------------------------------------------------------

void CHMDocument::setOutlineRoot(std::shared_ptr<DocOutline> root)
{
    // Stored first, since both layout steps below read the files from _outlineRoot.
    XMLBook::setOutlineRoot(root);
    if (!root || root->numberOfChildren() == 0) {
        // No contents to merge by: the book is its own home page.
        if (root && m_info)
            root->setRawPath(m_info->chmDefaultFile);
        // No page table is made on this road, so the home path comes from the file info, and
        // supportsSearch says no if the table is empty.
        setXMLOrgMode(true);
        _onlyTraditionalMode = true;
        _noAnnotate = true;
        return;
    }
    if (m_info)
        root->setRawPath(m_info->chmDefaultFile);
    if (_bookCache.isEmpty() && !isInXMLOrgMode())
        _mergeFilesByOutline();
    // Tested anew rather than as an else: the merge step may just have switched to org mode for
    // want of files, and the page table is then needed.
    if (isInXMLOrgMode())
        _parsePagesByOutline();
}

void CHMDocument::_mergeFilesByOutline()
{
    const QStringList files = _outlineRoot ? _outlineRoot->getTocFiles() : QStringList();
    // With 16 files the merge starts. With 15 the book goes to org mode and this step leaves
    // annotations alone; with 4 it turns them off as well.
    if (files.size() < kMinMergedFiles) {
        setXMLOrgMode(true);
        _onlyTraditionalMode = true;
        if (files.size() <= kMaxFilesWithoutAnnotations)
            _noAnnotate = true;
        return;
    }
    auto job = std::make_shared<CHMMergeJob>();
    {
        std::lock_guard lock(readLock());
        // Set before the worker starts, so that a request for the page finds a job to wait on
        // instead of an empty book.
        m_mergeJob = job;
    }
    // Everything the worker needs is copied or shared here, because it must not touch the book
    // itself. Sharing the info also keeps it alive if the book goes first.
    const std::shared_ptr<CHMFileInfo> info = m_info;
    const QString title = docTitle();
    const QString encoding = m_info ? m_info->currentEncoding() : QStringLiteral("UTF-8");
    // A strong pointer would keep a closed book alive until the merge ends and could let its last
    // reference go on the worker thread. The weak one is locked only in the calls queued to the
    // application's thread.
    const std::weak_ptr<XMLBook> weak = weak_from_this();
    QCoreApplication* app = QCoreApplication::instance();

    auto run = [job, info, files, title, encoding, weak, app] {
        // Handles of its own, so that the content scheme is never held up
        // behind the merge.
        const std::unique_ptr<CHMObjectSource> own = info ? info->source().openAnother() : nullptr;
        // If no second handle can be opened, the merge reads through the book's own source.
        const CHMObjectSource* source = own ? own.get() : info ? &info->source() : nullptr;
        qint64 merged = 0;
        qint64 lastShown = -1;
        const QString cover = source && info ? chmChooseCoverPath(*source, info->chmDefaultFile, encoding) : QString();
        auto progress = [&](qint64 done, qint64 total) {
            if (job->cancelled)
                return false;
            // About a hundred notes over the whole book are enough.
            if (app && (done == total || done * 100 / total != lastShown)) {
                lastShown = done * 100 / total;
                QMetaObject::invokeMethod(
                    app,
                    [weak, done, total] {
                        if (auto book = std::static_pointer_cast<CHMDocument>(weak.lock()))
                            if (book->m_mergeProgress)
                                book->m_mergeProgress(done, total);
                    },
                    Qt::QueuedConnection);
            }
            return true;
        };
        QString page =
            source ? _mergeFilesByOutline(*source, files, title, encoding, progress, &merged, cover) : QString();
        const bool ok = !page.isNull() && merged > 0;
        {
            // Reached after a cancelled merge too. Without done and the wake-up below, a request
            // waiting for the page would never return.
            std::lock_guard lock(job->mutex);
            job->page = std::move(page);
            job->ok = ok;
            job->done = true;
        }
        job->finished.notify_all();
        if (!app)
            return;
        QMetaObject::invokeMethod(
            app,
            [weak, ok] {
                if (auto book = std::static_pointer_cast<CHMDocument>(weak.lock()))
                    book->mergeFinished(ok);
            },
            Qt::QueuedConnection);
    };
    if (QThreadPool* pool = mergePool()) {
        pool->start(run);
    } else {
        // Without an application (tools) there is no window to keep live.
        run();
        bool ok = false;
        {
            std::lock_guard lock(job->mutex);
            ok = job->ok;
        }
        mergeFinished(ok);
    }
}

void CHMDocument::mergeFinished(bool ok)
{
    std::shared_ptr<CHMMergeJob> job;
    {
        std::lock_guard lock(readLock());
        // The job leaves and its page arrives under one hold of readLock(), so a request sees
        // either the job or the finished text. A call that finds no job does nothing.
        job = std::move(m_mergeJob);
        if (!job)
            return;
        std::lock_guard jobLock(job->mutex);
        docContent = job->page;
    }
    // Called after both locks are released, so the observer may ask for things that take
    // readLock(), such as isMergingPage.
    if (m_mergeFinished)
        m_mergeFinished(ok);
}

bool CHMDocument::isMergingPage() const
{
    std::lock_guard lock(readLock());
    return m_mergeJob != nullptr;
}

void CHMDocument::setMergeObserver(MergeProgress progress, MergeFinished finished)
{
    m_mergeProgress = std::move(progress);
    m_mergeFinished = std::move(finished);
}

void CHMDocument::close()
{
    {
        std::lock_guard lock(readLock());
        if (m_mergeJob)
            m_mergeJob->cancelled = true;
    }
    // A report already queued can still arrive after closing; with the observers cleared it
    // reaches nobody.
    m_mergeProgress = nullptr;
    m_mergeFinished = nullptr;
    XMLBook::close();
}

void CHMDocument::_parsePagesByOutline()
{
    const QStringList files = _outlineRoot ? _outlineRoot->getTocFiles() : QStringList();
    // A small book takes no annotations, but its topics are still the
    // pages a reader steps through.
    if (files.size() <= kMaxFilesWithoutAnnotations)
        _noAnnotate = true;
    QStringList pages;
    QHash<QString, qint64> dict;
    for (const QString& file : files) {
        // A page is a file of the book, never a place outside it.
        const QString topic = chmBookTopicPath(file);
        if (topic.isNull())
            continue;
        // The index is the length of the page list, not the position in the contents, so refused
        // files leave no gaps: if the second of three is refused, the third is page 1. When two
        // entries differ only in case, both stay pages and a lookup finds the later one.
        dict.insert(topic.toLower(), pages.size());
        pages.append(topic);
    }
    // Both halves are built aside and swapped in under one lock, so the index thread can't see a
    // list and a lookup that disagree.
    std::lock_guard lock(m_pagesMutex);
    tocFilePages = std::move(pages);
    tocFilesDict = std::move(dict);
}

bool CHMDocument::supportsSearch() const
{
    return XMLBook::supportsSearch() && !(isInXMLOrgMode() && getTocFilePagesCount() == 0);
}

qint64 CHMDocument::getTocFilePagesCount() const
{
    std::lock_guard lock(m_pagesMutex);
    return tocFilePages.size();
}

qint64 CHMDocument::getPageIndexByFilePath(const QString& path)
{
    const QString file = splitFragment(path).first;
    QString topic = chmBookTopicPath(file);
    std::lock_guard lock(m_pagesMutex);
    auto found = topic.isNull() ? tocFilesDict.cend() : tocFilesDict.constFind(topic.toLower());
    // The path is tried as written first, so a topic whose real name holds a "%" is still found.
    // Only after a miss is it decoded, "My%20Page.htm" to "My Page.htm". The fragment is cut off
    // before that, so an encoded "%23" stays part of the name.
    if (found == tocFilesDict.cend() && file.contains(u'%')) {
        topic = chmBookTopicPath(QUrl::fromPercentEncoding(file.toUtf8()));
        if (!topic.isNull())
            found = tocFilesDict.constFind(topic.toLower());
    }
    return found == tocFilesDict.cend() ? -1 : found.value();
}

QString CHMDocument::getFilePathByPageIndex(qint64 index) const
{
    std::lock_guard lock(m_pagesMutex);
    if (index < 0 || index >= tocFilePages.size())
        return QString();
    return tocFilePages.at(index);
}

// ---- served files -------------------------------------------------------------------------------

QString CHMDocument::getBookPath() const
{
    return isInXMLOrgMode() ? QString() : BookPage::kChmBookName;
}

QString CHMDocument::getHomePagePath() const
{
    if (!isInXMLOrgMode())
        return BookPage::kChmBookName + BookPage::kHomeAnchor;
    if (m_info) {
        // The fragment is set aside while the path is checked and then put back, so a home page
        // that points into a topic still opens at that place. If the path is refused, the first
        // page of the table stands in, or null when the table is empty.
        const auto [file, fragment] = splitFragment(m_info->chmDefaultFile);
        const QString topic = chmBookTopicPath(file);
        if (!topic.isNull())
            return topic + fragment;
    }
    return getFilePathByPageIndex(0);
}

QString CHMDocument::usedEncodingName() const
{
    // Org mode serves topic files byte for byte, so the file's own encoding applies; the merged
    // page goes out as UTF-8.
    if (isInXMLOrgMode())
        return currentEncodingName();
    return XMLBook::usedEncodingName();
}

QVariant CHMDocument::documentHandle() const
{
    CHMLibFile* file = m_info ? m_info->chmFile() : nullptr;
    return QVariant::fromValue(static_cast<void*>(file ? file->handle() : nullptr));
}

bool CHMDocument::exist(const QString& path) const
{
    return m_info && m_info->source().exists(path);
}

std::optional<QByteArray> CHMDocument::getDataFromInternalFile(const QString& path)
{
    if (path.isNull())
        return std::nullopt;
    std::lock_guard lock(readLock());
    const QString name = path.startsWith(u'/') ? path.mid(1) : path;
    // Sources are tried in order: the cached page, a running merge, then the text a finished merge
    // left. The name is compared without its leading "/", so both spellings reach the page.
    if (name == BookPage::kChmBookName) {
        if (!_bookCache.isEmpty())
            return _bookCache;
        if (const std::shared_ptr<CHMMergeJob> job = m_mergeJob) {
            std::unique_lock jobLock(job->mutex);
            // The wait holds readLock(), which mergeFinished needs to take the job away. The
            // worker must therefore never take readLock(), or neither side could go on. A merge
            // already done passes straight through.
            job->finished.wait(jobLock, [&] { return job->done; });
            if (job->page.isEmpty())
                return std::nullopt;
            return LargeBuffers::toUtf8(job->page);
        }
        if (docContent.isNull())
            return std::nullopt;
        return LargeBuffers::toUtf8(docContent);
    }
    if (name.startsWith(QLatin1String("_wf_res_")))
        return XMLBook::getDataFromInternalFile(name);
    if (!m_info || !isInnerPathInBook(path))
        return std::nullopt;
    return chmObjectData(m_info->source(), path);
}

std::optional<QByteArray> CHMDocument::getSearchTextDataFromPath(const QString& path)
{
    // Index thread: the page table (under its own lock) tells the topic
    // pages of org mode; a merged book has none.
    if (getTocFilePagesCount() == 0)
        return XMLBook::getSearchTextDataFromPath(path);
    const QString file = getFilePathByPageIndex(pageNumberFromPath(path));
    // A path that is no page path gives page number -1, for which the table answers null, so
    // nothing is read.
    if (file.isNull() || !m_info)
        return std::nullopt;
    // The file serialises its own reads; the page needs no lock of the book.
    return chmObjectData(m_info->source(), file);
}

std::shared_ptr<ZOduTOCGenerator> CHMDocument::getTOCGenerator()
{
    if (!m_info || m_info->tocPath.isEmpty())
        return nullptr;
    // Contents that can't be read give a generator over empty data rather than null; null means
    // the file names no contents. The read takes readLock() itself.
    return std::make_shared<CHMTOCGenerator>(getDataFromInternalFile(m_info->tocPath).value_or(QByteArray()),
                                             currentEncodingName());
}

std::shared_ptr<ZOduTOCGenerator> CHMDocument::getIndexGenerator()
{
    if (!m_info || m_info->indexPath.isEmpty())
        return nullptr;
    return std::make_shared<CHMTOCGenerator>(getDataFromInternalFile(m_info->indexPath).value_or(QByteArray()),
                                             currentEncodingName());
}

} // namespace wf
