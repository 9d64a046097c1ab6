#pragma once
// Follows renames and moves below a few folders of the disk, over inotify:
// the stand-in for the file-system event stream the library's folder
// watcher is built on (QFileSystemWatcher cannot pair the two halves of a
// rename).
//
// What it does:
// - Every folder below each root is watched (hidden folders are not), and a
//   folder created or moved in later joins. A symbolic link to a folder is
//   followed, each real folder only once, so a link loop ends.
// - The parent of each root is watched too, so that the root itself being
//   renamed, moved away, deleted or put back is seen: that is reported as a
//   change of the root (RootChanged with the root's path, at the end of the
//   batch).
// - The two halves of one rename (the kernel pairs them by a cookie) are
//   delivered as two adjacent events, old path first, both with ItemRenamed
//   and one cookie of their own; a rename from or to outside the watched
//   folders comes alone, without a cookie.
// - Events are gathered into batches: a batch is delivered once no event
//   came for the latency, or at the latest ten latencies after it began. An
//   item renamed again and again in a row (a→b, b→c, ...) arrives as one
//   rename (a→c), or not at all when it ends under its first name.
// - When the kernel's queue overflowed, events were lost: the batch carries
//   MustScanSubDirs for every root, and the watches are made again.
// - The system's limit of watches is said once in the log; the folders
//   beyond it go unwatched (the library checks its folders at start-up).
//
// Main thread only: the kernel's descriptor is read through a
// QSocketNotifier on the thread that started the watcher, and the batches
// are delivered there. The paths come from the disk and are reported as
// they are; nothing is read from the files.
#include <QElapsedTimer>
#include <QHash>
#include <QList>
#include <QObject>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QTimer>

#include <memory>

class QSocketNotifier;

namespace wf {

struct FileWatchEvent {
    // Event flags with fixed bit values: callers test bits, and stored or
    // compared flag words keep their meaning.
    enum Flag : quint32 {
        MustScanSubDirs = 0x00000001,
        RootChanged = 0x00000020,
        ItemCreated = 0x00000100,
        ItemRemoved = 0x00000200,
        ItemRenamed = 0x00000800,
        ItemModified = 0x00001000,
        ItemIsFile = 0x00010000,
        ItemIsDir = 0x00020000,
    };
    QString path;
    quint32 flags = 0;
    // The two halves of one rename carry the same cookie; 0 for the others.
    quint32 cookie = 0;
};

class FileWatcher : public QObject {
    Q_OBJECT
public:
    explicit FileWatcher(QObject* parent = nullptr);
    ~FileWatcher() override;

    // Starts watching the roots (replacing what was watched before). False
    // when the kernel gives no event stream at all (said in the log); a root
    // that does not exist is only watched for through its parent.
    bool start(const QStringList& roots, int latencyMs);
    void stop();
    bool isRunning() const { return m_fd >= 0; }
    QStringList roots() const { return m_roots; }
    // Folders watched (the roots' parents included).
    int watchCount() const { return int(m_watches.size()); }

    // Tests: after this many watches, adding one fails as when the system's
    // limit is reached (negative: the system decides).
    static void setWatchLimitForTesting(int limit);

signals:
    void eventsArrived(const QList<wf::FileWatchEvent>& batch);

private:
    struct Watch {
        QString path;
        bool inTree = false;     // a folder below a root: all its entries count
        QSet<QString> rootNames; // the roots it is the parent of
        QPair<quint64, quint64> key; // its (device, inode)
    };
    struct Item {
        QString path;
        QString toPath;  // the new path of a rename pair
        quint32 flags = 0;
        bool pair = false;
    };

    int addWatch(const QString& path, bool inTree);
    void addTree(const QString& root);
    void renameWatches(const QString& from, const QString& to);
    void removeWatchesUnder(const QString& path);
    void readEvents();
    void handleEvent(int wd, quint32 mask, quint32 cookie, const QString& name);
    void noteEvent();
    void flush();
    void rootChanged(const QString& root);
    void appendMove(const QString& from, const QString& to, quint32 flags);

    int m_fd = -1;
    std::unique_ptr<QSocketNotifier> m_notifier;
    QStringList m_roots;
    QSet<QString> m_unparentedRoots;  // their parent could not be watched
    int m_latencyMs = 3000;
    QHash<int, Watch> m_watches;
    QSet<QPair<quint64, quint64>> m_visited;  // (device, inode) of watched folders
    bool m_limitReached = false;

    QList<Item> m_batch;
    QHash<quint32, qsizetype> m_fromByCookie;  // the rename halves still alone
    QStringList m_changedRoots;
    bool m_overflow = false;
    quint32 m_nextCookie = 0;
    QTimer m_flushTimer;
    QElapsedTimer m_batchAge;
};

} // namespace wf
