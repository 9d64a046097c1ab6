#include "formats/Fingerprint.h"

#include "support/TestSupport.h"

#include <QCryptographicHash>
#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <memory>
#include <thread>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

QString referenceMd5(const QString& path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return {};
    QCryptographicHash h(QCryptographicHash::Md5);
    h.addData(&f);
    return QString::fromLatin1(h.result().toHex());
}

// A file of the given size that takes no disk space, with a few marked bytes
// so that a digest of the wrong length or content differs.
QString sparseFile(const QString& path, qint64 size)
{
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly) || !f.resize(size))
        return {};
    f.seek(0);
    f.write("head");
    f.seek(size - 4);
    f.write("tail");
    return path;
}

TEST(Fingerprint, Rfc1321Vectors)
{
    QTemporaryDir dir;
    struct Case {
        QByteArray content;
        QString md5;
    };
    const Case cases[] = {
        {"", "d41d8cd98f00b204e9800998ecf8427e"},
        {"a", "0cc175b9c0f1b6a831c399e269772661"},
        {"abc", "900150983cd24fb0d6963f7d28e17f72"},
        {"message digest", "f96b697d7cb7938d525a2f31aaf161d0"},
        {"abcdefghijklmnopqrstuvwxyz", "c3fcd3d76192e4007dfb496cca67e13b"},
        {"12345678901234567890123456789012345678901234567890123456789012345678901234567890",
         "57edf4a22be3c955ac49da2e2107b67a"},
    };
    int i = 0;
    for (const Case& c : cases) {
        const QString path = dir.path() + QString("/v%1").arg(i++);
        ASSERT_TRUE(wftest::writeFile(path, c.content));
        EXPECT_EQ(fingerprintOfFile(path), c.md5);
        for (qint64 chunk : {0, 1, 7, 4096, 1 << 20})
            EXPECT_EQ(streamedFileFingerprint(path, chunk), c.md5) << chunk;
    }
}

TEST(Fingerprint, BothSidesOfTheStreamingThreshold)
{
    QTemporaryDir dir;
    static const QRegularExpression hex32("^[0-9a-f]{32}$");
    for (qint64 size : {kFingerprintStreamThreshold - 1, kFingerprintStreamThreshold}) {
        const QString path = sparseFile(dir.path() + QString("/s%1").arg(size), size);
        ASSERT_FALSE(path.isEmpty());
        const QString fp = fingerprintOfFile(path);
        EXPECT_TRUE(hex32.match(fp).hasMatch()) << fp.toStdString();
        EXPECT_EQ(fp, referenceMd5(path)) << size;
        QFile::remove(path);
    }
}

// Bytes that differ from place to place, so that a piece digested twice,
// left out or out of order changes the digest.
QByteArray fingerprintTestBytes(qint64 size)
{
    QByteArray out(size, Qt::Uninitialized);
    quint32 x = 2463534242u;
    for (qint64 i = 0; i < size; ++i) {
        x ^= x << 13;
        x ^= x >> 17;
        x ^= x << 5;
        out[i] = char(x);
    }
    return out;
}

// Sizes on either side of each boundary of the reading: the read size, the
// pieces and the ring of the read-ahead, the huge-page room of a file read
// whole, and the size from which a second thread reads ahead.
TEST(Fingerprint, SizesAroundTheReadingBoundaries)
{
    QTemporaryDir dir;
    constexpr qint64 kKiB = 1024, kMiB = 1024 * 1024;
    const qint64 sizes[] = {0,           1,           4095,        4096,          4097,
                            64 * kKiB - 1, 64 * kKiB, 64 * kKiB + 1, 256 * kKiB - 1, 256 * kKiB,
                            512 * kKiB + 1, 2 * kMiB - 1, 2 * kMiB,  2 * kMiB + 1,   4 * kMiB - 1,
                            4 * kMiB,    4 * kMiB + 1, 6 * kMiB - 1, 6 * kMiB + 7,   11 * kMiB + 3};
    const QByteArray all = fingerprintTestBytes(sizes[std::size(sizes) - 1]);
    for (qint64 size : sizes) {
        const QByteArray content = all.left(size);
        const QString expected =
            QString::fromLatin1(QCryptographicHash::hash(content, QCryptographicHash::Md5).toHex());
        const QString path = dir.path() + QString("/b%1").arg(size);
        ASSERT_TRUE(wftest::writeFile(path, content));
        EXPECT_EQ(fingerprintOfFile(path), expected) << size;
        for (qint64 chunk : {qint64(0), qint64(7), kFingerprintStreamChunk, 3 * kMiB}) {
            if (chunk == 7 && size > 64 * kKiB + 1)
                continue;  // a read per 7 bytes: slow and no other boundary
            EXPECT_EQ(streamedFileFingerprint(path, chunk), expected) << size << " in chunks of " << chunk;
        }
        QFile::remove(path);
    }
}

// A file that grows and shrinks while it is read (a book still being
// copied, or rewritten) gives a digest of what was read or none, never a
// crash, a hang or a digest of bytes that were not there; once it stays
// still, its digest is right again.
TEST(Fingerprint, FileChangingWhileRead)
{
    QTemporaryDir dir;
    const QString path = dir.path() + "/changing.pdf";
    constexpr qint64 kLarge = 9 * 1024 * 1024;
    const QByteArray content = fingerprintTestBytes(kLarge);
    ASSERT_TRUE(wftest::writeFile(path, content));
    std::atomic<bool> stop = false;
    std::thread changer([&] {
        QFile f(path);
        if (!f.open(QIODevice::ReadWrite))
            return;
        for (int round = 0; !stop.load(); ++round) {
            const qint64 size = (round % 2) ? kLarge : (round * 7919) % kLarge;
            f.resize(size);
            if (size == kLarge) {
                f.seek(0);
                f.write(content);
                f.flush();
            }
        }
    });
    static const QRegularExpression hex32("^[0-9a-f]{32}$");
    for (int i = 0; i < 40; ++i) {
        for (const QString& fp : {fingerprintOfFile(path), streamedFileFingerprint(path, kFingerprintStreamChunk)})
            EXPECT_TRUE(fp.isNull() || hex32.match(fp).hasMatch()) << fp.toStdString();
    }
    stop = true;
    changer.join();
    ASSERT_TRUE(wftest::writeFile(path, content));
    const QString expected = QString::fromLatin1(QCryptographicHash::hash(content, QCryptographicHash::Md5).toHex());
    EXPECT_EQ(fingerprintOfFile(path), expected);
    EXPECT_EQ(streamedFileFingerprint(path, kFingerprintStreamChunk), expected);
}

TEST(Fingerprint, UnreadableFilesHaveNoFingerprint)
{
    QTemporaryDir dir;
    EXPECT_TRUE(fingerprintOfFile(dir.path() + "/missing").isNull());
    EXPECT_TRUE(fingerprintOfFile(dir.path()).isNull());  // a folder
    EXPECT_TRUE(fingerprintOfFile(QString()).isNull());
    EXPECT_TRUE(streamedFileFingerprint(dir.path() + "/missing").isNull());
    // Opens, but every read fails: not the digest of empty content.
    if (QFile::exists("/proc/self/mem")) {
        EXPECT_TRUE(fingerprintOfFile("/proc/self/mem").isNull());
        EXPECT_TRUE(streamedFileFingerprint("/proc/self/mem").isNull());
    }
}

// Runs f on a thread of its own and answers whether it came back within the
// time. A call that hangs is left behind (detached), so the test reports it
// instead of hanging itself.
template <typename F>
bool returnsWithin(std::chrono::seconds limit, F f, QString* result)
{
    auto done = std::make_shared<std::promise<QString>>();
    std::future<QString> answer = done->get_future();
    std::thread([done, f] { done->set_value(f()); }).detach();
    if (answer.wait_for(limit) != std::future_status::ready)
        return false;
    *result = answer.get();
    return true;
}

// A pipe blocks in open() until a writer comes and then in read() until it
// goes; /dev/zero reports no size and never ends. Neither has a fingerprint,
// and asking must not wait. Links to them are followed.
TEST(Fingerprint, PipesAndDevicesHaveNoFingerprint)
{
    QTemporaryDir dir;
    const QString pipe = dir.path() + "/pipe.epub";
    ASSERT_EQ(::mkfifo(QFile::encodeName(pipe).constData(), 0600), 0);
    const QString zeroLink = dir.path() + "/zero.epub";
    ASSERT_TRUE(QFile::link("/dev/zero", zeroLink));
    const QString pipeLink = dir.path() + "/pipe-link.epub";
    ASSERT_TRUE(QFile::link(pipe, pipeLink));

    for (const QString& path : {pipe, pipeLink, zeroLink, QString("/dev/zero"), QString("/dev/null")}) {
        for (bool streamed : {false, true}) {
            QString fp = "unset";
            const bool returned = returnsWithin(
                std::chrono::seconds(10),
                [path, streamed] { return streamed ? streamedFileFingerprint(path) : fingerprintOfFile(path); },
                &fp);
            if (!returned) {
                // Let a reader stuck on the pipe go before failing.
                const int fd = ::open(QFile::encodeName(pipe).constData(), O_WRONLY | O_NONBLOCK);
                if (fd >= 0)
                    ::close(fd);
            }
            EXPECT_TRUE(returned) << path.toStdString() << " streamed " << streamed;
            EXPECT_TRUE(fp.isNull()) << path.toStdString() << " streamed " << streamed << " " << fp.toStdString();
        }
    }
    // A link to a regular file is that file.
    const QString real = dir.path() + "/real.epub";
    ASSERT_TRUE(wftest::writeFile(real, "abc"));
    const QString realLink = dir.path() + "/real-link.epub";
    ASSERT_TRUE(QFile::link(real, realLink));
    EXPECT_EQ(fingerprintOfFile(realLink), "900150983cd24fb0d6963f7d28e17f72");
}

} // namespace
