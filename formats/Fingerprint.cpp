#include "formats/Fingerprint.h"

#include <QCryptographicHash>
#include <QFile>

#include <memory>
#include <vector>

#include <openssl/evp.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

QString formatDigest(const QByteArray& digest) { return QString::fromLatin1(digest.toHex()); }

// MD5 by OpenSSL's assembly where it is offered (about a tenth faster than
// Qt's, which is as fast as md5sum), else by Qt's: a system whose crypto
// policy refuses MD5 still fingerprints its books, and the same way.
class Md5 {
public:
    Md5()
    {
        if (m_context && EVP_DigestInit_ex(m_context.get(), EVP_md5(), nullptr) != 1)
            m_context.reset();
    }

    void addData(QByteArrayView bytes)
    {
        if (!m_context) {
            m_fallback.addData(bytes);
            return;
        }
        if (EVP_DigestUpdate(m_context.get(), bytes.data(), size_t(bytes.size())) != 1)
            m_failed = true;
    }

    // Null when the digest failed on the way.
    QString result()
    {
        if (!m_context)
            return formatDigest(m_fallback.result());
        unsigned char digest[EVP_MAX_MD_SIZE];
        unsigned int length = 0;
        if (m_failed || EVP_DigestFinal_ex(m_context.get(), digest, &length) != 1)
            return {};
        return formatDigest(QByteArray(reinterpret_cast<const char*>(digest), int(length)));
    }

private:
    struct FreeContext {
        void operator()(EVP_MD_CTX* context) const { EVP_MD_CTX_free(context); }
    };
    std::unique_ptr<EVP_MD_CTX, FreeContext> m_context{EVP_MD_CTX_new()};
    QCryptographicHash m_fallback{QCryptographicHash::Md5};
    bool m_failed = false;
};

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
    Md5 md5;
    std::vector<char> buffer(static_cast<size_t>(chunkSize));
    for (;;) {
        const qint64 n = file.read(buffer.data(), chunkSize);
        if (n < 0)
            return {};
        if (n == 0)
            break;
        md5.addData(QByteArrayView(buffer.data(), n));
    }
    return md5.result();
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
    Md5 md5;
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
    return md5.result();
}
