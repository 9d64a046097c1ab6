#include "platform/WebViewRendering.h"

#include <QOffscreenSurface>
#include <QOpenGLContext>
#include <QOpenGLFunctions>
#include <QQuickWindow>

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

void chooseWebViewRenderer()
{
    if (!qEnvironmentVariableIsEmpty("QT_QUICK_BACKEND") || !qEnvironmentVariableIsEmpty("QSG_RHI_BACKEND"))
        return;
    // The context the application made for its web views to share (the
    // costly part of asking, loading the driver, is already done).
    QOpenGLContext* shared = QOpenGLContext::globalShareContext();
    if (!shared || !shared->isValid())
        return;
    QOffscreenSurface surface;
    surface.setFormat(shared->format());
    surface.create();
    if (!surface.isValid() || !shared->makeCurrent(&surface))
        return;
    const auto* renderer = reinterpret_cast<const char*>(shared->functions()->glGetString(GL_RENDERER));
    const bool software = renderer && isSoftwareGLRenderer(QByteArray(renderer));
    shared->doneCurrent();
    if (software)
        QQuickWindow::setGraphicsApi(QSGRendererInterface::Software);
}

} // namespace wf
