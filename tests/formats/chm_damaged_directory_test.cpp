// CHM files whose compression tables CHMLib trusts to the point of taking
// the process down (a division by half of a window of 0 bytes in chm_open,
// by no blocks between resets on every compressed read, a window its
// decompressor is never made for) are refused before CHMLib sees them;
// sound books still open. More such files are among the seeds of the CHM
// fuzz target.
#include <QByteArray>
#include <QFile>
#include <QTemporaryDir>
#include <QtEndian>
#include <gtest/gtest.h>

#include "chm_fixtures.h"
#include "formats/chm/CHMFileInfo.h"
#include "formats/chm/CHMLibCheck.h"
#include "formats/chm/CHMObjects.h"

using namespace wf;

namespace {

QByteArray readAll(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

QString writeBook(const QTemporaryDir& dir, const QString& name, const QByteArray& bytes)
{
    const QString path = dir.filePath(name);
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly) || f.write(bytes) != bytes.size())
        return QString();
    return path;
}

} // namespace

TEST(CHMLibCheck, SoundBooksOpen)
{
    for (const char* name : {"merged.chm", "org.chm", "flat.chm", "cp1251.chm"}) {
        EXPECT_TRUE(chmLibMayOpen(chmtest::fixture(name))) << name;
        EXPECT_NE(CHMFileInfo::initWithFile(chmtest::fixture(name)), nullptr) << name;
    }
}

TEST(CHMLibCheck, ControlDataThatWouldTakeCHMLibDownIsRefused)
{
    const QByteArray book = readAll(chmtest::fixture("org.chm"));
    // The LZX control data: its size, "LZXC", version, reset interval,
    // window size, windows per reset.
    const qsizetype lzxc = book.indexOf("LZXC");
    ASSERT_GT(lzxc, 4);
    ASSERT_EQ(qFromLittleEndian<quint32>(book.constData() + lzxc + 4), 2u);  // sizes in 32 KiB units
    QTemporaryDir dir;
    const struct {
        const char* what;
        qsizetype offset;  // from "LZXC"
        quint32 value;
    } cases[] = {
        {"a window of no bytes", 12, 0},
        {"a window of 2^22 bytes, no decompressor's", 12, 0x80},
        {"a reset interval of none", 8, 0},
        {"no windows between resets", 16, 0},
        {"an unknown version", 4, 3},
        {"no signature", 0, 0x43585A4D},
    };
    for (const auto& c : cases) {
        QByteArray damaged = book;
        qToLittleEndian<quint32>(c.value, damaged.data() + lzxc + c.offset);
        const QString path = writeBook(dir, QStringLiteral("damaged.chm"), damaged);
        ASSERT_FALSE(path.isEmpty());
        EXPECT_FALSE(chmLibMayOpen(path)) << c.what;
        // Before, CHMLib died of SIGFPE here.
        EXPECT_EQ(CHMLibFile::open(path), nullptr) << c.what;
    }
    EXPECT_FALSE(chmLibMayOpen(dir.filePath(QStringLiteral("missing.chm"))));
    EXPECT_FALSE(chmLibMayOpen(writeBook(dir, QStringLiteral("cut.chm"), book.left(0x70))));
}
