// The dark appearance, decided once from the application palette: a dark
// palette makes it dark (and the library ground dark grey), a light one
// light, and each change of palette is told to the views that keep colours.
// Then the one look at the drawing of the self-drawn buttons: the layout
// picker shows a different picture for each layout, and a selected swatch
// its ring.
#include <gtest/gtest.h>

#include <QApplication>
#include <QLineEdit>
#include <QScopeGuard>
#include <QSignalSpy>

#include "foundation/ButtonCells.h"
#include "foundation/ColorStrings.h"
#include "platform/Appearance.h"
#include "support/TestSupport.h"
#include "support/DarkPalette.h"

namespace {

// Pixels that differ between two pictures of one size.
int differentPixels(const QImage& a, const QImage& b)
{
    if (a.size() != b.size())
        return a.width() * a.height();
    int n = 0;
    for (int y = 0; y < a.height(); ++y)
        for (int x = 0; x < a.width(); ++x)
            n += a.pixel(x, y) != b.pixel(x, y);
    return n;
}

} // namespace

TEST(Appearance, ADarkApplicationPaletteMakesTheInterfaceDark)
{
    const QPalette original = QApplication::palette();
    auto restore = qScopeGuard([&] { QApplication::setPalette(original); });
    QSignalSpy told(wf::AppearanceNotifier::shared(), &wf::AppearanceNotifier::appearanceChanged);

    QPalette light;
    light.setColor(QPalette::Window, QColor(0xef, 0xef, 0xef));
    QApplication::setPalette(light);
    EXPECT_FALSE(wf::isDarkAppearance());
    EXPECT_EQ(wf::NSColor_ZOdu::colorForShelfBg(), QColor(245, 247, 245));

    QApplication::setPalette(wftest::darkPalette());
    EXPECT_TRUE(wf::isDarkAppearance());
    EXPECT_EQ(wf::NSColor_ZOdu::colorForShelfBg().red(), 85);
    EXPECT_GE(told.count(), 2);
}

TEST(Appearance, PlaceholderTextIsReadableOnTheBaseOfEveryPalette)
{
    // Lightness of the placeholder as drawn on the base, against the base's.
    const auto placeholderContrast = [](const QPalette& p, QPalette::ColorGroup group) {
        const QColor base = p.color(group, QPalette::Base);
        const QColor hint = p.color(group, QPalette::PlaceholderText);
        const double a = hint.alphaF();
        return std::abs(qRound(a * hint.lightness() + (1 - a) * base.lightness()) - base.lightness());
    };
    QPalette light;
    light.setColor(QPalette::Base, Qt::white);
    light.setColor(QPalette::Text, Qt::black);
    light.setColor(QPalette::PlaceholderText, QColor(0, 0, 0, 128));
    QPalette ownHint = wftest::darkPalette();
    ownHint.setColor(QPalette::PlaceholderText, QColor(0x99, 0x99, 0x99));
    const struct {
        const char* what;
        QPalette palette;
        bool mended;
    } cases[] = {{"a dark palette of text and ground colours only", wftest::darkPalette(), true},
                 {"a light palette", light, false},
                 {"a dark palette with its own readable hint", ownHint, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const QPalette out = wf::withReadablePlaceholderText(c.palette);
        EXPECT_EQ(out != c.palette, c.mended);
        for (const auto group : {QPalette::Active, QPalette::Inactive, QPalette::Disabled})
            EXPECT_GT(placeholderContrast(out, group), 60) << group;
        // The other colours stay the palette's, and a mended one is left as it is.
        EXPECT_EQ(out.color(QPalette::Text), c.palette.color(QPalette::Text));
        EXPECT_EQ(wf::withReadablePlaceholderText(out), out);
    }
}

TEST(Appearance, TheApplicationPaletteKeepsReadablePlaceholdersWhenItTurnsDark)
{
    const QPalette original = QApplication::palette();
    auto restore = qScopeGuard([&] { QApplication::setPalette(original); });
    wf::AppearanceNotifier::shared();
    QApplication::setPalette(wftest::darkPalette());
    // An empty search field shows its hint in light grey on its dark base.
    QLineEdit field;
    field.setPlaceholderText(QStringLiteral("Search Titles"));
    field.resize(200, 28);
    const QImage shot = field.grab().toImage();
    const int base = field.palette().color(QPalette::Base).lightness();
    int lightest = 0;
    for (int y = 4; y < shot.height() - 4; ++y)
        for (int x = 4; x < shot.width() - 4; ++x)
            lightest = std::max(lightest, shot.pixelColor(x, y).lightness());
    EXPECT_GT(lightest - base, 70);
}

TEST(ButtonCells, TheLayoutPickerShowsEachLayoutsPictureAndASelectedSwatchItsRing)
{
    QList<QImage> pictures;
    for (const qint64 tag : {100, 101, 102, 103, 105}) {
        CLayoutButton button;
        button.resize(44, 28);
        EXPECT_TRUE(button.selectItemWithTag(tag));
        EXPECT_EQ(button.selectedItemTag(), tag);
        pictures.append(button.grab().toImage());
    }
    // No picture for a tag past the four layouts: the bare button.
    const QImage bare = pictures.takeLast();
    for (int i = 0; i < pictures.size(); ++i) {
        EXPECT_GT(differentPixels(pictures[i], bare), 40) << "layout " << i;
        for (int j = 0; j < i; ++j)
            EXPECT_GT(differentPixels(pictures[i], pictures[j]), 20) << "layouts " << i << " and " << j;
    }

    // The swatch is ringed in the selection colour once chosen, in grey before.
    COptionsButton swatch(std::make_unique<CColorOptionsButtonCell>());
    swatch.setText(QStringLiteral("Sepia"));
    swatch.cell().setBackgroundColor(QColor(0xf4, 0xec, 0xd8));
    swatch.resize(80, 30);
    const QColor ring = swatch.palette().color(QPalette::Active, QPalette::Highlight);
    const QPoint onRing(swatch.width() / 2, 1);
    const QColor before = swatch.grab().toImage().pixelColor(onRing);
    EXPECT_NEAR(before.red(), 178, 12);
    EXPECT_NEAR(before.blue(), 178, 12);
    swatch.setChecked(true);
    EXPECT_TRUE(swatch.cell().isSelected());
    const QColor after = swatch.grab().toImage().pixelColor(onRing);
    EXPECT_NEAR(after.red(), ring.red(), 12);
    EXPECT_NEAR(after.green(), ring.green(), 12);
    EXPECT_NEAR(after.blue(), ring.blue(), 12);
    // Inside, the swatch's own colour.
    EXPECT_EQ(swatch.grab().toImage().pixelColor(8, swatch.height() / 2), QColor(0xf4, 0xec, 0xd8));
}
