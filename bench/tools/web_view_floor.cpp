// The least any program takes to show a page in a web view here: a bare
// application with one web view, started as Wrenfield starts (the same
// renderer choice), showing a page of text as a book's first page fills the
// view. It says "first page shown at X,Y WxH" (the view on the screen) on
// its standard error once the page has loaded and answered a script, and
// stays until it
// is ended. bench_first_open times it to the page painted, as it times the
// program, as the floor that no opening can go below.
#include <QApplication>
#include <QWebEnginePage>
#include <QWebEngineView>

#include <cstdio>

#include "platform/WebViewRendering.h"

int main(int argc, char** argv)
{
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    wf::prepareWebViewRenderer();
    QApplication app(argc, argv);
    wf::chooseWebViewRenderer();
    QWebEngineView view;
    view.resize(1000, 800);
    view.show();
    QObject::connect(view.page(), &QWebEnginePage::loadFinished, &app, [&](bool) {
        view.page()->runJavaScript(QStringLiteral("document.body.textContent"), [&](const QVariant&) {
            const QPoint at = view.mapToGlobal(QPoint(0, 0));
            std::fprintf(stderr, "first page shown at %d,%d %dx%d\n", at.x(), at.y(), view.width(), view.height());
            std::fflush(stderr);
        });
    });
    QString page = QStringLiteral("<body style=\"margin: 40px 80px\">");
    for (int i = 0; i < 30; ++i)
        page += QStringLiteral("<p>The first lines of a book, a page of them, as a book's first page fills the view.</p>");
    view.setHtml(page + QStringLiteral("</body>"));
    return app.exec();
}
