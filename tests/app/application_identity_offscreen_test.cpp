// What the desktop knows the program by: the desktop entry it names, and
// the icon that every window shows, which the entry names too.
#include "app/WrenfieldApplication.h"
#include "support/TestSupport.h"

#include <QApplication>
#include <QImage>
#include <QSet>
#include <QWidget>
#include <gtest/gtest.h>

TEST(ApplicationIdentity, EveryWindowShowsTheProgramsOwnIcon)
{
    WrenfieldApplication::presentToDesktop();
    EXPECT_EQ(QGuiApplication::desktopFileName(), "wrenfield");
    EXPECT_EQ(QCoreApplication::applicationName(), "Wrenfield");
    const QIcon icon = QApplication::windowIcon();
    ASSERT_FALSE(icon.isNull());
    // A picture at every size a desktop asks for, not an empty square.
    for (const int side : {16, 32, 64, 256}) {
        SCOPED_TRACE(side);
        const QImage picture = icon.pixmap(QSize(side, side)).toImage();
        ASSERT_FALSE(picture.isNull());
        EXPECT_EQ(picture.width(), side);
        int drawn = 0;
        QSet<QRgb> colours;
        for (int y = 0; y < picture.height(); ++y)
            for (int x = 0; x < picture.width(); ++x)
                if (picture.pixelColor(x, y).alpha() > 200) {
                    ++drawn;
                    colours.insert(picture.pixel(x, y));
                }
        EXPECT_GT(drawn, side * side / 3);
        EXPECT_GE(colours.size(), 3);
    }
    // A window without an icon of its own shows the program's.
    QWidget window;
    EXPECT_EQ(window.windowIcon().pixmap(32).toImage(), icon.pixmap(32).toImage());

    // The desktop entry names the icon (installed under that name).
    const QString entry = QString::fromUtf8(wftest::readFile(QStringLiteral(WF_SOURCE_DIR "/resources/wrenfield.desktop")));
    EXPECT_TRUE(entry.split('\n').contains(QStringLiteral("Icon=wrenfield")));
}
