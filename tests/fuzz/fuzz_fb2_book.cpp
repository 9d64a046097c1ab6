// Any bytes as an FB2 file, read the ways the program reads one: the book
// page with its contents and images, the quick pass (metadata, cover) and
// the contents labels. None may crash, read out of bounds, hang or run out
// of memory; and whatever the book holds, no markup of its own reaches the
// page: its text is escaped, so "<script" and a script address can't appear.
#include <QByteArray>
#include <QString>
#include <QStringList>

#include <cstddef>
#include <cstdint>

#include "formats/DocOutline.h"
#include "formats/fb2/FB2FileInfo.h"
#include "formats/fb2/FB2Reader.h"

using namespace wf;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QByteArray raw(reinterpret_cast<const char*>(data), qsizetype(size));

    FB2FileInfo info(fb2OpenData(raw));
    FB2Handle* handle = info.fb2Handle();
    const QString page = fb2CreateBookHTML(info, fb2FileBytes(handle), (size & 1) != 0);
    if (!page.isNull()) {
        if (page.contains(QLatin1String("<script"), Qt::CaseInsensitive)
            || page.contains(QLatin1String("href=\"javascript"), Qt::CaseInsensitive)
            || !page.endsWith(QLatin1String("</div></body></html>")))
            __builtin_trap();
    }
    QStringList ids;
    {
        std::lock_guard lock(handle->binaryLock);
        ids = handle->binaries.keys();
    }
    for (const QString& id : ids)
        fb2BinaryForId(handle, id);

    FB2HandlePtr quick = fb2OpenData(raw);
    fb2ReadMetadata(quick.get());
    fb2CoverData(quick.get());
    QStringList labels;
    fb2BuildTOC(quick.get(), labels);
    return 0;
}
