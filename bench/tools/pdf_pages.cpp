// PDF pages rendered as the PDF view renders them, in a process of its own
// started cold: the book opened as the view opens it (CPDFDocument), the
// pages asked whole of the view's render thread (its workers) at a
// resolution, and each written to standard output as a binary PPM, in page
// order, as `pdftoppm -r DPI -f FIRST -l LAST BOOK` writes them.
// bench_pdf_render times it, a process started for each run, against
// pdftoppm.
//
//   pdf_pages DPI FIRST LAST BOOK   (pages counted from 1)
#include <QCoreApplication>
#include <QEventLoop>
#include <QImage>

#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <map>

#include "pdf/CPDFDocument.h"
#include "pdf/PDFRenderThread.h"
#include "platform/LargeBuffers.h"

namespace {

bool writeAll(const char* data, qsizetype size)
{
    while (size > 0) {
        const ssize_t n = ::write(STDOUT_FILENO, data, size_t(size));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        data += n;
        size -= n;
    }
    return true;
}

bool writePPM(const QImage& page)
{
    const QImage rgb = page.convertToFormat(QImage::Format_RGB888);
    const QByteArray header = "P6\n" + QByteArray::number(rgb.width()) + ' ' + QByteArray::number(rgb.height()) + "\n255\n";
    if (!writeAll(header.constData(), header.size()))
        return false;
    const qsizetype row = qsizetype(rgb.width()) * 3;
    for (int y = 0; y < rgb.height(); ++y) {
        if (!writeAll(reinterpret_cast<const char*>(rgb.constScanLine(y)), row))
            return false;
    }
    return true;
}

} // namespace

int main(int argc, char** argv)
{
    wf::LargeBuffers::keepFreedMemoryForReuse();
    QCoreApplication app(argc, argv);
    if (argc != 5) {
        std::fprintf(stderr, "usage: pdf_pages DPI FIRST LAST BOOK\n");
        return 2;
    }
    const double dpi = QByteArray(argv[1]).toDouble();
    const int first = QByteArray(argv[2]).toInt();
    const int last = QByteArray(argv[3]).toInt();
    const QString path = QString::fromLocal8Bit(argv[4]);
    std::shared_ptr<wf::CPDFDocument> doc = wf::CPDFDocument::openFile(path);
    if (!doc || dpi <= 0 || first < 1 || last < first || quint64(last) > doc->pageCount()) {
        std::fprintf(stderr, "pdf_pages: cannot render pages %d to %d of %s\n", first, last, argv[4]);
        return 1;
    }
    QList<wf::PDFRenderRequest> requests;
    for (int page = first - 1; page < last; ++page) {
        wf::PDFRenderRequest r;
        r.key.page = page;
        r.key.scaleKey = int(dpi / 72 * 1000);
        r.dotsPerInch = dpi;
        requests.append(r);
    }
    const int wanted = int(requests.size());
    std::map<int, QImage> pages;
    QEventLoop loop;
    QObject receiver;
    wf::PDFRenderThread thread(path, {}, &receiver, [&](const wf::PDFRenderRequest& request, const QImage& image) {
        pages[request.key.page] = image;
        if (int(pages.size()) >= wanted)
            loop.quit();
    });
    thread.setRequests(requests);
    loop.exec();
    for (const auto& [page, image] : pages) {
        if (image.isNull() || !writePPM(image)) {
            std::fprintf(stderr, "pdf_pages: page %d was not rendered\n", page + 1);
            return 1;
        }
    }
    return 0;
}
