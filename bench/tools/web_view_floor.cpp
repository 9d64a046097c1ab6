// The least any program takes to show a page in a web view here: a bare
// application with one web view, started as Wrenfield starts (the same web
// engine switches and renderer choice), showing a one-line page. It says
// "first page shown" on its standard error once the page has loaded and
// answered a script, then quits. bench_first_open times it beside the
// program's own reopening, as the floor that reopening cannot go below.
#include <QApplication>
#include <QWebEnginePage>
#include <QWebEngineView>

#include <cstdio>

#include "platform/WebEngineFlags.h"
#include "platform/WebViewRendering.h"

int main(int argc, char** argv)
{
    wf::applyWebEngineFlags();
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    wf::prepareWebViewRenderer();
    QApplication app(argc, argv);
    wf::chooseWebViewRenderer();
    QWebEngineView view;
    view.resize(1000, 800);
    view.show();
    QObject::connect(view.page(), &QWebEnginePage::loadFinished, &app, [&](bool) {
        view.page()->runJavaScript(QStringLiteral("document.body.textContent"), [&](const QVariant&) {
            std::fprintf(stderr, "first page shown\n");
            std::fflush(stderr);
            QApplication::quit();
        });
    });
    view.setHtml(QStringLiteral("<p>The first line of a book.</p>"));
    return app.exec();
}
