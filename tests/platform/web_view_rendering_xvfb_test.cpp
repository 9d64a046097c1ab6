// How the web views draw, on a real X server. The X server the tests run on
// has no graphics card: its OpenGL is Mesa's, drawn in software, as on a
// virtual machine or a remote desktop. There the web views must take Qt
// Quick's software renderer (the whole reading window went through software
// OpenGL every frame); a renderer the user chose is kept. Names of other
// drivers, which the tests cannot load, are told apart in the table. Before
// the application starts, a machine without any graphics device leaves
// OpenGL out altogether; folders of made-up devices stand for machines.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QLibraryInfo>
#include <QQuickWindow>
#include <QTemporaryDir>
#include <QVersionNumber>

#include "platform/WebViewRendering.h"

namespace {

// The choice is global: it is put back for the tests that follow.
class ChosenRenderer {
public:
    ~ChosenRenderer() { QQuickWindow::setSceneGraphBackend(m_before); }

private:
    QString m_before = QQuickWindow::sceneGraphBackend();
};

// An environment variable set for a test and put back after it.
class ScopedVariable {
public:
    ScopedVariable(const char* name, const char* value) : m_name(name), m_had(qEnvironmentVariableIsSet(name))
    {
        m_before = qgetenv(name);
        if (value)
            qputenv(name, value);
        else
            qunsetenv(name);
    }
    ~ScopedVariable()
    {
        if (m_had)
            qputenv(m_name, m_before);
        else
            qunsetenv(m_name);
    }

private:
    const char* m_name;
    bool m_had;
    QByteArray m_before;
};

// A folder of devices holding the given files.
QString devices(QTemporaryDir& root, const QStringList& files)
{
    for (const QString& file : files) {
        const QString path = root.filePath(file);
        QDir().mkpath(QFileInfo(path).path());
        QFile f(path);
        f.open(QIODevice::WriteOnly);
    }
    return root.path();
}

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
    const QByteArray renderer = wf::sharedGLRenderer();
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

TEST(WebViewRendering, WithoutAGraphicsDeviceOpenGLIsLeftOutOfTheStartOnly)
{
    struct Case {
        QStringList files;
        bool device;
    } cases[] = {
        {{}, false},
        {{"dri/by-path/readme", "null", "nvidia-modeset-not"}, false},
        {{"dri/card0"}, true},
        {{"dri/renderD128"}, true},
        {{"nvidiactl"}, true},
    };
    for (const Case& c : cases) {
        QTemporaryDir root;
        EXPECT_EQ(wf::hasGraphicsDevice(devices(root, c.files)), c.device) << c.files.join(' ').toStdString();
    }

    if (QLibraryInfo::version() >= QVersionNumber(6, 5))
        GTEST_SKIP() << "OpenGL is left out only with the web engine of Qt 6.4";
    ChosenRenderer putBack;
    ScopedVariable quick("QT_QUICK_BACKEND", nullptr), rhi("QSG_RHI_BACKEND", nullptr);
    ScopedVariable gl("QT_XCB_GL_INTEGRATION", nullptr), platform("QT_QPA_PLATFORM", "xcb");
    QTemporaryDir none, card;
    const QString bare = devices(none, {}), withCard = devices(card, {"dri/card0"});

    // A graphics device, another platform, or OpenGL the user chose: as before.
    QQuickWindow::setSceneGraphBackend(QString());
    wf::prepareWebViewRenderer(withCard);
    EXPECT_FALSE(qEnvironmentVariableIsSet("QT_XCB_GL_INTEGRATION"));
    {
        ScopedVariable offscreen("QT_QPA_PLATFORM", "offscreen");
        wf::prepareWebViewRenderer(bare);
        EXPECT_FALSE(qEnvironmentVariableIsSet("QT_XCB_GL_INTEGRATION"));
    }
    {
        ScopedVariable glx("QT_XCB_GL_INTEGRATION", "xcb_glx");
        wf::prepareWebViewRenderer(bare);
        EXPECT_EQ(qgetenv("QT_XCB_GL_INTEGRATION"), QByteArray("xcb_glx"));
    }
    EXPECT_EQ(QQuickWindow::sceneGraphBackend(), QString());

    // None: no OpenGL while the application starts, software web views;
    // once it has started, the programs it starts find OpenGL as ever.
    wf::prepareWebViewRenderer(bare);
    EXPECT_EQ(qgetenv("QT_XCB_GL_INTEGRATION"), QByteArray("none"));
    EXPECT_EQ(QQuickWindow::sceneGraphBackend(), QStringLiteral("software"));
    wf::chooseWebViewRenderer();
    EXPECT_FALSE(qEnvironmentVariableIsSet("QT_XCB_GL_INTEGRATION"));
    EXPECT_EQ(QQuickWindow::sceneGraphBackend(), QStringLiteral("software"));
}
