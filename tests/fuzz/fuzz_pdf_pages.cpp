// Any bytes as a PDF whose pages 1, 2 and 4 are exported as a PDF of their
// own, with the outline that leads to them: a hostile file fails, it never
// takes the program down, loops in its outline or leaves half a file.
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <cstddef>
#include <cstdint>

#include "platform/PdfPages.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static QTemporaryDir dir;
    const QString out = dir.filePath(QStringLiteral("pages.pdf"));
    const QByteArray source(reinterpret_cast<const char*>(data), qsizetype(size));
    wf::Error error;
    if (!wf::PdfPages::writePagesFromData(source, {0, 1, 3}, out, &error) && error.code != 512)
        __builtin_trap();  // every failure is reported as one
    // Nothing but the written file (or nothing) is left in the folder.
    if (QDir(dir.path()).entryList(QDir::Files).size() > 1)
        __builtin_trap();
    QFile::remove(out);
    return 0;
}
