#include "platform/Plist.h"
#include "support/TestSupport.h"

#include <QDateTime>
#include <QSize>
#include <gtest/gtest.h>

using wf::PlistUid;
namespace P = wf::Plist;

namespace {

QVariantMap everyType()
{
    QVariantMap inner{{"uid", QVariant::fromValue(PlistUid{42})},
                      {"neg", qint64(-7)},
                      {"big", qint64(1) << 40},
                      {"list", QVariantList{1, "two", 3.5, QVariantList{}, QVariantMap{}}}};
    return QVariantMap{
        {"string", QStringLiteral("héllo — 漢字 \U0001F600")},
        {"empty", QString()},
        {"data", QByteArray("\x00\x01\xff", 3)},
        {"true", true},
        {"false", false},
        {"int", qint64(123456789)},
        {"real", 0.25},
        {"date", QDateTime(QDate(2024, 2, 29), QTime(13, 14, 15, 500), Qt::UTC)},
        {"nested", inner},
    };
}

} // namespace

class PlistRoundTrip : public ::testing::TestWithParam<P::Format> {};

TEST_P(PlistRoundTrip, EveryTypeNested)
{
    const QVariantMap in = everyType();
    const QByteArray data = P::toData(in, GetParam());
    ASSERT_FALSE(data.isEmpty());
    const QVariant back = P::fromData(data);
    ASSERT_EQ(back.metaType().id(), QMetaType::QVariantMap);
    const QVariantMap out = back.toMap();
    EXPECT_EQ(out.value("string").toString(), in.value("string").toString());
    EXPECT_EQ(out.value("empty").toString(), QString());
    EXPECT_EQ(out.value("data").toByteArray(), in.value("data").toByteArray());
    EXPECT_EQ(out.value("true").metaType().id(), QMetaType::Bool);
    EXPECT_TRUE(out.value("true").toBool());
    EXPECT_FALSE(out.value("false").toBool());
    EXPECT_EQ(out.value("int").toLongLong(), 123456789);
    EXPECT_DOUBLE_EQ(out.value("real").toDouble(), 0.25);
    // XML dates carry whole seconds; binary ones keep the fraction.
    const qint64 precision = GetParam() == P::Format::Xml ? 1000 : 1;
    EXPECT_EQ(out.value("date").toDateTime().toMSecsSinceEpoch() / precision,
              in.value("date").toDateTime().toMSecsSinceEpoch() / precision);
    const QVariantMap nested = out.value("nested").toMap();
    EXPECT_EQ(nested.value("uid").value<PlistUid>().value, 42u);
    EXPECT_EQ(nested.value("neg").toLongLong(), -7);
    EXPECT_EQ(nested.value("big").toLongLong(), qint64(1) << 40);
    const QVariantList list = nested.value("list").toList();
    ASSERT_EQ(list.size(), 5);
    EXPECT_EQ(list[1].toString(), "two");
    EXPECT_EQ(list[3].toList().size(), 0);
}

INSTANTIATE_TEST_SUITE_P(Formats, PlistRoundTrip, ::testing::Values(P::Format::Binary, P::Format::Xml));

TEST(Plist, BinaryHasMagicAndXmlIsText)
{
    EXPECT_TRUE(P::toData(QVariantMap{{"a", 1}}, P::Format::Binary).startsWith("bplist00"));
    EXPECT_TRUE(P::toData(QVariantMap{{"a", 1}}, P::Format::Xml).contains("<plist"));
}

TEST(Plist, GarbageAndUnsupportedValues)
{
    EXPECT_FALSE(P::fromData(QByteArray()).isValid());
    EXPECT_FALSE(P::fromData("not a plist at all").isValid());
    EXPECT_FALSE(P::fromData(QByteArray("bplist00\xff\xff\xff", 11)).isValid());
    // A value with no plist form is refused, not written half.
    EXPECT_TRUE(P::toData(QVariantMap{{"x", QVariant::fromValue(QSize(1, 2))}}, P::Format::Binary).isEmpty());
}

TEST(Plist, FileWriteIsAtomicAndReadable)
{
    wftest::ScopedXdg xdg;
    const QString path = xdg.root() + "/h.plist";
    ASSERT_TRUE(P::writeFile(path, QVariantMap{{"k", "v"}}));
    EXPECT_EQ(P::readFile(path).toMap().value("k").toString(), "v");
    // A failed write leaves the old file as it was.
    EXPECT_FALSE(P::writeFile(path, QVariantMap{{"x", QVariant::fromValue(QSize())}}));
    EXPECT_EQ(P::readFile(path).toMap().value("k").toString(), "v");
    EXPECT_FALSE(P::readFile(xdg.root() + "/missing.plist").isValid());
}

// libplist reads a dictionary key written in UTF-16 that holds a NUL
// character, and aborts the process as soon as the key is asked for: such
// a list (from the sync folder, or a damaged preferences file) is refused.
TEST(Plist, KeyWithANulCharacterIsRefused)
{
    const auto list = [](const QByteArray& keyUnits) {
        // {key: 1}: the dictionary, the key, the integer, the offset table, the trailer.
        QByteArray out("bplist00");
        out += QByteArray("\xD1\x01\x02", 3);
        const char keyOffset = char(out.size());
        out += char(0x60 | (keyUnits.size() / 2));
        out += keyUnits;
        const char intOffset = char(out.size());
        out += QByteArray("\x10\x01", 2);
        const char table = char(out.size());
        out += QByteArray(1, '\x08') + keyOffset + intOffset;
        out += QByteArray(6, '\0') + QByteArray("\x01\x01", 2);
        out += QByteArray(7, '\0') + '\x03' + QByteArray(8, '\0') + QByteArray(7, '\0') + table;
        return out;
    };
    const QVariant plain = P::fromData(list(QByteArray("\x00\xE9\x00\x61\x00\x62", 6)));
    EXPECT_EQ(plain.toMap(), (QVariantMap{{QStringLiteral("éab"), qint64(1)}}));
    EXPECT_FALSE(P::fromData(list(QByteArray("\x00\xE9\x00\x00\x00\x62", 6))).isValid());
    // Tables that point outside the list are refused before libplist sees them.
    QByteArray lying = list(QByteArray("\x00\xE9\x00\x61\x00\x62", 6));
    lying[lying.size() - 1] = char(0x7F);
    EXPECT_FALSE(P::fromData(lying).isValid());
}

// libplist keeps dates as seconds in a double and gives back microseconds
// just short of a written millisecond (999 for 1000): read cut, not
// rounded, every save moved a time a millisecond back.
TEST(Plist, DatesKeepTheirMillisecondsThroughSaves)
{
    for (int ms : {1, 2, 7, 123, 500, 998, 999}) {
        const QDateTime when = QDateTime::fromMSecsSinceEpoch(1715000000000 + ms, Qt::UTC);
        QVariant value = QVariantMap{{"when", when}};
        for (int save = 0; save < 3; ++save)
            value = P::fromData(P::toData(value, P::Format::Binary));
        EXPECT_EQ(value.toMap().value("when").toDateTime(), when) << ms;
    }
}
