#pragma once
// How the reading view's web pages reach the screen. A web view is a Qt
// Quick item, which by default draws through OpenGL; with it in a window,
// the whole window is then put on screen through OpenGL too, every frame.
// Where OpenGL itself is drawn in software (no graphics card: a virtual
// machine, a remote desktop, a driver missing), that costs tens of
// milliseconds a frame on the interface thread, and about a third of a
// second before a reopened book's first page. Qt Quick's own software
// renderer draws such a window straight into its buffer instead. With a
// graphics card nothing changes.

#include <QByteArray>

namespace wf {

// Whether an OpenGL renderer's name (GL_RENDERER) is one that draws in
// software.
bool isSoftwareGLRenderer(const QByteArray& renderer);

// Chooses Qt Quick's software renderer for the web views when the OpenGL
// that the application shares with them draws in software. A renderer the
// user chose (QT_QUICK_BACKEND, QSG_RHI_BACKEND) is kept. Call it once the
// application object exists and before the first web page is made.
void chooseWebViewRenderer();

} // namespace wf
