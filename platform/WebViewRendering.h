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
#include <QString>

namespace wf {

// Whether an OpenGL renderer's name (GL_RENDERER) is one that draws in
// software.
bool isSoftwareGLRenderer(const QByteArray& renderer);

// GL_RENDERER of the OpenGL the application shares with its web views;
// empty without one. Interface thread, once the application object exists.
QByteArray sharedGLRenderer();

// Whether the machine has a device OpenGL could draw on: a node of the
// kernel's graphics drivers (devRoot/dri/card*, renderD*) or NVIDIA's own
// (devRoot/nvidiactl).
bool hasGraphicsDevice(const QString& devRoot = QStringLiteral("/dev"));

// Before the application object exists. On X11 without any graphics device,
// OpenGL could only be drawn in software: the web views then take Qt
// Quick's software renderer at once, and Qt loads no OpenGL at all (making
// the context that web views would share costs a fifth of a second or more
// of every start, most of it Mesa probing the processor core by core). A
// renderer or OpenGL the user chose (QT_QUICK_BACKEND, QSG_RHI_BACKEND,
// QT_XCB_GL_INTEGRATION) is kept. (devRoot: the devices' folder, for tests.)
void prepareWebViewRenderer(const QString& devRoot = QStringLiteral("/dev"));

// Once the application object exists, before the first web page is made:
// chooses Qt Quick's software renderer when the OpenGL the application
// shares with its web views draws in software (a renderer the user chose is
// kept). After prepareWebViewRenderer() it only lets the programs started
// from here load OpenGL as they would.
void chooseWebViewRenderer();

} // namespace wf
