// Any bytes as an EPUB book, read the way a book document reads it: opened,
// its page built (covers, sections, style sheets, fixed pages) and its
// contents outline made. Neither may crash, read out of bounds or run out of
// memory, whatever the markup and style text of the book.
#include <QByteArray>
#include <QString>
#include <QUrl>

#include <sys/mman.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>

#include "formats/COutline.h"
#include "formats/epub/EPUBDocument.h"

using namespace wf;

namespace {

// The book lives in an anonymous memory file, opened again by its /proc path.
int bookFile()
{
    static const int fd = memfd_create("fuzz_epub_book", 0);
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
    const QUrl url = QUrl::fromLocalFile(QStringLiteral("/proc/self/fd/%1").arg(bookFile()));
    std::shared_ptr<EPUBDocument> book = EPUBDocument::openBook(nullptr, url, nullptr);
    if (!book)
        return 0;
    if (book->readFileContent(QString())) {
        (void)book->getDataFromInternalFile(QStringLiteral("/") + book->getBookPath());
        (void)book->getDataFromInternalFile(QStringLiteral("_wf_allstyles.css"));
    }
    std::unique_ptr<COutline> outline = COutline::newTOCSource(QStringLiteral("Contents"), book.get());
    (void)outline;
    book->close();
    return 0;
}
