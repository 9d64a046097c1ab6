#include "formats/Fingerprint.h"

#include <QCryptographicHash>
#include <QFile>

#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

QString formatDigest(const QByteArray& digest) { return QString::fromLatin1(digest.toHex()); }

// Opens the path for reading only when it is a regular file (a link to one
// counts): a pipe would block in open() or in the first read, and a device
// such as /dev/zero reports no size and never ends. The test is made on the
// opened file, so the path can't be swapped for something else in between.
bool openRegularFile(const QString& path, QFile& file, qint64* size)
{
    if (path.isEmpty())
        return false;
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return false;
    struct stat st;
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        return false;
    }
    const int flags = ::fcntl(fd, F_GETFL);
    if (flags != -1)
        ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
    if (!file.open(fd, QIODevice::ReadOnly | QIODevice::Unbuffered, QFileDevice::AutoCloseHandle)) {
        ::close(fd);
        return false;
    }
    if (size)
        *size = st.st_size;
    return true;
}

} // namespace

QString streamedFileFingerprint(const QString& path, qint64 chunkSize)
{
    if (chunkSize <= 0)
        chunkSize = 4096;
    QFile file;
    if (!openRegularFile(path, file, nullptr))
        return {};
    QCryptographicHash md5(QCryptographicHash::Md5);
    std::vector<char> buffer(static_cast<size_t>(chunkSize));
    for (;;) {
        const qint64 n = file.read(buffer.data(), chunkSize);
        if (n < 0)
            return {};
        if (n == 0)
            break;
        md5.addData(QByteArrayView(buffer.data(), n));
    }
    return formatDigest(md5.result());
}

QString fingerprintOfFile(const QString& path)
{
    QFile file;
    qint64 size = 0;
    if (!openRegularFile(path, file, &size))
        return {};
    // Large files are never held whole. Reads of 4 KiB cost a system call
    // per page and leave a fifth of md5sum's speed on the table; 64 KiB keeps
    // the memory as flat and the digest the same.
    if (size >= kFingerprintStreamThreshold) {
        file.close();
        return streamedFileFingerprint(path, kFingerprintStreamChunk);
    }

    // Read what the size promised, never more; a file that grew since is
    // still hashed to its end in bounded steps.
    QCryptographicHash md5(QCryptographicHash::Md5);
    QByteArray whole(size, Qt::Uninitialized);
    qint64 got = 0;
    while (got < size) {
        const qint64 n = file.read(whole.data() + got, size - got);
        if (n < 0)
            return {};
        if (n == 0)
            break;
        got += n;
    }
    md5.addData(QByteArrayView(whole.constData(), got));
    char tail[4096];
    for (;;) {
        const qint64 n = file.read(tail, sizeof tail);
        if (n < 0)
            return {};
        if (n == 0)
            break;
        md5.addData(QByteArrayView(tail, n));
    }
    return formatDigest(md5.result());
}
