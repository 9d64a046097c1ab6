/*
 * Talks to the X server over the connection Qt already holds, to learn whether a compositing
 * manager is running and to set a window's background to the pixel value that stands for a colour
 * in that window's visual. Both public functions look at the platform name first and use xcb only
 * where Qt was built with it. Nothing is cached: each query asks the server afresh and waits for
 * the reply. Replies are malloc'ed by xcb, so the code copies out what it needs and frees them at
 * once.
 */
#include "platform/WindowCompositing.h"

#include <QByteArray>
#include <QColor>
#include <QGuiApplication>
#include <QWidget>

#if QT_CONFIG(xcb)
#include <xcb/xcb.h>

#include <bit>
#include <cstdlib>
#include <optional>
#endif

namespace wf {

namespace {

#if QT_CONFIG(xcb)
// The screen number of the display name (":0.1" is screen 1); the
// selection is per screen.
int x11ScreenNumber()
{
    // The dot is searched for only after the last colon, because a host name may hold dots too:
    // "a.b:0.1" gives screen 1 and "a.b:0" gives screen 0.
    const QByteArray display = qgetenv("DISPLAY");
    const int colon = display.lastIndexOf(':');
    const int dot = display.indexOf('.', colon < 0 ? 0 : colon);
    if (dot < 0)
        return 0;
    bool ok = false;
    const int screen = display.mid(dot + 1).toInt(&ok);
    // Text after the dot that is not a number, or a negative one, counts as screen 0.
    return ok && screen >= 0 ? screen : 0;
}

bool x11SelectionHasOwner(xcb_connection_t* connection)
{
    const QByteArray name = "_NET_WM_CM_S" + QByteArray::number(x11ScreenNumber());
    // only_if_exists: an atom nobody ever made has no owner either.
    xcb_intern_atom_reply_t* atom = xcb_intern_atom_reply(
        connection, xcb_intern_atom(connection, 1, uint16_t(name.size()), name.constData()), nullptr);
    if (!atom)
        return false;
    const xcb_atom_t selection = atom->atom;
    std::free(atom);
    if (selection == XCB_ATOM_NONE)
        return false;
    xcb_get_selection_owner_reply_t* owner =
        xcb_get_selection_owner_reply(connection, xcb_get_selection_owner(connection, selection), nullptr);
    if (!owner)
        return false;
    const bool owned = owner->owner != XCB_NONE;
    std::free(owner);
    return owned;
}

// A colour as a pixel of a true-colour visual: each channel scaled into its
// mask. nullopt for a visual of another class (a palette to allocate from).
std::optional<uint32_t> x11PixelOf(xcb_connection_t* connection, xcb_visualid_t visual, const QColor& colour)
{
    // The window's attributes name the visual only by its id. Its masks and depth stand in the
    // setup data xcb received on connecting, so this walk over screens, depths and visuals costs
    // no round trip.
    for (xcb_screen_iterator_t screens = xcb_setup_roots_iterator(xcb_get_setup(connection)); screens.rem;
         xcb_screen_next(&screens)) {
        for (xcb_depth_iterator_t depths = xcb_screen_allowed_depths_iterator(screens.data); depths.rem;
             xcb_depth_next(&depths)) {
            for (xcb_visualtype_iterator_t visuals = xcb_depth_visuals_iterator(depths.data); visuals.rem;
                 xcb_visualtype_next(&visuals)) {
                const xcb_visualtype_t* v = visuals.data;
                if (v->visual_id != visual)
                    continue;
                if (v->_class != XCB_VISUAL_CLASS_TRUE_COLOR && v->_class != XCB_VISUAL_CLASS_DIRECT_COLOR)
                    return std::nullopt;
                const auto channel = [](uint32_t mask, int value) -> uint32_t {
                    // A zero mask has 32 trailing zeros, and shifting a 32-bit value by 32 is
                    // undefined.
                    if (!mask)
                        return 0;
                    const int shift = std::countr_zero(mask);
                    const uint32_t top = mask >> shift;
                    // Adding 127 before the division rounds to the nearest step. With mask 0xF800,
                    // shift is 11 and top is 31, so value 128 becomes (3968 + 127) / 255 = 16, and
                    // 16 << 11 is 0x8000.
                    return (uint32_t((qint64(value) * top + 127) / 255) << shift) & mask;
                };
                uint32_t pixel = channel(v->red_mask, colour.red()) | channel(v->green_mask, colour.green())
                    | channel(v->blue_mask, colour.blue());
                // A depth-32 visual keeps alpha in the bits no channel uses.
                if (depths.data->depth == 32)
                    pixel |= ~(v->red_mask | v->green_mask | v->blue_mask);
                return pixel;
            }
        }
    }
    return std::nullopt;
}
#endif

} // namespace

void setNativeWindowBackground(QWidget* window, const QColor& colour)
{
    if (!window || !window->isWindow() || !colour.isValid())
        return;
    if (QGuiApplication::platformName() != QLatin1String("xcb"))
        return;
#if QT_CONFIG(xcb)
    auto* x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    xcb_connection_t* connection = x11 ? x11->connection() : nullptr;
    if (!connection)
        return;
    // winId() creates the native window if there is none yet, so the server has something to set
    // the attribute on.
    const auto id = xcb_window_t(window->winId());
    xcb_get_window_attributes_reply_t* attributes =
        xcb_get_window_attributes_reply(connection, xcb_get_window_attributes(connection, id), nullptr);
    if (!attributes)
        return;
    const xcb_visualid_t visual = attributes->visual;
    std::free(attributes);
    const std::optional<uint32_t> pixel = x11PixelOf(connection, visual, colour);
    if (!pixel)
        return;
    const uint32_t values[] = {*pixel};
    xcb_change_window_attributes(connection, id, XCB_CW_BACK_PIXEL, values);
    // xcb only queues the change; the flush sends it now instead of with some later request.
    xcb_flush(connection);
#else
    Q_UNUSED(colour);
#endif
}

bool windowSystemComposites()
{
    const QString platform = QGuiApplication::platformName();
    if (platform == QLatin1String("xcb")) {
#if QT_CONFIG(xcb)
        if (auto* x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr) {
            if (xcb_connection_t* connection = x11->connection())
                return x11SelectionHasOwner(connection);
        }
#endif
        // No way to ask: assume the plain case, which still looks right
        // with a compositor.
        return false;
    }
    return true;
}

} // namespace wf
