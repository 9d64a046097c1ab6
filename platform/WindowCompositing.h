#pragma once
// Whether the window system blends translucent top-level windows with what
// lies under them. Without a compositing manager (a plain X11 window
// manager) the alpha of such a window is not blended: a colour drawn at a
// quarter opacity shows at full strength, near black for a dark one, and
// window opacity (fades) does nothing. Windows that rely on translucency ask
// here and draw an opaque look instead.
//
// X11: a compositing manager owns the _NET_WM_CM_S<screen> selection; it
// may start or stop while we run, so the answer is asked for again each
// time (one round trip to the X server). Wayland always composites. Other
// platforms (offscreen, minimal) show no real windows and answer yes.
// Interface thread only, after the QGuiApplication exists.

class QColor;
class QWidget;

namespace wf {

bool windowSystemComposites();

// Until a window draws its first frame the X server shows the window's own
// background, and Qt makes its windows without one: what lay under the
// window shows through, black on a bare screen. A window whose frames come
// late (the reading window draws through OpenGL, in software on a machine
// without a graphics card, and its first frame can take a second) would look
// broken meanwhile. Given its colour, the server fills the window at once
// when it is mapped. Call it before the window is first shown: the window is
// made (not shown) if it was not yet. Nothing on other platforms, and
// nothing for a window not at the top.
void setNativeWindowBackground(QWidget* window, const QColor& colour);

} // namespace wf
