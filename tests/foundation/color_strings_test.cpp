/*
 * Checks colours written to and read from hex text, their comparison within a tolerance, the light
 * shelf ground, and small helpers for lists and the drag payload. Writing and reading run through
 * tables of cases and are then joined by a round trip. The drag payload is kept between calls, so
 * its steps must run in order.
 */
#include "foundation/ColorStrings.h"

#include "support/TestSupport.h"

#include <gtest/gtest.h>

using namespace wf;

namespace {

TEST(ColorStrings, WritingColours)
{
    struct Case {
        QColor color;
        QString hex;
    };
    // Channels are cut down, not rounded: 0.5 * 255 = 127.5 gives 7f, and 0.999 * 255 = 254.7
    // gives fe.
    const Case cases[] = {
        {QColor::fromRgbF(1, 1, 1), "#ffffff"},
        {QColor::fromRgbF(0.5, 0, 0), "#7f0000"},
        {QColor::fromRgbF(0, 0.999f, 0), "#00fe00"},
        {QColor::fromRgbF(0, 0, 0, 0.2f), "#000000"},  // alpha is not written
        {QColor(18, 52, 86), "#123456"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(NSColor_ZOdu::hexColor(c.color), c.hex);
    // An invalid colour gives a null string, which tells it apart from black.
    EXPECT_TRUE(NSColor_ZOdu::hexColor(QColor()).isNull());
}

TEST(ColorStrings, ReadingColours)
{
    struct Case {
        QString text;
        int r, g, b;
    };
    // The digits are read as one number up to the first bad character, so "#fff" is 0x000fff (0,
    // 15, 255) and "#12g456" stops at 0x12, all in blue.
    const Case cases[] = {
        {"#123456", 0x12, 0x34, 0x56}, {"123456", 0x12, 0x34, 0x56}, {"#ABCDEF", 0xab, 0xcd, 0xef},
        {"#abcdef", 0xab, 0xcd, 0xef}, {"#fff", 0, 15, 255},         {"", 0, 0, 0},
        {"#zz", 0, 0, 0},              {"#12g456", 0, 0, 0x12},
    };
    for (const Case& c : cases) {
        const QColor col = NSColor_ZOdu::colorWithHexColorString(c.text);
        EXPECT_EQ(col.red(), c.r) << c.text.toStdString();
        EXPECT_EQ(col.green(), c.g) << c.text.toStdString();
        EXPECT_EQ(col.blue(), c.b) << c.text.toStdString();
        EXPECT_EQ(col.alpha(), 255);
    }
    // Because writing cuts down, a channel read back even slightly low would come out one less, 7f
    // as 7e.
    for (const QString s : {"#000000", "#7f0000", "#00fe01", "#ffffff", "#0a0b0c"})
        EXPECT_EQ(NSColor_ZOdu::hexColor(NSColor_ZOdu::colorWithHexColorString(s)), s);
}

TEST(ColorStrings, ComparingColours)
{
    EXPECT_TRUE(NSColor_ZOdu::isEqualWithColor(QColor::fromRgbF(0.5f, 0.25f, 0.1f),
                                               QColor::fromRgbF(0.5002f, 0.2499f, 0.1001f)));
    // A difference of 0.002 in one channel is too much, while 0.0002 above passes.
    EXPECT_FALSE(NSColor_ZOdu::isEqualWithColor(QColor::fromRgbF(0.5f, 0.25f, 0.1f),
                                                QColor::fromRgbF(0.502f, 0.25f, 0.1f)));
    // The same grey given as HSV is unequal: the colour model counts too.
    EXPECT_FALSE(NSColor_ZOdu::isEqualWithColor(QColor::fromRgbF(0.5f, 0.5f, 0.5f),
                                                QColor::fromHsvF(0, 0, 0.5f)));
}

TEST(ColorStrings, ShelfBackgroundIsLightWithoutAnInterface)
{
    // A headless program has no palette to be dark: the light ground.
    EXPECT_EQ(NSColor_ZOdu::colorForShelfBg(), QColor(245, 247, 245));
}

TEST(SmallCollections, IdentityIndexesAndTheDragPayload)
{
    int a = 1, b = 1, c = 2;
    const QList<int*> list{&a, &c};
    EXPECT_TRUE(NSArray_ZOdu::containsObjectIdenticalTo(list, &a));
    EXPECT_FALSE(NSArray_ZOdu::containsObjectIdenticalTo(list, &b));  // equal, not identical
    EXPECT_TRUE(NSArray_ZOdu::containsAnyObjectsIdenticalTo(list, QList<int*>{&b, &c}));
    EXPECT_FALSE(NSArray_ZOdu::containsAnyObjectsIdenticalTo(list, QList<int*>{}));
    // Indexes come in the list's order, not the order sought; the second "x" at 2 is left out and
    // the absent "q" adds nothing.
    EXPECT_EQ(NSArray_ZOdu::indexesOfObjects(QList<QString>{"x", "y", "x", "z"}, QList<QString>{"z", "x", "q"}),
              (QList<qsizetype>{0, 3}));

    EXPECT_TRUE(NSPasteboard_ZOdu::setObjectsOfAnyType(QStringList{"a"}));
    // A second payload replaces the first instead of joining it.
    EXPECT_TRUE(NSPasteboard_ZOdu::setObjectsOfAnyType(QStringList{"b"}));
    EXPECT_EQ(NSPasteboard_ZOdu::getObjectsOfAnyType().toStringList(), QStringList{"b"});
    NSPasteboard_ZOdu::removeObjectsOfAnyType();
    EXPECT_FALSE(NSPasteboard_ZOdu::getObjectsOfAnyType().isValid());
}

} // namespace
