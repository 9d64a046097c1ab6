#include "formats/Fingerprint.h"

#include "platform/LargeBuffers.h"

#include <QCryptographicHash>
#include <QFile>

#include <algorithm>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>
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

namespace {

// From this size on, a streamed file is read on a second thread while the
// first digests what was read before: the copy out of the file cache then
// costs the digest no time. Below it a thread is not worth starting.
constexpr qint64 kFingerprintReadAheadFrom = qint64(4) << 20;
// What the reading thread hands over at a time, and how many such pieces
// it may be ahead: each handing over wakes the other thread, so pieces are
// large; all of them together fit a huge page, which is mapped at once
// where small pages of fresh memory fault one by one.
constexpr qint64 kFingerprintPieceBytes = qint64(512) << 10;
constexpr int kFingerprintPieces = 4;
// A file read whole from this size on is read into huge pages (below, the
// heap's memory is likely to have been used before).
constexpr qint64 kFingerprintHugePagesFrom = qint64(256) << 10;

// The file digested in reads of chunkSize bytes, each added in the order read.
QString digestFileInChunks(QFile& file, qint64 chunkSize)
{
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

// The same digest, with the reads of chunkSize bytes made on a thread of
// their own into a ring of pieces, while this thread digests the pieces
// already filled, in their order. The file is read to its end as it is
// then (it may have grown or shrunk since its size was taken); a read that
// fails gives no digest.
QString digestFileReadAhead(QFile& file, qint64 chunkSize)
{
    const qint64 perPiece = std::max<qint64>(1, kFingerprintPieceBytes / chunkSize);
    const qint64 pieceBytes = perPiece * chunkSize;
    wf::LargeBuffers::HugePageMemory ring;
    char* const base = ring.allocate(size_t(pieceBytes * kFingerprintPieces));
    if (!base)
        return digestFileInChunks(file, chunkSize);

    std::mutex mutex;
    std::condition_variable changed;
    qint64 filled = 0;    // pieces handed over
    qint64 digested = 0;  // pieces given back
    qint64 lengths[kFingerprintPieces] = {};
    bool ended = false, failed = false, stop = false;

    std::thread reader([&] {
        for (qint64 k = 0;; ++k) {
            {
                std::unique_lock lock(mutex);
                changed.wait(lock, [&] { return stop || k - digested < kFingerprintPieces; });
                if (stop)
                    return;
            }
            char* const piece = base + (k % kFingerprintPieces) * pieceBytes;
            qint64 length = 0;
            bool end = false, error = false;
            while (length < pieceBytes) {
                const qint64 n = file.read(piece + length, chunkSize);
                if (n < 0) {
                    error = true;
                    break;
                }
                if (n == 0) {
                    end = true;
                    break;
                }
                length += n;
            }
            {
                std::lock_guard lock(mutex);
                lengths[k % kFingerprintPieces] = length;
                filled = k + 1;
                ended = end;
                failed = error;
            }
            changed.notify_all();
            if (end || error)
                return;
        }
    });

    Md5 md5;
    bool readWhole = true;
    for (qint64 k = 0;; ++k) {
        qint64 length = 0;
        bool last = false;
        {
            std::unique_lock lock(mutex);
            changed.wait(lock, [&] { return filled > k; });
            length = lengths[k % kFingerprintPieces];
            last = k + 1 == filled && (ended || failed);
            readWhole = !failed;
        }
        if (!readWhole)
            break;  // what was read before the failure is no fingerprint
        md5.addData(QByteArrayView(base + (k % kFingerprintPieces) * pieceBytes, length));
        {
            std::lock_guard lock(mutex);
            digested = k + 1;
        }
        changed.notify_all();
        if (last)
            break;
    }
    {
        std::lock_guard lock(mutex);
        stop = true;
    }
    changed.notify_all();
    reader.join();
    return readWhole ? md5.result() : QString();
}

// The streamed digest of a file opened as above, of about size bytes.
QString digestStream(QFile& file, qint64 size, qint64 chunkSize)
{
    if (size >= kFingerprintReadAheadFrom)
        return digestFileReadAhead(file, chunkSize);
    return digestFileInChunks(file, chunkSize);
}

} // namespace

QString streamedFileFingerprint(const QString& path, qint64 chunkSize)
{
    if (chunkSize <= 0)
        chunkSize = 4096;
    QFile file;
    qint64 size = 0;
    if (!openRegularFile(path, file, &size))
        return {};
    return digestStream(file, size, chunkSize);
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
    if (size >= kFingerprintStreamThreshold)
        return digestStream(file, size, kFingerprintStreamChunk);

    // Read what the size promised, never more; a file that grew since is
    // still hashed to its end in bounded steps. A book of megabytes goes
    // into huge pages: memory the process never used faults a 4 KB page
    // at a time, which in a virtual machine made reading a 50 MB book
    // whole five times slower than digesting it.
    Md5 md5;
    wf::LargeBuffers::HugePageMemory room;
    QByteArray heap;
    char* whole = size >= kFingerprintHugePagesFrom ? room.allocate(size_t(size)) : nullptr;
    if (!whole) {
        heap = QByteArray(size, Qt::Uninitialized);
        whole = heap.data();
    }
    qint64 got = 0;
    while (got < size) {
        const qint64 n = file.read(whole + got, size - got);
        if (n < 0)
            return {};
        if (n == 0)
            break;
        got += n;
    }
    md5.addData(QByteArrayView(whole, got));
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
