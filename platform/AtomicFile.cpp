#include "platform/AtomicFile.h"

#include <QDateTime>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QUuid>

#include <atomic>
#include <cerrno>
#include <cstdio>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace wf {

namespace {

std::atomic<qint64> g_spaceForTesting{-1};

const QString kTemporaryPrefix = QStringLiteral(".wftmp-");

QString systemError(int code)
{
    return qt_error_string(code);
}

// Takes up to size bytes of the simulated free space; how many may be written.
qint64 takeSpace(qint64 size)
{
    qint64 free = g_spaceForTesting.load();
    for (;;) {
        if (free < 0)
            return size;
        const qint64 taken = qMin(free, size);
        if (g_spaceForTesting.compare_exchange_weak(free, free - taken))
            return taken;
    }
}

// Writes all of it, without a buffer of ours; false with errno set.
bool writeAll(int fd, const char* data, qint64 size)
{
    while (size > 0) {
        const qint64 allowed = takeSpace(qMin<qint64>(size, 1 << 20));
        if (allowed == 0) {
            errno = ENOSPC;
            return false;
        }
        const ssize_t n = ::write(fd, data, size_t(allowed));
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        if (n == 0) {
            errno = EIO;
            return false;
        }
        data += n;
        size -= n;
    }
    return true;
}

// Where the data finally goes: a link's target, so that the link stays.
QString finalPath(const QString& path)
{
    const QFileInfo info(path);
    if (info.isSymLink()) {
        const QString target = info.symLinkTarget();
        if (!target.isEmpty())
            return target;
    }
    return info.absoluteFilePath();
}

// A temporary file beside the target, holding what produce writes to it, or
// an empty name (and *error) when any step failed; nothing is left behind then.
template <typename Produce>
QString writeTemporary(const QString& target, Produce produce, QString* error)
{
    const QByteArray native = QFile::encodeName(target);
    struct stat existing {};
    const bool exists = ::stat(native.constData(), &existing) == 0;
    if (exists && ::access(native.constData(), W_OK) != 0) {
        *error = systemError(errno);
        return {};
    }
    const QString temp = QDir(QFileInfo(target).path())
                             .filePath(kTemporaryPrefix + QUuid::createUuid().toString(QUuid::Id128));
    const QByteArray tempNative = QFile::encodeName(temp);
    const int fd = ::open(tempNative.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd < 0) {
        *error = systemError(errno);
        return {};
    }
    // Held while the data goes in: the sweep at start leaves a temporary
    // alone while any process still writes it.
    (void)::flock(fd, LOCK_EX | LOCK_NB);
    // The replaced file's permissions stay; a file system without them
    // (a sync folder on a FAT disk) refuses, which is no reason to fail.
    if (exists)
        (void)::fchmod(fd, existing.st_mode & 07777);
    bool ok = produce(fd);
    int code = ok ? 0 : errno;
    // Data that a full disk or an I/O error kept from the disk shows here at
    // the latest; a file system that can't sync at all is no error.
    if (ok && ::fsync(fd) != 0 && errno != EINVAL && errno != ENOTSUP && errno != ENOSYS) {
        ok = false;
        code = errno;
    }
    if (::close(fd) != 0 && ok) {
        ok = false;
        code = errno;
    }
    if (!ok) {
        *error = systemError(code);
        ::unlink(tempNative.constData());
        return {};
    }
    return temp;
}

// Renames the finished temporary over the target in one step.
bool renameOver(const QString& temp, const QString& target, QString* error)
{
    if (std::rename(QFile::encodeName(temp).constData(), QFile::encodeName(target).constData()) == 0)
        return true;
    *error = systemError(errno);
    ::unlink(QFile::encodeName(temp).constData());
    return false;
}

} // namespace

bool writeFileAtomically(const QString& path, const QByteArray& data, QString* error)
{
    QString why;
    bool ok = false;
    if (path.isEmpty()) {
        why = QStringLiteral("no file name");
    } else {
        const QString target = finalPath(path);
        const QString temp = writeTemporary(
            target, [&data](int fd) { return writeAll(fd, data.constData(), data.size()); }, &why);
        ok = !temp.isEmpty() && renameOver(temp, target, &why);
    }
    if (!ok && error)
        *error = why;
    return ok;
}

bool copyFileAtomically(const QString& from, const QString& to, QString* error)
{
    QString why;
    bool ok = false;
    const int in = ::open(QFile::encodeName(from).constData(), O_RDONLY | O_CLOEXEC);
    if (in < 0) {
        why = systemError(errno);
    } else if (to.isEmpty()) {
        why = QStringLiteral("no file name");
    } else {
        const QString target = finalPath(to);
        const QString temp = writeTemporary(
            target,
            [in](int fd) {
                QByteArray block(1 << 16, Qt::Uninitialized);
                for (;;) {
                    const ssize_t n = ::read(in, block.data(), size_t(block.size()));
                    if (n < 0 && errno == EINTR)
                        continue;
                    if (n < 0)
                        return false;
                    if (n == 0)
                        return true;
                    if (!writeAll(fd, block.constData(), n))
                        return false;
                }
            },
            &why);
        ok = !temp.isEmpty() && renameOver(temp, target, &why);
    }
    if (in >= 0)
        ::close(in);
    if (!ok && error)
        *error = why;
    return ok;
}

QString keepDamagedFile(const QString& path)
{
    QString aside = path + QStringLiteral(".bad");
    for (int n = 2; QFileInfo::exists(aside) || QFileInfo(aside).isSymLink(); ++n) {
        if (n > 1000)
            return {};
        aside = path + QStringLiteral(".bad%1").arg(n);
    }
    if (std::rename(QFile::encodeName(path).constData(), QFile::encodeName(aside).constData()) != 0)
        return {};
    return aside;
}

namespace {

// Removes the temporary at path when it is a plain file last written before
// the time (in nanoseconds since 1970) and no process holds its lock; the
// bytes freed, or -1 when it stays.
qint64 removeAbandonedTemporary(const QString& path, qint64 beforeNs)
{
    const QByteArray native = QFile::encodeName(path);
    struct stat st {};
    if (::lstat(native.constData(), &st) != 0 || !S_ISREG(st.st_mode))
        return -1;
    const qint64 mtimeNs = qint64(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
    if (mtimeNs >= beforeNs)
        return -1;
    const int fd = ::open(native.constData(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0)
        return -1;
    qint64 freed = -1;
    struct stat held {};
    // Still the file looked at (not one made under the name meanwhile),
    // and nobody writing it.
    if (::fstat(fd, &held) == 0 && held.st_dev == st.st_dev && held.st_ino == st.st_ino &&
        ::flock(fd, LOCK_EX | LOCK_NB) == 0 && ::unlink(native.constData()) == 0)
        freed = qint64(held.st_size);
    ::close(fd);
    return freed;
}

} // namespace

qint64 sweepAbandonedTemporaries(const QString& folder, const QDateTime& writtenBefore)
{
    if (folder.isEmpty() || !writtenBefore.isValid())
        return 0;
    const qint64 beforeNs = writtenBefore.toMSecsSinceEpoch() * 1000000;
    qint64 freed = 0;
    int count = 0;
    // Our own temporaries only, wherever below the folder a write put them;
    // links are never followed out of it.
    QDirIterator it(folder, {kTemporaryPrefix + QLatin1Char('*')},
                    QDir::Files | QDir::Hidden | QDir::System | QDir::NoSymLinks, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        if (!it.fileName().startsWith(kTemporaryPrefix))
            continue;
        const qint64 bytes = removeAbandonedTemporary(path, beforeNs);
        if (bytes >= 0) {
            freed += bytes;
            ++count;
        }
    }
    if (count > 0)
        qInfo("removed %d temporary file(s) of writes cut short (%lld bytes) in %s", count,
              static_cast<long long>(freed), qPrintable(folder));
    return freed;
}

void setAtomicFileSpaceForTesting(qint64 bytes)
{
    g_spaceForTesting = bytes < 0 ? -1 : bytes;
}

} // namespace wf
