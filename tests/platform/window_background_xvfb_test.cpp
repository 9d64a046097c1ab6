// A window shown before it has drawn anything, on a real X server: with its
// background given, the server fills it with that colour the moment it is
// mapped; without one it shows what lay under it (black on a bare screen),
// as the reading window did for up to a second and a half before its first
// frame. No events are processed between the showing and the look, so Qt
// has drawn nothing yet.
#include <gtest/gtest.h>

#include <QColor>
#include <QGuiApplication>
#include <QWidget>

#include <xcb/xcb.h>

#include <cstdlib>
#include <cstring>

#include "platform/WindowCompositing.h"

namespace {

xcb_connection_t* x11Connection()
{
    auto* x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    return x11 ? x11->connection() : nullptr;
}

// The server's pixel at (x, y) of the window, as 0xRRGGBB for a 24-bit
// true-colour screen; -1 when it can't be read.
qint64 serverPixel(xcb_connection_t* c, xcb_window_t window, int x, int y)
{
    xcb_get_image_reply_t* image = xcb_get_image_reply(
        c, xcb_get_image(c, XCB_IMAGE_FORMAT_Z_PIXMAP, window, int16_t(x), int16_t(y), 1, 1, ~0u), nullptr);
    if (!image)
        return -1;
    qint64 pixel = -1;
    if (xcb_get_image_data_length(image) >= 4) {
        quint32 value = 0;
        std::memcpy(&value, xcb_get_image_data(image), 4);
        pixel = value & 0xffffff;
    }
    std::free(image);
    return pixel;
}

} // namespace

TEST(NativeWindowBackground, AWindowShowsItsColourBeforeItsFirstFrame)
{
    xcb_connection_t* c = x11Connection();
    if (QGuiApplication::platformName() != QLatin1String("xcb") || !c)
        GTEST_SKIP() << "needs an X server";
    const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(c)).data;
    if (screen->root_depth != 24)
        GTEST_SKIP() << "reads pixels of a 24-bit screen";

    struct Case {
        const char* name;
        bool backgroundGiven;
    };
    for (const Case& k : {Case{"given", true}, Case{"not given", false}}) {
        SCOPED_TRACE(k.name);
        QWidget window;
        window.setWindowFlag(Qt::FramelessWindowHint);
        window.setGeometry(40, 40, 240, 160);
        const QColor colour(0x33, 0x99, 0xcc);
        if (k.backgroundGiven)
            wf::setNativeWindowBackground(&window, colour);
        window.show();
        // (The image is asked for after the map: the server answers in order.)
        const qint64 pixel = serverPixel(c, xcb_window_t(window.winId()), 120, 80);
        ASSERT_GE(pixel, 0);
        if (k.backgroundGiven)
            EXPECT_EQ(pixel, 0x3399cc);
        else
            EXPECT_NE(pixel, 0x3399cc);
        window.hide();
    }
}

TEST(NativeWindowBackground, NothingForAChildOrAnInvalidColour)
{
    // Neither makes a native window of its own nor fails.
    QWidget window;
    auto* child = new QWidget(&window);
    wf::setNativeWindowBackground(child, QColor(Qt::red));
    EXPECT_FALSE(child->testAttribute(Qt::WA_NativeWindow));
    wf::setNativeWindowBackground(&window, QColor());
    EXPECT_FALSE(window.testAttribute(Qt::WA_WState_Created));
    wf::setNativeWindowBackground(nullptr, QColor(Qt::red));
}
