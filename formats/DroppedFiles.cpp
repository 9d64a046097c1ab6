#include "formats/DroppedFiles.h"

#include <QDir>
#include <QFileInfo>
#include <QMimeData>
#include <QUrl>

#include "formats/BookFormats.h"

namespace wf::DroppedFiles {

namespace {

// The path of a file URL of this machine; null for anything else. Qt gives
// a file URL with a host the form of a network share ("//server/path"),
// which on this system would be read as the local "/server/path".
QString localPathOf(const QUrl& url)
{
    if (!url.isValid() || !url.isLocalFile())
        return {};
    const QString host = url.host();
    if (!host.isEmpty() && host.compare(QLatin1String("localhost"), Qt::CaseInsensitive) != 0)
        return {};
    QUrl local = url;
    local.setHost(QString());
    // Dot segments and doubled slashes as a URL means them ("file:////a"
    // and "file:///a/./b" name "/a" and "/a/b").
    const QString path = QDir::cleanPath(local.toLocalFile());
    if (!path.startsWith(u'/') || path.contains(QChar(0)))
        return {};
    return path;
}

} // namespace

QStringList localPaths(const QMimeData* data)
{
    QStringList paths;
    if (!data || !data->hasUrls())
        return paths;
    const QList<QUrl> urls = data->urls();
    for (const QUrl& url : urls) {
        const QString path = localPathOf(url);
        if (!path.isEmpty())
            paths.append(path);
    }
    return paths;
}

QStringList bookFiles(const QMimeData* data)
{
    QStringList files;
    for (const QString& path : localPaths(data)) {
        const QFileInfo info(path);
        if (info.isFile() && BookFormats::formatForExtension(info.suffix()))
            files.append(info.absoluteFilePath());
    }
    return files;
}

} // namespace wf::DroppedFiles
