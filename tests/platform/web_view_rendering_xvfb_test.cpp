// How the web views draw, on a real X server. The X server the tests run on
// has no graphics card: its OpenGL is Mesa's, drawn in software, as on a
// virtual machine or a remote desktop. There the web views must take Qt
// Quick's software renderer (the whole reading window went through software
// OpenGL every frame); a renderer the user chose is kept. Names of other
// drivers, which the tests cannot load, are told apart in the table.
#include <gtest/gtest.h>

#include <QOffscreenSurface>
#include <QOpenGLContext>
#include <QOpenGLFunctions>
#include <QQuickWindow>

#include "platform/WebViewRendering.h"

namespace {

// GL_RENDERER of the application's shared context, or empty.
QByteArray sharedRenderer()
{
    QOpenGLContext* shared = QOpenGLContext::globalShareContext();
    if (!shared || !shared->isValid())
        return {};
    QOffscreenSurface surface;
    surface.setFormat(shared->format());
    surface.create();
    if (!shared->makeCurrent(&surface))
        return {};
    const auto* name = reinterpret_cast<const char*>(shared->functions()->glGetString(GL_RENDERER));
    const QByteArray renderer = name ? QByteArray(name) : QByteArray();
    shared->doneCurrent();
    return renderer;
}

// The choice is global: it is put back for the tests that follow.
class ChosenRenderer {
public:
    ~ChosenRenderer() { QQuickWindow::setSceneGraphBackend(m_before); }

private:
    QString m_before = QQuickWindow::sceneGraphBackend();
};

} // namespace

TEST(WebViewRendering, RenderersThatDrawInSoftwareAreToldFromGraphicsCards)
{
    struct Case {
        const char* renderer;
        bool software;
    } cases[] = {
        {"llvmpipe (LLVM 15.0.6, 256 bits)", true},
        {"softpipe", true},
        {"Software Rasterizer", true},
        {"Mesa X11 swrast", true},
        {"D3D12 (Microsoft Basic Render Driver)", true},
        {"ANGLE (Google, Vulkan 1.3.0 (SwiftShader Device (Subzero)), SwiftShader driver)", true},
        {"Mesa Intel(R) UHD Graphics 620 (KBL GT2)", false},
        {"AMD Radeon RX 6600 (navi23, LLVM 15.0.6, DRM 3.49, 6.1.0-9-amd64)", false},
        {"NVIDIA GeForce GTX 1060 6GB/PCIe/SSE2", false},
        {"virgl (Intel(R) UHD Graphics 630)", false},
        {"", false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(wf::isSoftwareGLRenderer(QByteArray(c.renderer)), c.software) << c.renderer;
}

TEST(WebViewRendering, WithOpenGLDrawnInSoftwareTheWebViewsDrawWithQtQuicksOwnRenderer)
{
    const QByteArray renderer = sharedRenderer();
    ASSERT_FALSE(renderer.isEmpty()) << "no OpenGL shared with the web views";
    ASSERT_TRUE(wf::isSoftwareGLRenderer(renderer)) << "the test's X server draws OpenGL on " << renderer.constData();
    ChosenRenderer putBack;
    QQuickWindow::setSceneGraphBackend(QString());

    // A renderer the user chose stays.
    for (const char* variable : {"QT_QUICK_BACKEND", "QSG_RHI_BACKEND"}) {
        qputenv(variable, "opengl");
        wf::chooseWebViewRenderer();
        qunsetenv(variable);
        EXPECT_EQ(QQuickWindow::sceneGraphBackend(), QString()) << variable;
    }
    wf::chooseWebViewRenderer();
    EXPECT_EQ(QQuickWindow::sceneGraphBackend(), QStringLiteral("software"));
}
