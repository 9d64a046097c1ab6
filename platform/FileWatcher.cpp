/*
 * Turns inotify records into batches of file events. start opens the descriptor and watches each
 * root's parent and the folders below the root; from then on the notifier calls readEvents,
 * handleEvent updates the watch table and appends to m_batch, and the timer set by noteEvent ends
 * in flush, which emits. The table maps the kernel's watch descriptors to paths, and since a
 * descriptor stays with its folder through a rename, the paths must be corrected here.
 * m_fromByCookie holds positions in m_batch, so until flush clears both, items may be taken only
 * from the batch's end.
 */
#include "platform/FileWatcher.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSocketNotifier>
#include <QtDebug>

#include <cerrno>
#include <cstring>

#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

namespace wf {
namespace {

// IN_ONLYDIR makes adding fail when the path has stopped being a folder since it was examined.
// Changes of content are not asked for.
constexpr quint32 kFolderMask = IN_CREATE | IN_DELETE | IN_MOVED_FROM | IN_MOVED_TO | IN_MOVE_SELF |
                                IN_DELETE_SELF | IN_ONLYDIR | IN_EXCL_UNLINK;
constexpr quint32 kFileMask = IN_MOVE_SELF | IN_DELETE_SELF;
// A batch that never falls quiet is still delivered after this many latencies.
constexpr int kMaxHoldLatencies = 10;

int g_watchLimitForTesting = -1;
bool g_limitSaid = false;

QString parentOf(const QString& path)
{
    const qsizetype slash = path.lastIndexOf(QLatin1Char('/'));
    return slash <= 0 ? QStringLiteral("/") : path.left(slash);
}

QString nameOf(const QString& path) { return path.mid(path.lastIndexOf(QLatin1Char('/')) + 1); }

// The character after top must be a slash, so "/a/bc" is not below "/a/b".
bool isAtOrBelow(const QString& path, const QString& top)
{
    return path == top || (path.startsWith(top) && path.size() > top.size() && path.at(top.size()) == QLatin1Char('/'));
}

} // namespace

FileWatcher::FileWatcher(QObject* parent) : QObject(parent)
{
    m_flushTimer.setSingleShot(true);
    connect(&m_flushTimer, &QTimer::timeout, this, &FileWatcher::flush);
}

FileWatcher::~FileWatcher() { stop(); }

void FileWatcher::setWatchLimitForTesting(int limit)
{
    g_watchLimitForTesting = limit;
    g_limitSaid = false;
}

bool FileWatcher::start(const QStringList& roots, int latencyMs)
{
    stop();
    m_latencyMs = std::max(0, latencyMs);
    // Reading must not block: readEvents reads until the kernel has nothing left, and a blocking
    // descriptor would hang the thread there.
    m_fd = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    if (m_fd < 0) {
        qWarning("The folder watcher can't start (%s); renamed or moved books are found again at start-up only.",
                 std::strerror(errno));
        return false;
    }
    for (const QString& r : roots) {
        const QString root = QDir::cleanPath(QFileInfo(r).absoluteFilePath());
        if (root.isEmpty() || m_roots.contains(root))
            continue;
        m_roots.append(root);
    }
    for (const QString& root : std::as_const(m_roots)) {
        // Done even for a root that does not exist, so that its creation is seen. A parent inside
        // another root's tree has a single watch that plays both parts.
        const int parentWd = addWatch(parentOf(root), false);
        if (parentWd >= 0)
            m_watches[parentWd].rootNames.insert(nameOf(root));
        else
            m_unparentedRoots.insert(root);
        const QFileInfo info(root);
        if (info.isDir())
            addTree(root);
        else if (info.exists())
            addWatch(root, false);
    }
    m_notifier = std::make_unique<QSocketNotifier>(m_fd, QSocketNotifier::Read);
    connect(m_notifier.get(), &QSocketNotifier::activated, this, &FileWatcher::readEvents);
    return true;
}

void FileWatcher::stop()
{
    m_flushTimer.stop();
    if (m_notifier) {
        m_notifier->setEnabled(false);
        m_notifier.release()->deleteLater();  // we may be inside its signal
    }
    if (m_fd >= 0)
        ::close(m_fd);
    m_fd = -1;
    m_roots.clear();
    m_unparentedRoots.clear();
    m_watches.clear();
    m_visited.clear();
    m_limitReached = false;
    m_batch.clear();
    m_fromByCookie.clear();
    m_changedRoots.clear();
    m_overflow = false;
}

// Returns the watch descriptor, or -1. The kernel gives the same descriptor when a folder is added
// again, so the entry may exist already: its path and key stay, and inTree can only be switched on
// here. ENOSPC ends further attempts until stop; another failure, such as a folder just deleted,
// costs that folder alone.
int FileWatcher::addWatch(const QString& path, bool inTree)
{
    if (m_fd < 0 || m_limitReached)
        return -1;
    int wd;
    struct stat st {};
    if (g_watchLimitForTesting >= 0 && m_watches.size() >= g_watchLimitForTesting) {
        wd = -1;
        errno = ENOSPC;
    } else {
        const QByteArray native = QFile::encodeName(path);
        const bool folder = ::stat(native.constData(), &st) == 0 && S_ISDIR(st.st_mode);
        wd = inotify_add_watch(m_fd, native.constData(), folder ? kFolderMask : kFileMask);
    }
    if (wd < 0) {
        if (errno == ENOSPC) {
            m_limitReached = true;
            if (!g_limitSaid) {
                g_limitSaid = true;
                qWarning("The folder watcher reached the system's limit of inotify watches "
                         "(fs.inotify.max_user_watches): the folders beyond it are not followed while Wrenfield "
                         "runs, and books moved there are found again at start-up only.");
            }
        }
        return -1;
    }
    Watch& w = m_watches[wd];
    if (w.path.isEmpty()) {
        w.path = path;  // one folder reached by two paths keeps the first
        w.key = QPair<quint64, quint64>(quint64(st.st_dev), quint64(st.st_ino));
    }
    w.inTree = w.inTree || inTree;
    return wd;
}

void FileWatcher::addTree(const QString& top)
{
    QStringList stack{top};
    while (!stack.isEmpty() && !m_limitReached) {
        const QString dir = stack.takeLast();
        struct stat st {};
        if (::stat(QFile::encodeName(dir).constData(), &st) != 0 || !S_ISDIR(st.st_mode))
            continue;
        // A link back up the tree leads to a folder watched already: it ends here.
        const QPair<quint64, quint64> key(quint64(st.st_dev), quint64(st.st_ino));
        if (m_visited.contains(key))
            continue;
        if (addWatch(dir, true) < 0)
            continue;
        // Marked only once the watch exists, so a folder that failed can be tried again. Listing
        // comes after watching: a subfolder made in between shows up as an event, in the listing
        // or in both, and m_visited absorbs the double.
        m_visited.insert(key);
        const QStringList names = QDir(dir).entryList(QDir::Dirs | QDir::NoDotAndDotDot, QDir::Unsorted);
        for (const QString& name : names)
            stack.append(dir + QLatin1Char('/') + name);
    }
}

// The kernel's watches follow the folder by themselves; only the stored paths change. From
// "/b/old" to "/b/new", the path "/b/old/x" becomes "/b/new" plus "/x". Roots at or below the
// folder move along, so roots() then gives their new paths.
void FileWatcher::renameWatches(const QString& from, const QString& to)
{
    for (Watch& w : m_watches) {
        if (isAtOrBelow(w.path, from))
            w.path = to + w.path.mid(from.size());
    }
    for (QString& root : m_roots) {
        if (!isAtOrBelow(root, from))
            continue;
        const QString moved = to + root.mid(from.size());
        if (root == from) {
            // The root itself: its parent's watch learns the new name.
            for (Watch& w : m_watches) {
                if (w.path == parentOf(from))
                    w.rootNames.remove(nameOf(from));
            }
            for (Watch& w : m_watches) {
                if (w.path == parentOf(moved))
                    w.rootNames.insert(nameOf(moved));
            }
        }
        root = moved;
    }
}

// Passes over folders watched only as a root's parent. Forgetting the key lets addTree watch a
// folder afresh if it returns.
void FileWatcher::removeWatchesUnder(const QString& path)
{
    for (auto it = m_watches.begin(); it != m_watches.end();) {
        if (!isAtOrBelow(it->path, path) || !it->inTree) {
            ++it;
            continue;
        }
        m_visited.remove(it->key);
        if (!it->rootNames.isEmpty()) {
            it->inTree = false;  // still the parent of a root
            ++it;
            continue;
        }
        inotify_rm_watch(m_fd, it.key());
        it = m_watches.erase(it);
    }
}

void FileWatcher::readEvents()
{
    alignas(struct inotify_event) char buffer[64 * 1024];
    for (;;) {
        if (m_fd < 0)
            return;
        const ssize_t n = ::read(m_fd, buffer, sizeof buffer);
        if (n <= 0)
            return;  // EAGAIN: all read
        for (ssize_t at = 0; at + ssize_t(sizeof(struct inotify_event)) <= n;) {
            const auto* ev = reinterpret_cast<const struct inotify_event*>(buffer + at);
            const QString name = ev->len ? QFile::decodeName(ev->name) : QString();
            handleEvent(ev->wd, ev->mask, ev->cookie, name);
            // len counts the zero bytes that pad the name, so the step lands on the next record: a
            // 16-byte header with "a.pdf" padded to 16 bytes moves on by 32.
            at += ssize_t(sizeof(struct inotify_event)) + ev->len;
        }
    }
}

void FileWatcher::rootChanged(const QString& root)
{
    if (!m_changedRoots.contains(root))
        m_changedRoots.append(root);
}

// Only the last item is considered, so another event between two renames keeps them apart.
void FileWatcher::appendMove(const QString& from, const QString& to, quint32 flags)
{
    // Renaming again what was just renamed: one rename from the first name.
    if (!m_batch.isEmpty() && m_batch.last().pair && m_batch.last().toPath == from) {
        Item& last = m_batch.last();
        if (last.path == to)
            m_batch.removeLast();  // back under its first name: nothing happened
        else
            last.toPath = to;
        return;
    }
    m_batch.append(Item{from, to, flags, true});
}

void FileWatcher::handleEvent(int wd, quint32 mask, quint32 cookie, const QString& name)
{
    // Tested first, as this record has descriptor -1 and the lookup below would drop it.
    if (mask & IN_Q_OVERFLOW) {
        m_overflow = true;
        noteEvent();
        return;
    }
    auto it = m_watches.find(wd);
    if (it == m_watches.end())
        return;
    if (mask & IN_IGNORED) {
        // The folder is gone (or was let go); its inode may come back as another.
        m_visited.remove(it->key);
        m_watches.erase(it);
        return;
    }
    const Watch w = *it;  // the table may change below
    if (mask & (IN_MOVE_SELF | IN_DELETE_SELF)) {
        // The parent's event says it, unless the parent could not be watched.
        if (m_unparentedRoots.contains(w.path)) {
            rootChanged(w.path);
            noteEvent();
        }
        return;
    }
    const QString path = w.path + QLatin1Char('/') + name;
    const bool isDir = mask & IN_ISDIR;
    const bool isRoot = w.rootNames.contains(name);
    // A move out of a tree may end in a folder watched only for a root; it is still one rename and
    // must not be dropped as a sibling.
    const bool secondHalf = (mask & IN_MOVED_TO) && m_fromByCookie.contains(cookie);
    if (!w.inTree && !isRoot && !secondHalf)
        return;  // a sibling of a root
    const quint32 kind = isDir ? FileWatchEvent::ItemIsDir : FileWatchEvent::ItemIsFile;

    // Entered as a lone move for now, with its position kept under the cookie: the other half, if
    // it is seen at all, comes after this one.
    if (mask & IN_MOVED_FROM) {
        m_batch.append(Item{path, {}, FileWatchEvent::ItemRenamed | kind, false});
        m_fromByCookie.insert(cookie, m_batch.size() - 1);
        if (isRoot)
            rootChanged(path);
    } else if (mask & IN_MOVED_TO) {
        if (secondHalf) {
            const qsizetype at = m_fromByCookie.take(cookie);
            const QString from = m_batch.at(at).path;
            // Removing the last item shifts no position held in m_fromByCookie and brings the
            // rename before it to the end, where appendMove can join the two. An item further up
            // stays as an empty one, since removing it would shift those after it.
            if (at == m_batch.size() - 1)
                m_batch.removeLast();
            else
                m_batch[at].flags = 0;  // delivered beside its other half instead
            // Asked before renameWatches, which changes m_roots. A renamed root keeps its watches
            // even though the folder it lies in belongs to no tree.
            const bool fromRoot = m_roots.contains(from);
            if (isDir)
                renameWatches(from, path);
            appendMove(from, path, FileWatchEvent::ItemRenamed | kind);
            // Moved out of every tree into a folder we only watch for a root.
            if (isDir && !w.inTree && !isRoot && !fromRoot)
                removeWatchesUnder(path);
        } else {
            m_batch.append(Item{path, {}, FileWatchEvent::ItemRenamed | kind, false});
            // No first half is on record, so the folder is treated as new: it came from elsewhere,
            // or flush already took it for gone and removed its watches.
            if (isDir)
                addTree(path);
            if (isRoot)
                rootChanged(path);  // put back
        }
    } else if (mask & IN_CREATE) {
        m_batch.append(Item{path, {}, FileWatchEvent::ItemCreated | kind, false});
        if (isDir)
            addTree(path);
        if (isRoot)
            rootChanged(path);
    } else if (mask & IN_DELETE) {
        m_batch.append(Item{path, {}, FileWatchEvent::ItemRemoved | kind, false});
        if (isRoot)
            rootChanged(path);
    } else {
        return;
    }
    noteEvent();
}

// With a latency of 3000 ms, an event restarts the timer until the batch is 27 seconds old. Later
// ones leave it running, so the batch is due 30 seconds after it began at the latest.
void FileWatcher::noteEvent()
{
    if (!m_flushTimer.isActive()) {
        m_batchAge.start();
        m_flushTimer.start(m_latencyMs);
        return;
    }
    // Quiet for the latency, but never held beyond ten of them.
    if (m_batchAge.elapsed() + m_latencyMs <= qint64(m_latencyMs) * kMaxHoldLatencies)
        m_flushTimer.start(m_latencyMs);
}

void FileWatcher::flush()
{
    // Halves that found no other: moved out of what we watch.
    for (auto it = m_fromByCookie.cbegin(); it != m_fromByCookie.cend(); ++it) {
        const Item& item = m_batch.at(it.value());
        if (item.flags & FileWatchEvent::ItemIsDir)
            removeWatchesUnder(item.path);
    }
    m_fromByCookie.clear();
    QList<FileWatchEvent> out;
    out.reserve(m_batch.size() + m_changedRoots.size());
    for (const Item& item : std::as_const(m_batch)) {
        if (item.flags == 0)
            continue;
        if (!item.pair) {
            out.append(FileWatchEvent{item.path, item.flags, 0});
            continue;
        }
        // Wrapping round skips 0, which marks events without a partner.
        if (++m_nextCookie == 0)
            ++m_nextCookie;
        out.append(FileWatchEvent{item.path, item.flags, m_nextCookie});
        out.append(FileWatchEvent{item.toPath, item.flags, m_nextCookie});
    }
    for (const QString& root : std::as_const(m_changedRoots))
        out.append(FileWatchEvent{root, FileWatchEvent::RootChanged, 0});
    const bool overflow = m_overflow;
    if (overflow) {
        for (const QString& root : std::as_const(m_roots))
            out.append(FileWatchEvent{root, FileWatchEvent::MustScanSubDirs, 0});
    }
    m_batch.clear();
    m_changedRoots.clear();
    m_overflow = false;
    if (overflow) {
        // What the lost events changed is unknown: the watches are made anew.
        qWarning("The folder watcher lost events (the kernel's queue overflowed); its folders are looked at again.");
        // A copy, because start calls stop, which clears m_roots while start would still be
        // reading the list through its reference.
        const QStringList roots = m_roots;
        // Watching resumes before the batch is emitted, so what changes while receivers rescan is
        // seen.
        start(roots, m_latencyMs);
    }
    // Emitted last: no state of the watcher is used afterwards, so a receiver may call start or
    // stop.
    if (!out.isEmpty())
        emit eventsArrived(out);
}

} // namespace wf
