#include "platform/WebViewRendering.h"

#include <QDir>
#include <QFileInfo>
#include <QLibraryInfo>
#include <QOffscreenSurface>
#include <QOpenGLContext>
#include <QOpenGLFunctions>
#include <QQuickWindow>
#include <QVersionNumber>

#include <utility>

namespace wf {

bool isSoftwareGLRenderer(const QByteArray& renderer)
{
    const QByteArray name = renderer.toLower();
    // Mesa's (llvmpipe, softpipe, the old swrast, "Software Rasterizer"),
    // Windows' under WSL, and Chromium's own.
    for (const char* software :
         {"llvmpipe", "softpipe", "swrast", "software rasterizer", "basic render driver", "swiftshader"}) {
        if (name.contains(software))
            return true;
    }
    return false;
}

namespace {

// Set by prepareWebViewRenderer() for the start alone.
bool g_glLeftOut = false;

bool userChoseRenderer()
{
    return !qEnvironmentVariableIsEmpty("QT_QUICK_BACKEND") || !qEnvironmentVariableIsEmpty("QSG_RHI_BACKEND");
}

} // namespace

bool hasGraphicsDevice(const QString& devRoot)
{
    const QDir dri(devRoot + QStringLiteral("/dri"));
    if (!dri.entryList({QStringLiteral("card*"), QStringLiteral("renderD*")}, QDir::System | QDir::Files).isEmpty())
        return true;
    return QFileInfo::exists(devRoot + QStringLiteral("/nvidiactl"));
}

void prepareWebViewRenderer(const QString& devRoot)
{
    if (userChoseRenderer() || qEnvironmentVariableIsSet("QT_XCB_GL_INTEGRATION"))
        return;
    // The web engine of Qt 6.4 then draws its pages in software, as asked;
    // later ones are left to find OpenGL as they do.
    if (QLibraryInfo::version() >= QVersionNumber(6, 5))
        return;
    // X11 only (the platform Qt will pick: one asked for, or X11 with a
    // display and no Wayland one).
    const QByteArray platform = qgetenv("QT_QPA_PLATFORM");
    const bool x11 = platform.isEmpty() ? !qEnvironmentVariableIsEmpty("DISPLAY")
                                              && qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY")
                                        : platform.startsWith("xcb");
    if (!x11 || hasGraphicsDevice(devRoot))
        return;
    qputenv("QT_XCB_GL_INTEGRATION", "none");
    g_glLeftOut = true;
    QQuickWindow::setGraphicsApi(QSGRendererInterface::Software);
}

void chooseWebViewRenderer()
{
    if (std::exchange(g_glLeftOut, false)) {
        qunsetenv("QT_XCB_GL_INTEGRATION");
        return;
    }
    if (userChoseRenderer())
        return;
    if (isSoftwareGLRenderer(sharedGLRenderer()))
        QQuickWindow::setGraphicsApi(QSGRendererInterface::Software);
}

QByteArray sharedGLRenderer()
{
    // The context the application made for its web views to share (the
    // costly part of asking, loading the driver, is already done).
    QOpenGLContext* shared = QOpenGLContext::globalShareContext();
    if (!shared || !shared->isValid())
        return {};
    QOffscreenSurface surface;
    surface.setFormat(shared->format());
    surface.create();
    if (!surface.isValid() || !shared->makeCurrent(&surface))
        return {};
    const auto* name = reinterpret_cast<const char*>(shared->functions()->glGetString(GL_RENDERER));
    const QByteArray renderer = name ? QByteArray(name) : QByteArray();
    shared->doneCurrent();
    return renderer;
}

} // namespace wf
