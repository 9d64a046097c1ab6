// The bubble window on a real X server: whether translucent windows are
// blended is asked of the server (a compositing manager owns the
// _NET_WM_CM_S<screen> selection), and without a compositor the bubble is
// drawn opaque in the colour it shows over a page. This test takes the
// compositor's selection itself to switch between the two.
#include <gtest/gtest.h>

#include <QApplication>
#include <QGuiApplication>
#include <QImage>
#include <QLabel>

#include <xcb/xcb.h>

#include <cstdlib>

#include "foundation/MAAttachedWindow.h"
#include "platform/WindowCompositing.h"
#include "support/TestSupport.h"

namespace {

// Stands in for a compositing manager: owns the selection while it lives.
class FakeCompositor {
public:
    FakeCompositor()
    {
        auto* x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
        m_c = x11 ? x11->connection() : nullptr;
        if (!m_c)
            return;
        const char name[] = "_NET_WM_CM_S0";
        xcb_intern_atom_reply_t* atom =
            xcb_intern_atom_reply(m_c, xcb_intern_atom(m_c, 0, sizeof(name) - 1, name), nullptr);
        if (!atom)
            return;
        m_selection = atom->atom;
        std::free(atom);
        xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(m_c)).data;
        m_window = xcb_generate_id(m_c);
        xcb_create_window(m_c, XCB_COPY_FROM_PARENT, m_window, screen->root, 0, 0, 1, 1, 0,
                          XCB_WINDOW_CLASS_INPUT_ONLY, XCB_COPY_FROM_PARENT, 0, nullptr);
    }
    ~FakeCompositor()
    {
        if (m_c && m_window)
            xcb_destroy_window(m_c, m_window);
        if (m_c)
            xcb_flush(m_c);
    }
    // Someone else (a real compositor on this display) owns it already.
    bool ownedElsewhere() const
    {
        xcb_get_selection_owner_reply_t* r =
            xcb_get_selection_owner_reply(m_c, xcb_get_selection_owner(m_c, m_selection), nullptr);
        const bool other = r && r->owner != XCB_NONE && r->owner != m_window;
        std::free(r);
        return other;
    }
    bool usable() const { return m_c && m_selection != XCB_ATOM_NONE && m_window; }
    void setRunning(bool on)
    {
        xcb_set_selection_owner(m_c, on ? m_window : XCB_NONE, m_selection, XCB_CURRENT_TIME);
        xcb_flush(m_c);
    }

private:
    xcb_connection_t* m_c = nullptr;
    xcb_atom_t m_selection = XCB_ATOM_NONE;
    xcb_window_t m_window = 0;
};

// A pixel of the bubble's ground: inside its margin, beside the view.
QColor groundPixel(MAAttachedWindow& w)
{
    const QImage image = w.grab().toImage().convertToFormat(QImage::Format_ARGB32);
    return image.pixelColor(1, image.height() / 2);
}

} // namespace

TEST(AttachedWindowX11, WithoutACompositorTheBubbleIsDrawnOpaqueAndHiddenAfterItsFade)
{
    const QString screen = QString::fromLocal8Bit(qgetenv("DISPLAY"));
    if (QGuiApplication::platformName() != QLatin1String("xcb") || screen.section(':', -1).contains('.'))
        GTEST_SKIP() << "needs screen 0 of an X server";
    FakeCompositor compositor;
    ASSERT_TRUE(compositor.usable());
    if (compositor.ownedElsewhere())
        GTEST_SKIP() << "a compositing manager runs on this display";

    // The answer follows the selection's owner.
    compositor.setRunning(false);
    EXPECT_FALSE(wf::windowSystemComposites());
    compositor.setRunning(true);
    EXPECT_TRUE(wf::windowSystemComposites());
    compositor.setRunning(false);
    EXPECT_FALSE(wf::windowSystemComposites());

    // The page-turn bubble's colours.
    const QColor translucent = QColor::fromRgbF(0.1f, 0.1f, 0.1f, 0.25f);
    const QColor overPage = MAAttachedWindow::opaqueOverPage(translucent);
    EXPECT_EQ(overPage.alpha(), 255);
    EXPECT_NEAR(overPage.red(), 198, 1);
    EXPECT_EQ(MAAttachedWindow::opaqueOverPage(Qt::black), QColor(Qt::black));

    QWidget parent;
    parent.setGeometry(100, 100, 600, 500);
    auto* label = new QLabel(QStringLiteral("turn"));
    label->setFixedSize(40, 80);
    MAAttachedWindow w(label, QPoint(300, 200), &parent, 3, 0.0);
    w.setBackgroundColor(translucent);
    w.setBorderWidth(0.0);
    w.setCornerRadius(10.0);
    w.fadeIn();
    EXPECT_FALSE(w.drawsTranslucent());
    QColor ground = groundPixel(w);
    EXPECT_EQ(ground.alpha(), 255);
    EXPECT_NEAR(ground.red(), overPage.red(), 2);
    EXPECT_NEAR(ground.blue(), overPage.blue(), 2);

    // The fade can't be seen: once over, the bubble is hidden.
    int faded = 0;
    QObject::connect(&w, &MAAttachedWindow::fadedOut, [&] { ++faded; });
    w.startFade();
    EXPECT_TRUE(wftest::waitUntil([&] { return faded == 1; }, 5000));
    EXPECT_FALSE(w.isVisible());

    // A compositor started meanwhile: the next showing is translucent as before.
    compositor.setRunning(true);
    w.fadeIn();
    EXPECT_TRUE(w.drawsTranslucent());
    ground = groundPixel(w);
    EXPECT_NEAR(ground.alpha(), translucent.alpha(), 2);
    compositor.setRunning(false);
}
