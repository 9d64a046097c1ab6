// The annotation tools' settings kept per book: written and read back,
// groups read only when their colour is stored, and damaged stored values
// that keep the defaults instead of breaking anything.
#include "annotations/NoteColorPreferences.h"

#include <QMap>
#include <gtest/gtest.h>

using namespace wf;

// Both lambdas work on one map, so clearing or reassigning it starts a new scenario while the
// source settings in a stay the same.
TEST(NoteColorPreferences, RoundTripAndGroups)
{
    QVariantMap stored;
    // The setter is handed the value first and the key second, the reverse of QVariantMap::insert,
    // so the lambda swaps them.
    const PreferenceSetter set = [&](const QVariant& v, const QString& k) { stored.insert(k, v); };
    const PreferenceGetter get = [&](const QString& k) { return stored.value(k); };

    CAnnotationAttributes a;
    a.setLineColor(CAnnotationAttributes::colorByTag(4));
    // 5 differs from the default thickness of 2 expected at the end of this test, so a value lost
    // on the way would show.
    a.setLineThickness(5);
    a.setLineDashed(true);
    a.setLineStyle(4);
    a.setCircleThickness(9);
    a.setHighlightColor(CAnnotationAttributes::noteColorByTag(12));
    a.setCommentColor(CAnnotationAttributes::noteColorByTag(1));
    QFont font(QStringLiteral("DejaVu Sans"));
    font.setPointSizeF(22);
    a.setFreetextFont(font);
    saveNoteColorPreferences(a, set, true);
    // Checks the stored text itself: a round trip alone would still pass if writer and reader
    // changed their format together.
    EXPECT_EQ(stored.value("CLineNoteColor").toString(), "#7fc062");
    EXPECT_TRUE(stored.contains("CFreeTextNoteFontSize"));

    const CAnnotationAttributes b = getNoteColorPreferences(get, true);
    EXPECT_EQ(b.lineColor(), a.lineColor());
    EXPECT_EQ(b.lineThickness(), 5);
    EXPECT_TRUE(b.lineDashed());
    EXPECT_EQ(b.lineStyle(), 4);
    EXPECT_EQ(b.circleThickness(), 9);
    EXPECT_EQ(b.highlightColor(), a.highlightColor());
    EXPECT_EQ(b.commentColor(), a.commentColor());
    EXPECT_EQ(b.freetextFont().pointSizeF(), 22);

    // Web books keep no font.
    stored.clear();
    // The map has to be emptied first, or the font keys of the earlier save would still be found.
    saveNoteColorPreferences(a, set, false);
    EXPECT_FALSE(stored.contains("CFreeTextNoteFontName"));

    // Freehand draws with the line's settings; a freehand colour an earlier
    // version stored beside them is left alone, nor is one written again.
    stored.clear();
    saveNoteColorPreferences(a, set, true);
    EXPECT_FALSE(stored.contains("CInkNoteColor"));
    stored.insert("CInkNoteColor", "#00aefa");
    const CAnnotationAttributes withOldInk = getNoteColorPreferences(get, true);
    // The line's colour is #7fc062 and the stored freehand one #00aefa, so a reader that took the
    // old key would fail here.
    EXPECT_EQ(withOldInk.notationColor(109), a.lineColor());
    EXPECT_EQ(withOldInk.notationLineThickness(109), 5);
    EXPECT_TRUE(withOldInk.notationDashed(109));
    // A good colour, text that is no colour, a list and an invalid value must all end the same
    // way: with no line group stored, 109 gets the default line colour.
    for (const QVariant& damaged : {QVariant("#00aefa"), QVariant("zz"), QVariant(QVariantList{1}), QVariant()}) {
        const QVariantMap onlyInk{{"CInkNoteColor", damaged}};
        const CAnnotationAttributes d = getNoteColorPreferences([&](const QString& k) { return onlyInk.value(k); }, true);
        EXPECT_EQ(d.notationColor(109), CAnnotationAttributes().lineColor());
    }

    // Only the square's group stored: the line keeps its defaults.
    stored = {{"CSquareNoteColor", "#ff0000"}, {"CLineNoteLineWidth", 7.0}};
    // The width of 7 is stored without CLineNoteColor, so it is passed over and the thickness
    // stays 2.
    const CAnnotationAttributes c = getNoteColorPreferences(get, true);
    EXPECT_EQ(c.squareColor(), QColor(255, 0, 0));
    EXPECT_EQ(c.lineColor(), CAnnotationAttributes().lineColor());
    EXPECT_EQ(c.lineThickness(), 2.0);
}

TEST(NoteColorPreferences, DamagedValuesKeepTheDefaults)
{
    const CAnnotationAttributes defaults;
    const struct {
        QVariant colour;
        QVariant width;
        QVariant style;
    } cases[] = {
        {"", "wide", -3},         {"#", -5.0, 99},        {"#1", 1e9, "x"},
        {"zzzzzz", QVariant(), QVariantList{1}}, {QVariantMap(), "nan", 1e300},
    };
    // Each row's colour also serves as font name and its width as font size, so one row damages
    // several groups at once.
    for (const auto& c : cases) {
        const QVariantMap stored{{"CLineNoteColor", c.colour},
                                 {"CLineNoteLineWidth", c.width},
                                 {"CLineNoteLineStyle", c.style},
                                 {"CHighlightNoteColor", c.colour},
                                 {"CFreeTextNoteFontName", c.colour},
                                 {"CFreeTextNoteFontSize", c.width}};
        const CAnnotationAttributes a =
            getNoteColorPreferences([&](const QString& k) { return stored.value(k); }, true);
        EXPECT_EQ(a.lineThickness(), defaults.lineThickness());
        // The style is held only to the range 0 to 5, not to the default, so 99 may be clamped or
        // dropped.
        EXPECT_GE(a.lineStyle(), 0);
        EXPECT_LE(a.lineStyle(), 5);
        EXPECT_TRUE(a.lineColor().isValid());
        EXPECT_TRUE(a.highlightColor().isValid());
        EXPECT_GT(a.freetextFont().pointSizeF(), 0);
    }
}
