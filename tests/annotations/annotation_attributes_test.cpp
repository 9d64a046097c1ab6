// The colour tables and line endings that every colour menu, button and tag
// uses, and the tool settings kept per annotation kind.
#include "annotations/CAnnotationAttributes.h"

#include <gtest/gtest.h>

namespace {

// Pins down the fixed tables that turn a menu tag into a colour or line ending, and the settings
// object that keeps colour, width, dashing and ending by annotation kind. The table tests call
// static functions and stand alone. The settings test drives one object from its defaults through
// a chain of changes, so each check depends on the steps before it.
QColor rgb(int r, int g, int b)
{
    return QColor::fromRgb(r, g, b);
}

} // namespace

TEST(AnnotationColours, PaletteAndNoteColoursByTag)
{
    EXPECT_EQ(CAnnotationAttributes::colorByTag(1), rgb(255, 88, 82));
    EXPECT_EQ(CAnnotationAttributes::colorByTag(5), rgb(0, 174, 250));
    EXPECT_EQ(CAnnotationAttributes::colorByTag(8), rgb(0, 0, 0));
    EXPECT_EQ(CAnnotationAttributes::noteColorByTag(1), rgb(255, 188, 161));
    EXPECT_EQ(CAnnotationAttributes::noteColorByTag(8), rgb(104, 104, 104));
    EXPECT_EQ(CAnnotationAttributes::noteColorByTag(9), rgb(255, 220, 207));
    EXPECT_EQ(CAnnotationAttributes::noteColorByTag(14), rgb(246, 223, 252));
    // The palette ends at tag 8 and the note colours at 14, so tag 9 is invalid here but was a
    // good note colour above. A tag outside the table gives an invalid colour, not a fallback.
    for (qint64 tag : {-1, 0, 9, 15})
        EXPECT_FALSE(CAnnotationAttributes::colorByTag(tag).isValid()) << tag;
    for (qint64 tag : {0, 15, 100})
        EXPECT_FALSE(CAnnotationAttributes::noteColorByTag(tag).isValid()) << tag;

    // Notes and highlights pick from the note colours, every other kind from
    // the palette.
    struct Case {
        qint64 tag;
        qint64 mode;
        QColor expected;
    } cases[] = {
        {3, 106, rgb(255, 237, 145)}, {3, 104, rgb(255, 237, 145)}, {3, 107, rgb(250, 222, 85)},
        {3, 100, rgb(250, 222, 85)},  {12, 106, rgb(221, 248, 213)}, {12, 108, QColor()},
    };
    // Tag 12 shows the split: mode 106 finds it among the note colours, while mode 108 looks in
    // the palette and gets an invalid colour.
    for (const Case& c : cases)
        EXPECT_EQ(CAnnotationAttributes::colorByTag(c.tag, c.mode), c.expected) << c.tag << " " << c.mode;
}

TEST(AnnotationColours, LineEndingsOfTheLineMenu)
{
    // The tag is not the style itself: tag 1 stands for style 4. Tags outside the menu give 0, the
    // style a new line has.
    EXPECT_EQ(CAnnotationAttributes::lineStyleByTag(1), 4);
    EXPECT_EQ(CAnnotationAttributes::lineStyleByTag(2), 2);
    for (qint64 tag : {-1, 0, 3, 11})
        EXPECT_EQ(CAnnotationAttributes::lineStyleByTag(tag), 0) << tag;
}

TEST(AnnotationAttributes, ToolSettingsAreKeptPerKind)
{
    CAnnotationAttributes a;
    // As made.
    EXPECT_EQ(a.notationColor(100), CAnnotationAttributes::colorByTag(1));
    EXPECT_EQ(a.notationColor(101), CAnnotationAttributes::colorByTag(5));
    EXPECT_EQ(a.notationColor(102), CAnnotationAttributes::colorByTag(6));
    EXPECT_EQ(a.notationColor(104), CAnnotationAttributes::noteColorByTag(3));
    EXPECT_EQ(a.notationColor(106), CAnnotationAttributes::noteColorByTag(3));
    EXPECT_EQ(a.notationLineThickness(100), 2.0);
    EXPECT_EQ(a.notationLineThickness(102), 3.0);
    EXPECT_EQ(a.notationLineStyle(100), 0);

    // Links have no colour; free text and notes have no lines.
    EXPECT_FALSE(a.notationColor(105).isValid());
    // Setting a value on a kind that lacks it is ignored, so the getter answers as before.
    a.setNotationColor(CAnnotationAttributes::colorByTag(2), 105);
    EXPECT_FALSE(a.notationColor(105).isValid());
    EXPECT_EQ(a.notationLineThickness(103), 0.0);
    a.setNotationLineThickness(9.0, 103);
    EXPECT_EQ(a.notationLineThickness(103), 0.0);
    EXPECT_FALSE(a.notationDashed(104));
    a.setNotationDashed(true, 104);
    EXPECT_FALSE(a.notationDashed(104));
    // Only lines have an ending.
    EXPECT_EQ(a.notationLineStyle(101), -1);
    // Must not spill over into the line's own ending, which is still 0 afterwards.
    a.setNotationLineStyle(4, 101);
    EXPECT_EQ(a.notationLineStyle(100), 0);
    a.setNotationLineStyle(4, 100);
    EXPECT_EQ(a.notationLineStyle(100), 4);

    // Ink shares colour, width and dashing with lines: changing either tool
    // changes the other.
    a.setNotationColor(CAnnotationAttributes::colorByTag(4), 109);
    // Set through 109 and read back through 100 as well, which fails if the two kinds keep
    // separate values.
    a.setNotationLineThickness(6.0, 109);
    a.setNotationDashed(true, 109);
    EXPECT_EQ(a.notationColor(109), CAnnotationAttributes::colorByTag(4));
    EXPECT_EQ(a.notationColor(100), CAnnotationAttributes::colorByTag(4));
    EXPECT_EQ(a.notationLineThickness(100), 6.0);
    EXPECT_TRUE(a.notationDashed(100));
    a.setNotationColor(CAnnotationAttributes::colorByTag(7), 100);
    // Now the other way round, with values that differ from the first round, so leftovers cannot
    // pass.
    a.setNotationLineThickness(3.0, 100);
    a.setNotationDashed(false, 100);
    EXPECT_EQ(a.notationColor(109), CAnnotationAttributes::colorByTag(7));
    EXPECT_EQ(a.notationLineThickness(109), 3.0);
    EXPECT_FALSE(a.notationDashed(109));
    // Rectangles keep their own.
    EXPECT_EQ(a.notationLineThickness(101), 2.0);
    // Neither the 6.0 nor the 3.0 set above reached kind 101, which still has its first width.
    EXPECT_FALSE(a.notationDashed(101));
}
