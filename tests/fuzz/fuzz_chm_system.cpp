// Any bytes as the system objects of a CHM file: the input is cut into
// "/#WINDOWS", "/#STRINGS" and "/#SYSTEM" (two 16-bit little-endian lengths
// lead, the rest is "/#SYSTEM") and read as the book and the quick look read
// them, with and without a custom encoding. Nothing may be read outside the
// objects, whatever counts, offsets and lengths they state.
#include <QByteArray>
#include <QHash>
#include <QString>

#include <cstddef>
#include <cstdint>

#include "formats/chm/CHMFileInfo.h"
#include "formats/chm/CHMQuickLook.h"

namespace {

class FuzzSource : public wf::CHMObjectSource {
public:
    QHash<QString, QByteArray> objects;
    bool exists(const QString& path) const override { return objects.contains(path); }
    std::optional<QByteArray> read(const QString& path) const override
    {
        const auto found = objects.constFind(path);
        if (found == objects.cend() || found->isEmpty())
            return std::nullopt;
        // A copy of its own, so that ASan sees every read past its end.
        return QByteArray(found->constData(), found->size());
    }
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 4)
        return 0;
    const size_t windowsSize = std::min<size_t>(size - 4, data[0] | data[1] << 8);
    const size_t stringsSize = std::min<size_t>(size - 4 - windowsSize, data[2] | data[3] << 8);
    const char* bytes = reinterpret_cast<const char*>(data) + 4;
    for (const QString& custom : {QString(), QStringLiteral("windows-1251")}) {
        auto source = std::make_unique<FuzzSource>();
        source->objects.insert(QStringLiteral("/#WINDOWS"), QByteArray(bytes, qsizetype(windowsSize)));
        source->objects.insert(QStringLiteral("/#STRINGS"), QByteArray(bytes + windowsSize, qsizetype(stringsSize)));
        source->objects.insert(QStringLiteral("/#SYSTEM"), QByteArray(bytes + windowsSize + stringsSize,
                                                                     qsizetype(size - 4 - windowsSize - stringsSize)));
        source->objects.insert(QStringLiteral("/index.htm"), QByteArray("<html></html>"));
        wf::CHMSystemInfo quick;
        wf::chmReadSystemInfo(*source, quick);
        wf::CHMFileInfo info(std::move(source));
        wf::chmLoadFileInfo(info, custom);
    }
    return 0;
}
