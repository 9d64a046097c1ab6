// Any bytes as a comic archive: list its entries and pages and read every
// page, in order, backwards and again, as the views and the content scheme
// do. The archive layer must neither crash nor read out of bounds nor hold
// more than its entry cap, whatever the entries declare.
#include <QString>

#include <cstddef>
#include <cstdint>

#include "formats/comic/CBZFileInfo.h"
#include "formats/comic/ComicArchive.h"
#include "support/FuzzInput.h"

using namespace wf;

namespace {

wftest::FuzzInputFile& archiveFile()
{
    static wftest::FuzzInputFile file("fuzz_comic");
    return file;
}

// Small, so that an inflating entry ends quickly.
constexpr qint64 kCap = qint64(4) << 20;

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (!archiveFile().write(data, size))
        return 0;
    const QString path = archiveFile().path();
    if (std::unique_ptr<ComicArchive> archive = ComicArchive::open(path, kCap)) {
        const QList<ComicArchive::Entry> entries = archive->entries();
        for (const ComicArchive::Entry& e : entries) {
            std::optional<QByteArray> bytes = archive->contentsOfEntry(e.index);
            if (bytes && bytes->size() > kCap)
                __builtin_trap();
        }
        for (qsizetype i = entries.size() - 1; i >= 0; --i)
            (void)archive->contentsOfEntry(entries.at(i).index);
        (void)archive->contentsOfEntry(-1);
        (void)archive->contentsOfEntry(int(entries.size()) + 1);
    }
    if (std::unique_ptr<CBZFileInfo> info = CBZFileInfo::initWithFile(path, kCap)) {
        for (quint64 i = 0; i < info->pageCount(); ++i) {
            (void)info->pageLabelAtIndex(i);
            (void)info->pageDataAtIndex(i);
        }
        (void)info->pageDataAtIndex(info->pageCount());
    }
    return 0;
}
