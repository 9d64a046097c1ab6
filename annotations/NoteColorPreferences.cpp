/*
 * Loads the annotation tools' colours, widths, dashes and font from a book's preferences, and
 * stores them again, through getter and setter functions the caller supplies. Loading starts from
 * the default attributes and replaces only what is stored, using the current value as the
 * fallback. Settings are read in groups, and one colour key decides whether its whole group is
 * read. Saving writes the colour keys every time, so a later load finds each group present.
 */
#include "annotations/NoteColorPreferences.h"

#include "foundation/ColorStrings.h"
#include "platform/StoredNames.h"

#include <QFontDatabase>
#include <QGuiApplication>

namespace wf {

namespace {

bool stored(const QVariant& v)
{
    // Both tests are needed: a QVariant can hold a type and still be null.
    return v.isValid() && !v.isNull();
}

QColor colourOf(const QVariant& v, const QColor& fallback)
{
    // A missing value turns into an empty string here and so ends at the fallback, which lets
    // callers pass a getter's answer unchecked.
    const QString s = v.toString();
    // Short or damaged strings keep the default.
    if (s.size() < 2)
        return fallback;
    return NSColor_ZOdu::colorWithHexColorString(s);
}

double widthOf(const QVariant& v, double fallback)
{
    bool ok = false;
    const double d = v.toDouble(&ok);
    // Accepts widths above 0 and up to 100: "2.5" gives 2.5, while 0, 150 or text that is no
    // number give the fallback. The font size goes through the same range.
    return ok && d > 0 && d <= 100 ? d : fallback;
}

} // namespace

// Without a getter the defaults come back unchanged. The font is looked at only for PDF books.
CAnnotationAttributes getNoteColorPreferences(const PreferenceGetter& get, bool isPDF)
{
    CAnnotationAttributes a;
    if (!get)
        return a;
    // The line colour stands for the group: without it, a stored line width, dash or style is
    // ignored.
    if (const QVariant c = get(BookPreference::LineNoteColor); stored(c)) {
        a.setLineColor(colourOf(c, a.lineColor()));
        a.setLineThickness(widthOf(get(BookPreference::LineNoteLineWidth), a.lineThickness()));
        a.setLineDashed(get(BookPreference::LineNoteDashPattern).toBool());
        // A missing style reads as 0, and a number outside 0 to 5 becomes 0 as well.
        const qint64 style = get(BookPreference::LineNoteLineStyle).toLongLong();
        a.setLineStyle(style >= 0 && style <= 5 ? style : 0);
    }
    // (Earlier versions also stored "CInkNoteColor", a colour of freehand's
    // own, always beside the line's: ink now takes the line's colour, and
    // that key is left alone.)
    if (const QVariant c = get(BookPreference::SquareNoteColor); stored(c)) {
        a.setSquareColor(colourOf(c, a.squareColor()));
        a.setSquareThickness(widthOf(get(BookPreference::SquareNoteLineWidth), a.squareThickness()));
        a.setSquareDashed(get(BookPreference::SquareNoteDashPattern).toBool());
    }
    if (const QVariant c = get(BookPreference::CircleNoteColor); stored(c)) {
        a.setCircleColor(colourOf(c, a.circleColor()));
        a.setCircleThickness(widthOf(get(BookPreference::CircleNoteLineWidth), a.circleThickness()));
        a.setCircleDashed(get(BookPreference::CircleNoteDashPattern).toBool());
    }
    // The highlight colour is the key for all five text and note colours. Once it is stored, each
    // of the other four still keeps its own default when its value is missing.
    if (const QVariant c = get(BookPreference::HighlightNoteColor); stored(c)) {
        a.setHighlightColor(colourOf(c, a.highlightColor()));
        a.setStrikeColor(colourOf(get(BookPreference::StrikeOutNoteColor), a.strikeColor()));
        a.setUnderlineColor(colourOf(get(BookPreference::UnderlineNoteColor), a.underlineColor()));
        a.setFreetextColor(colourOf(get(BookPreference::FreeTextNoteColor), a.freetextColor()));
        a.setCommentColor(colourOf(get(BookPreference::AnchoredNoteColor), a.commentColor()));
    }
    if (isPDF) {
        const QString name = get(BookPreference::FreeTextNoteFontName).toString();
        // The font database needs a GUI application, so without one the name is accepted
        // unchecked. With one, a family not installed here leaves the default font in place.
        const bool known = !qobject_cast<QGuiApplication*>(QCoreApplication::instance()) || QFontDatabase::hasFamily(name);
        if (!name.isEmpty() && known) {
            // Changing a copy of the current font keeps its other traits, and its size serves as
            // the fallback.
            QFont font = a.freetextFont();
            font.setFamily(name);
            font.setPointSizeF(widthOf(get(BookPreference::FreeTextNoteFontSize), font.pointSizeF()));
            a.setFreetextFont(font);
        }
    }
    return a;
}

// The setter takes the value first and the key second. A key added here needs its counterpart in
// getNoteColorPreferences, under the group whose colour key guards it.
void saveNoteColorPreferences(const CAnnotationAttributes& a, const PreferenceSetter& set, bool isPDF)
{
    if (!set)
        return;
    // Colours are stored as hex text, the form colourOf parses on loading.
    auto hex = [](const QColor& c) { return NSColor_ZOdu::hexColor(c); };
    set(hex(a.lineColor()), BookPreference::LineNoteColor);
    set(a.lineThickness(), BookPreference::LineNoteLineWidth);
    set(a.lineDashed(), BookPreference::LineNoteDashPattern);
    set(a.lineStyle(), BookPreference::LineNoteLineStyle);
    set(hex(a.squareColor()), BookPreference::SquareNoteColor);
    set(a.squareThickness(), BookPreference::SquareNoteLineWidth);
    set(a.squareDashed(), BookPreference::SquareNoteDashPattern);
    set(hex(a.circleColor()), BookPreference::CircleNoteColor);
    set(a.circleThickness(), BookPreference::CircleNoteLineWidth);
    set(a.circleDashed(), BookPreference::CircleNoteDashPattern);
    set(hex(a.highlightColor()), BookPreference::HighlightNoteColor);
    set(hex(a.strikeColor()), BookPreference::StrikeOutNoteColor);
    set(hex(a.underlineColor()), BookPreference::UnderlineNoteColor);
    set(hex(a.freetextColor()), BookPreference::FreeTextNoteColor);
    set(hex(a.commentColor()), BookPreference::AnchoredNoteColor);
    // For other books the font keys are not touched, so a font stored earlier stays as it was.
    if (isPDF) {
        set(a.freetextFont().family(), BookPreference::FreeTextNoteFontName);
        set(a.freetextFont().pointSizeF(), BookPreference::FreeTextNoteFontSize);
    }
}

} // namespace wf
