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

namespace wf {

bool windowSystemComposites();

} // namespace wf
