#include "formats/Fingerprint.h"

#include <QCryptographicHash>
#include <QFile>
#include <QFileInfo>

#include <vector>

namespace {

QString formatDigest(const QByteArray& digest) { return QString::fromLatin1(digest.toHex()); }

} // namespace

QString streamedFileFingerprint(const QString& path, qint64 chunkSize)
{
    if (chunkSize <= 0)
        chunkSize = 4096;
    QFile file(path);
    if (path.isEmpty() || !file.open(QIODevice::ReadOnly | QIODevice::Unbuffered))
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
    if (path.isEmpty())
        return {};
    const QFileInfo info(path);
    if (!info.exists() || info.isDir())
        return {};
    const qint64 size = info.size();
    // Large files are never held whole. Reads of 4 KiB cost a system call
    // per page and leave a fifth of md5sum's speed on the table; 64 KiB keeps
    // the memory as flat and the digest the same.
    if (size >= kFingerprintStreamThreshold)
        return streamedFileFingerprint(path, kFingerprintStreamChunk);

    QFile file(path);
    if (!file.open(QIODevice::ReadOnly | QIODevice::Unbuffered))
        return {};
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
