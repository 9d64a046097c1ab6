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
