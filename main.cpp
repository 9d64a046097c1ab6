// Wrenfield: process entry. The content schemes are declared before the
// application object exists; a second start hands its files to the first.
#include "app/AppDelegate.h"
#include "app/CDocumentController.h"
#include "RealAppServices.h"
#include "app/WrenfieldApplication.h"
#include "platform/ImageFormatsAhead.h"
#include "platform/LargeBuffers.h"
#include "formats/BookFormats.h"
#include "formats/BookReadAhead.h"
#include "formats/search/SearchWorker.h"
#include "platform/QuitSignals.h"
#include "platform/SingleInstance.h"
#include "platform/WebSchemes.h"
#include "platform/WebViewRendering.h"
#include "reader/WebPageAhead.h"

#include <QDir>
#include <QFileInfo>
#include <QSessionManager>
#include <QTimer>

int main(int argc, char** argv)
{
    wf::LargeBuffers::keepFreedMemoryForReuse();
    wf::registerBookSchemes();
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    wf::prepareWebViewRenderer();
    WrenfieldApplication app(argc, argv);

    const QStringList items = wf::SingleInstance::normaliseArguments(app.arguments().mid(1), QDir::currentPath());
    wf::SingleInstance single;
    if (single.handOverOrListen(items))
        return 0;
    wf::chooseWebViewRenderer();
    wf::loadImageFormatsAhead();

    // A book shown in a web view: its fingerprint and laid-out page are
    // read, and the web engine starts and launches its page process, while
    // the library opens.
    for (const QString& item : items) {
        const std::optional<wf::BookFormat> format =
            item.startsWith(QLatin1Char('/')) ? wf::BookFormats::formatForExtension(QFileInfo(item).suffix())
                                              : std::nullopt;
        if (format && format->kind == wf::BookKind::Page) {
            WebPageAhead::start();
            // After the web engine has started its processes: a buffer
            // filled before a fork is copied on write page by page after it.
            wf::BookReadAhead::start(item);
            break;
        }
    }
    wf::installQuitSignalHandlers();
    AppDelegate::initialize();
    AppDelegate delegate(std::make_unique<RealAppServices>());
    QObject::connect(&single, &wf::SingleInstance::itemsReceived, &delegate, &AppDelegate::openItems);

    delegate.applicationWillFinishLaunching();
    for (const QString& item : items) {
        if (item.startsWith(QLatin1Char('/')))
            delegate.application_openFile(item);
        else
            delegate.handleGetURLEvent(item);
    }
    int status = 0;
    QTimer::singleShot(0, &delegate, [&] {
        delegate.applicationDidFinishLaunching();
        if (!delegate.didCompleteInitialisation()) {
            status = 1;
            QCoreApplication::exit(1);
        }
    });
    QObject::connect(&app, &QGuiApplication::commitDataRequest, &delegate, [&](QSessionManager& manager) {
        bool asked = false;
        const bool goOn = delegate.commitData([&] { return asked = manager.allowsInteraction(); });
        if (!goOn)
            manager.cancel();
        else if (asked)
            manager.release();
    });
    QObject::connect(&app, &QCoreApplication::aboutToQuit, &delegate, [&] { delegate.applicationWillTerminate(); });
    const int rc = app.exec();
    delegate.applicationWillTerminate();
    // Documents and their windows go while the application object exists.
    CDocumentController::destroyShared();
    // No search or index thread outlives main (the shut-down stopped them;
    // this also covers a launch that never opened the library).
    wf::SearchWorker::stopAllThreads();
    return status ? status : rc;
}
