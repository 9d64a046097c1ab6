#include "formats/Fingerprint.h"

#include "support/TestSupport.h"

#include <QCryptographicHash>
#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <gtest/gtest.h>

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

} // namespace
