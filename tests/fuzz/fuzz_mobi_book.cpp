// Any bytes as a MOBI book: open it and ask for everything the rest of the
// program asks for (text, raw text, metadata, images, cover). The reader must
// neither crash nor read outside the file nor allocate beyond its caps.
#include <QByteArray>
#include <QString>

#include <cstddef>
#include <cstdint>

#include "formats/mobi/MobiReader.h"
#include "support/FuzzInput.h"

using namespace wf;

namespace {

wftest::FuzzInputFile& book()
{
    static wftest::FuzzInputFile file("fuzz_mobi");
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
    MobiHandlePtr handle = mobiOpenHandle(bookPath());
    if (!handle)
        return 0;
    uint8_t index = 0;
    mobiTextEncoding(handle.get(), &index);
    mobiCompressionType(handle.get());
    mobiMetadata(handle.get());
    const QString text = mobiBookText(handle.get());
    if (text.isNull())
        __builtin_trap();  // an opened book always has a text
    mobiRawText(handle.get());
    mobiFreeRawText(handle.get());
    for (qint64 n = 0; n < 4; ++n)
        mobiImageRecord(handle.get(), n);
    mobiCoverImage(handle.get());
    return 0;
}
