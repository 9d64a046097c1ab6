// An EPUB's merged page served as the program serves it to its web view,
// in a process of its own started cold: the book opened as the reader
// opens it (its container and cover read, its size checked), its merged
// page built, and the page served as the content scheme serves it (UTF-8,
// checked as XML where it goes out as XHTML), written whole to standard
// output. It calls what the book document and the content scheme call,
// and is built of those sources alone, so that it loads no more than they
// need. bench_epub_container times it, a process started for each run,
// against `unzip -p` of the same book.
//
//   epub_merged_page BOOK > page
//   epub_merged_page --start   (only starts, for the cost of the process alone)
#include <QCoreApplication>

#include <unistd.h>

#include <cerrno>
#include <cstdio>

#include "formats/WellFormedXHTML.h"
#include "formats/epub/EPUBBookHTML.h"
#include "formats/epub/EPUBFileInfo.h"
#include "platform/LargeBuffers.h"

int main(int argc, char** argv)
{
    wf::LargeBuffers::keepFreedMemoryForReuse();
    QCoreApplication app(argc, argv);
    if (argc != 2) {
        std::fprintf(stderr, "usage: epub_merged_page BOOK\n");
        return 2;
    }
    if (qstrcmp(argv[1], "--start") == 0)
        return 0;
    const QString path = QString::fromLocal8Bit(argv[1]);
    // As the book document opens the book and reads its content.
    std::unique_ptr<wf::EPUBFileInfo> info = wf::EPUBFileInfo::initWithFile(path);
    if (!info) {
        std::fprintf(stderr, "epub_merged_page: %s is no EPUB book\n", argv[1]);
        return 1;
    }
    wf::epubLoadCoverInfo(*info);
    if (!wf::epubSizeRefusal(info->epubHandle(), wf::epubSizeBounds()).isNull()) {
        std::fprintf(stderr, "epub_merged_page: %s is refused as too large\n", argv[1]);
        return 1;
    }
    // The page is built as UTF-8, and served as it was built.
    const QByteArray data = wf::epubCreateBookHTML(*info, true);
    if (data.isNull()) {
        std::fprintf(stderr, "epub_merged_page: cannot build the page of %s\n", argv[1]);
        return 1;
    }
    // As the content scheme serves it.
    if (info->bookhtml.endsWith(QLatin1String(".xhtml")) && !wf::WellFormedXHTML::isWellFormed(data))
        std::fprintf(stderr, "epub_merged_page: the page goes out as HTML\n");
    const char* at = data.constData();
    for (qsizetype left = data.size(); left > 0;) {
        const ssize_t n = ::write(STDOUT_FILENO, at, size_t(left));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return 1;
        at += n;
        left -= n;
    }
    return 0;
}
