/*
 * Makes small binary plists that remember where a file or folder was and which inode it had, and
 * turns them back into a path. Making goes from an absolute path through identityOf to a map of
 * three keys; resolving reads the same keys and compares them with what stat reports now. The URL
 * functions wrap the path ones, and no state is kept between calls.
 */
#include "platform/FileBookmark.h"

#include "platform/AtomicFile.h"
#include "platform/Plist.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QVariantMap>

#include <sys/stat.h>

namespace wf {
namespace {

const QString kPath = QStringLiteral("path");
const QString kDevice = QStringLiteral("device");
const QString kInode = QStringLiteral("inode");

// A bookmark is a few hundred bytes; anything far larger is not one of ours.
constexpr qint64 kMaxBookmarkSize = 64 * 1024;

struct Identity {
    quint64 device = 0;
    quint64 inode = 0;
    bool ok = false;
};

// stat follows symbolic links, so a link has the identity of its target. When ok is false the
// zeros beside it mean nothing and must not be compared.
Identity identityOf(const QString& path)
{
    struct stat st {};
    const QByteArray native = QFile::encodeName(path);
    if (native.isEmpty() || ::stat(native.constData(), &st) != 0)
        return {};
    return {quint64(st.st_dev), quint64(st.st_ino), true};
}

QString stripTrailingSlash(QString path)
{
    while (path.size() > 1 && path.endsWith(QLatin1Char('/')))
        path.chop(1);
    return path;
}

} // namespace

QString FileBookmark::fileURLStringForPath(const QString& path)
{
    if (path.isEmpty())
        return {};
    QString p = QDir::cleanPath(QFileInfo(path).absoluteFilePath());
    if (QFileInfo(p).isDir() && !p.endsWith(QLatin1Char('/')))
        p += QLatin1Char('/');
    return QUrl::fromLocalFile(p).toString(QUrl::FullyEncoded);
}

QByteArray FileBookmark::bookmarkDataForURL(const QUrl& url)
{
    if (!url.isLocalFile())
        return {};
    return bookmarkDataForPath(url.toLocalFile());
}

QByteArray FileBookmark::bookmarkDataForPath(const QString& path)
{
    if (path.isEmpty())
        return {};
    const QString absolute = stripTrailingSlash(QDir::cleanPath(QFileInfo(path).absoluteFilePath()));
    const Identity id = identityOf(absolute);
    if (!id.ok)
        return {};
    QVariantMap map;
    map.insert(kPath, absolute);
    // Stored signed and cast back to unsigned when resolving, which keeps the bits of numbers
    // above the signed range.
    map.insert(kDevice, qint64(id.device));
    map.insert(kInode, qint64(id.inode));
    return Plist::toData(map, Plist::Format::Binary);
}

QString FileBookmark::pathByResolvingBookmarkData(const QByteArray& data)
{
    if (data.isEmpty() || data.size() > kMaxBookmarkSize)
        return {};
    const QVariantMap map = Plist::fromData(data).toMap();
    const QString path = map.value(kPath).toString();
    if (path.isEmpty() || !path.startsWith(QLatin1Char('/')))
        return {};
    const quint64 device = quint64(map.value(kDevice).toLongLong());
    const quint64 inode = quint64(map.value(kInode).toLongLong());

    const Identity atPath = identityOf(path);
    if (atPath.ok && atPath.device == device && atPath.inode == inode)
        return path;

    // Renamed within its folder: look for the same inode beside it.
    const QFileInfo info(path);
    // Searched before the recorded path is settled for: when a.pdf was renamed b.pdf and a new
    // a.pdf took its place, b.pdf is the answer.
    QDir dir = info.dir();
    if (dir.exists()) {
        const QStringList names =
            dir.entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
        for (const QString& name : names) {
            const QString candidate = dir.filePath(name);
            const Identity id = identityOf(candidate);
            // The device counts too, since inode numbers are unique only within one file system
            // and an entry here may be a mount point.
            if (id.ok && id.device == device && id.inode == inode)
                return candidate;
        }
    }
    // Replaced under the same name (a document saved through a new file).
    if (atPath.ok)
        return path;
    return {};
}

QUrl FileBookmark::URLByResolvingBookmarkData(const QByteArray& data)
{
    const QString path = pathByResolvingBookmarkData(data);
    if (path.isEmpty())
        return {};
    return QUrl(fileURLStringForPath(path));
}

bool FileBookmark::writeBookmarkFile(const QByteArray& data, const QString& path, QString* error)
{
    if (data.isEmpty()) {
        if (error)
            *error = QStringLiteral("no bookmark data");
        return false;
    }
    return writeFileAtomically(path, data, error);
}

QByteArray FileBookmark::readBookmarkFile(const QString& path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return {};
    if (f.size() > kMaxBookmarkSize)
        return {};
    return f.read(kMaxBookmarkSize);
}

} // namespace wf
