// Any bytes as the "text/uri-list" of a drag from another program ("$ROOT"
// stands for a folder of the target's own holding a few files, so that
// inputs can name files that exist). The drop's local paths are clean
// absolute paths of this machine without a NUL; its book files are among
// them, are files on the disk and have the extension of a format we open.
#include <QByteArray>
#include <QDir>
#include <QFileInfo>
#include <QMimeData>
#include <QString>
#include <QUrl>

#include <cstddef>
#include <cstdint>

#include "formats/BookFormats.h"
#include "formats/DroppedFiles.h"
#include "support/FuzzEnvironment.h"

using namespace wf;
using wftest::FuzzEnvironment;

namespace {

const QString& root()
{
    static const QString made = [] {
        const QString r = FuzzEnvironment::instance().root() + QStringLiteral("/drop");
        QDir().mkpath(r + QStringLiteral("/folder.epub"));
        for (const char* name : {"a.epub", "b.PDF", "c d.cbz", "notes.txt", "é.mobi"})
            FuzzEnvironment::writeFile(r + u'/' + QString::fromUtf8(name), "book");
        return r;
    }();
    return made;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    QByteArray bytes(reinterpret_cast<const char*>(data), qsizetype(size));
    bytes.replace("$ROOT", root().toUtf8());
    QMimeData mime;
    mime.setData(QStringLiteral("text/uri-list"), bytes);

    const QStringList paths = DroppedFiles::localPaths(&mime);
    for (const QString& path : paths) {
        if (!path.startsWith(u'/') || path.startsWith(QLatin1String("//")) || path.contains(QChar(0))
            || QDir::cleanPath(path) != path)
            __builtin_trap();
        // Dropped again as another program writes it: the same path.
        QMimeData again;
        again.setUrls({QUrl::fromLocalFile(path)});
        if (DroppedFiles::localPaths(&again) != QStringList{path})
            __builtin_trap();
    }
    for (const QString& file : DroppedFiles::bookFiles(&mime)) {
        const QFileInfo info(file);
        if (!info.isAbsolute() || !info.isFile() || !BookFormats::formatForExtension(info.suffix()))
            __builtin_trap();
        bool named = false;
        for (const QString& path : paths)
            named = named || QFileInfo(path).absoluteFilePath() == file;
        if (!named)
            __builtin_trap();
    }
    return 0;
}
