// Any bytes as an EPUB book, read the way a book document reads it: opened,
// its page built (covers, sections, style sheets, fixed pages) and its
// contents outline made. Neither may crash, read out of bounds or run out of
// memory, whatever the markup and style text of the book.
#include <QByteArray>
#include <QString>
#include <QUrl>

#include <cstddef>
#include <cstdint>

#include "formats/COutline.h"
#include "formats/epub/EPUBDocument.h"
#include "support/FuzzInput.h"

using namespace wf;

namespace {

wftest::FuzzInputFile& book()
{
    static wftest::FuzzInputFile file("fuzz_epub_book");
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
    const QUrl url = QUrl::fromLocalFile(bookPath());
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
