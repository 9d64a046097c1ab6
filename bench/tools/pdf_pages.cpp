// PDF pages rendered as the PDF view renders them, in a process of its own
// started cold: the book opened as the reader opens it (PDFBookOpening:
// every page's geometry and label, the label table, the outline), the pages
// asked whole of the view's render thread (its workers) at a resolution,
// and each written to standard output as a binary PPM, in page order, as
// `pdftoppm -r DPI -f FIRST -l LAST BOOK` writes them: a page as soon as it
// and those before it are made. It is built of those sources alone, so that
// it loads no more than they need (the folder libraries, batched, would
// bring the web engine and the rest of the program). bench_pdf_render times
// it, a process started for each run, against pdftoppm.
//
//   pdf_pages DPI FIRST LAST BOOK   (pages counted from 1)
#include <QCoreApplication>
#include <QEventLoop>
#include <QImage>

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <map>
#include <vector>

#include <poppler-qt6.h>

#include "pdf/PDFBookOpening.h"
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

// The page's rows turned into RGB bytes a band at a time as they are
// written, as pdftoppm writes its own bitmap's rows: no second image of the
// page is made.
bool writePPM(const QImage& page)
{
    const QImage image = page.format() == QImage::Format_RGB32 || page.format() == QImage::Format_ARGB32
                                 || page.format() == QImage::Format_ARGB32_Premultiplied
                             ? page
                             : page.convertToFormat(QImage::Format_RGB32);
    const int width = image.width();
    const QByteArray header = "P6\n" + QByteArray::number(width) + ' ' + QByteArray::number(image.height()) + "\n255\n";
    if (!writeAll(header.constData(), header.size()))
        return false;
    constexpr int kBandRows = 32;
    std::vector<unsigned char> band(size_t(width) * 3 * kBandRows);
    for (int y = 0; y < image.height(); y += kBandRows) {
        const int rows = std::min(kBandRows, image.height() - y);
        unsigned char* out = band.data();
        for (int r = 0; r < rows; ++r) {
            const auto* in = reinterpret_cast<const QRgb*>(image.constScanLine(y + r));
            for (int x = 0; x < width; ++x) {
                *out++ = uchar(qRed(in[x]));
                *out++ = uchar(qGreen(in[x]));
                *out++ = uchar(qBlue(in[x]));
            }
        }
        if (!writeAll(reinterpret_cast<const char*>(band.data()), qsizetype(out - band.data())))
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
    // As the reader opens the book (CPDFDocument::openFile).
    const wf::PDFBookOpening book = wf::PDFBookOpening::open(path);
    if (!book.poppler || dpi <= 0 || first < 1 || last < first || size_t(last) > book.pages.size()) {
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
    // Pages made ahead of the next one to write wait here.
    std::map<int, QImage> pages;
    int next = first - 1;
    bool failed = false;
    QEventLoop loop;
    QObject receiver;
    wf::PDFRenderThread thread(path, {}, &receiver, [&](const wf::PDFRenderRequest& request, const QImage& image) {
        pages[int(request.key.page)] = image;
        for (auto at = pages.find(next); !failed && at != pages.end(); at = pages.find(next)) {
            if (at->second.isNull() || !writePPM(at->second)) {
                std::fprintf(stderr, "pdf_pages: page %d was not rendered\n", next + 1);
                failed = true;
            }
            pages.erase(at);
            ++next;
        }
        if (failed || next >= last)
            loop.quit();
    });
    thread.setRequests(requests);
    loop.exec();
    return failed ? 1 : 0;
}
