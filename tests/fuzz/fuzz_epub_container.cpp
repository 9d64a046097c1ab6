// Any bytes as an EPUB book: open it and walk everything the readers walk
// (metadata, covers, spine with every item read, contents and guide). The
// container must neither crash nor read out of bounds nor run out of memory.
#include <QByteArray>
#include <QString>

#include <cstddef>
#include <cstdint>

#include "formats/epub/EpubContainer.h"
#include "support/FuzzInput.h"

using namespace wfepub;

namespace {

wftest::FuzzInputFile& book()
{
    static wftest::FuzzInputFile file("fuzz_epub");
    return file;
}

QString bookPath()
{
    return book().path();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (!book().write(data, size))
        return 0;
    EpubHandle epub = epub_open(bookPath(), 0);
    if (!epub)
        return 0;
    for (int kind = MetaIdentifier; kind <= MetaEntries; ++kind)
        (void)epub_get_metadata(epub.get(), kind);
    const QString cover = epub_get_manifest_href_by_id(epub.get(), QStringLiteral("cover"));
    (void)epub_get_data(epub.get(), cover);
    bool tooLarge = false;
    (void)epub_get_data(epub.get(), cover, 4096, &tooLarge);
    (void)epub_get_data(epub.get(), epub_get_guidecover_url(epub.get()));
    (void)epub_get_data(epub.get(), epub_get_firstpage_url(epub.get()));

    for (int kind : {SpineAll, SpineLinear, SpineNonLinear}) {
        EIteratorHandle it = epub_get_iterator(epub.get(), kind, 0);
        int guard = 0;
        do {
            if (epub_it_get_curr(it.get()))
                (void)epub_get_data(epub.get(), epub_it_get_curr_url(it.get()));
            (void)epub_it_get_curr_type(it.get());
        } while (epub_it_get_next(it.get()) && ++guard < 10000);
        // Past the end stays harmless.
        (void)epub_it_get_curr(it.get());
        (void)epub_it_get_next(it.get());
        epub_free_iterator(it);
    }
    for (int kind : {TocNavMap, TocGuide}) {
        TIteratorHandle it = epub_get_titerator(epub.get(), kind, 0);
        while (epub_tit_curr_valid(it.get())) {
            (void)epub_tit_get_curr_depth(it.get());
            (void)epub_tit_get_curr_label(it.get());
            const QString link = epub_tit_get_curr_link(it.get());
            if (!link.isEmpty())
                (void)epub_get_data(epub.get(), link.section(QLatin1Char('#'), 0, 0));
            if (!epub_tit_next(it.get()))
                break;
        }
        epub_free_titerator(it);
    }
    epub_close(epub);
    return 0;
}
