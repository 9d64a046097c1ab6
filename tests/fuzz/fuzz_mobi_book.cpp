// Any bytes as a MOBI book: open it and ask for everything the rest of the
// program asks for (text, raw text, metadata, images, cover). The reader must
// neither crash nor read outside the file nor allocate beyond its caps.
#include <QByteArray>
#include <QString>

#include <sys/mman.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>

#include "formats/mobi/MobiReader.h"

using namespace wf;

namespace {

// The book lives in an anonymous memory file, opened again by its /proc path.
int bookFile()
{
    static const int fd = memfd_create("fuzz_mobi", 0);
    return fd;
}

bool writeBook(const uint8_t* data, size_t size)
{
    const int fd = bookFile();
    if (fd < 0 || ftruncate(fd, 0) != 0)
        return false;
    size_t done = 0;
    while (done < size) {
        const ssize_t n = pwrite(fd, data + done, size - done, off_t(done));
        if (n <= 0)
            return false;
        done += size_t(n);
    }
    return true;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (!writeBook(data, size))
        return 0;
    MobiHandlePtr handle = mobiOpenHandle(QStringLiteral("/proc/self/fd/%1").arg(bookFile()));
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
