/*
 * Asks the session bus to show a file selected in its folder, and falls back to opening the folder
 * with an installed application. revealFile checks that the path exists, then uses the test hook
 * if one is set, else the bus; openFolderOf takes over when the bus is not connected or the call
 * ends in an error. If that fails too, the reason goes to failed, when the caller gave one.
 */
#include "platform/FileManager.h"

#include "platform/OpenWith.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QFileInfo>
#include <QUrl>

namespace wf::FileManager {

namespace {

// Handing out a reference to the one stored function lets setRevealerForTesting replace what
// revealFile calls.
std::function<void(const QString&)>& revealer()
{
    static std::function<void(const QString&)> r;
    return r;
}

// The folder opened by the desktop's application for folders.
void openFolderOf(const QString& path, const std::function<void(const QString&)>& failed)
{
    const QFileInfo info(path);
    // A folder is opened itself, a file through the folder holding it.
    const QString folder = info.isDir() ? info.absoluteFilePath() : info.absolutePath();
    const QString mime = QStringLiteral("inode/directory");
    std::optional<OpenWith::Application> app = OpenWith::defaultApplicationForMimeType(mime);
    if (!app) {
        const QList<OpenWith::Application> apps = OpenWith::applicationsForMimeType(mime);
        if (!apps.isEmpty())
            app = apps.first();
    }
    QString reason;
    if (!app)
        reason = QCoreApplication::translate("FileManager", "No file manager is installed to show it.");
    else if (OpenWith::openFileWithApplication(folder, *app, &reason))
        return;
    if (failed)
        failed(reason);
}

} // namespace

void revealFile(const QString& path, std::function<void(const QString& reason)> failed)
{
    if (path.isEmpty() || !QFileInfo::exists(path)) {
        if (failed)
            failed(QCoreApplication::translate("FileManager", "The file is no longer there."));
        return;
    }
    if (revealer()) {
        revealer()(path);
        return;
    }
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected()) {
        openFolderOf(path, failed);
        return;
    }
    QDBusMessage call = QDBusMessage::createMethodCall(
        QStringLiteral("org.freedesktop.FileManager1"), QStringLiteral("/org/freedesktop/FileManager1"),
        QStringLiteral("org.freedesktop.FileManager1"), QStringLiteral("ShowItems"));
    call << QStringList{QUrl::fromLocalFile(QFileInfo(path).absoluteFilePath()).toString(QUrl::FullyEncoded)}
         << QString();
    // The watcher outlives this function, so it belongs to the application object and its handler
    // holds copies of path and failed. It is deleted later because the handler runs inside its own
    // signal.
    auto* watcher = new QDBusPendingCallWatcher(bus.asyncCall(call), QCoreApplication::instance());
    QObject::connect(watcher, &QDBusPendingCallWatcher::finished, watcher,
                     [path, failed](QDBusPendingCallWatcher* w) {
        if (w->isError())
            openFolderOf(path, failed);
        w->deleteLater();
    });
}

void setRevealerForTesting(std::function<void(const QString& path)> r)
{
    revealer() = std::move(r);
}

} // namespace wf::FileManager
