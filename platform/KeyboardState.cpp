/*
 * Asks the X server for the pointer's state and takes the Lock bit from its modifier mask,
 * answering false wherever a step yields nothing.
 */
#include "platform/KeyboardState.h"

#include <QGuiApplication>

#if QT_CONFIG(xcb)
#include <xcb/xcb.h>

#include <cstdlib>
#endif

namespace wf {

bool capsLockIsOn()
{
    if (QGuiApplication::platformName() != QLatin1String("xcb"))
        return false;
#if QT_CONFIG(xcb)
    auto* x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    xcb_connection_t* connection = x11 ? x11->connection() : nullptr;
    if (!connection)
        return false;
    const xcb_screen_iterator_t screens = xcb_setup_roots_iterator(xcb_get_setup(connection));
    if (!screens.rem || !screens.data)
        return false;
    // Waits for the server's answer. With no place given for an error, a failed query shows only
    // as a null reply.
    xcb_query_pointer_reply_t* pointer =
        xcb_query_pointer_reply(connection, xcb_query_pointer(connection, screens.data->root), nullptr);
    if (!pointer)
        return false;
    const bool locked = pointer->mask & XCB_MOD_MASK_LOCK;
    std::free(pointer);
    return locked;
#else
    return false;
#endif
}

} // namespace wf
