// Reading a comic page by page, as the native view shows it: every page of
// a generated 500-page CBZ and of the same pages as a solid CB7 (one LZMA2
// stream for all of them), decoded in order. What matters is that reading
// on stays flat: page 500 must not cost the 499 pages before it, which it
// would if each page were found by opening the archive again and skipping.
//
// Printed: the cost of page 500 over page 1 for each archive (the median of
// a few passes), the same page read by a fresh archive with nothing to go on
// from, and `unzip -p` of the same entry of the CBZ, measured in this run.
// The headline is the solid archive's ratio; the aim is below 2.
#include <QBuffer>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QImage>
#include <QPainter>
#include <QProcess>
#include <QTemporaryDir>

#include <archive.h>
#include <archive_entry.h>

#include <algorithm>
#include <cstdio>
#include <vector>

#include "formats/comic/CBZDocument.h"
#include "formats/comic/ComicArchive.h"

#include "BenchSupport.h"

namespace {

using wfbench::median;

constexpr int kPages = 500;
constexpr int kPasses = 5;

QByteArray pageImage(int n)
{
    // A page of panels and shading, about what a scanned page compresses to.
    QImage image(480, 720, QImage::Format_RGB32);
    QPainter p(&image);
    QLinearGradient shade(0, 0, 480, 720);
    shade.setColorAt(0, QColor::fromHsv((n * 37) % 360, 60, 240));
    shade.setColorAt(1, QColor::fromHsv((n * 37 + 120) % 360, 90, 120));
    p.fillRect(image.rect(), shade);
    quint32 seed = 0x9E3779B9u ^ quint32(n);
    for (int k = 0; k < 60; ++k) {
        seed = seed * 1664525u + 1013904223u;
        const int x = int(seed % 440), y = int((seed >> 9) % 680);
        p.fillRect(x, y, 8 + int(seed % 40), 8 + int((seed >> 5) % 40), QColor::fromRgb(seed | 0xFF000000u));
    }
    p.end();
    QByteArray jpeg;
    QBuffer buffer(&jpeg);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "JPEG", 85);
    return jpeg;
}

QString pageName(int n)
{
    return QStringLiteral("page%1.jpg").arg(n, 3, 10, QLatin1Char('0'));
}

bool writeArchive(const QString& path, bool sevenZip, const std::vector<QByteArray>& pages)
{
    archive* a = archive_write_new();
    if (sevenZip) {
        archive_write_set_format_7zip(a);
        archive_write_set_format_option(a, "7zip", "compression", "lzma2");
    } else {
        archive_write_set_format_zip(a);
        archive_write_set_format_option(a, "zip", "compression", "store");
    }
    if (archive_write_open_filename(a, QFile::encodeName(path).constData()) != ARCHIVE_OK) {
        archive_write_free(a);
        return false;
    }
    for (int n = 1; n <= int(pages.size()); ++n) {
        wfbench::addArchiveEntry(a, pageName(n).toUtf8(), pages[size_t(n - 1)]);
    }
    archive_write_close(a);
    archive_write_free(a);
    return true;
}

struct PassTimes {
    double first = 0;
    double last = 0;
    double total = 0;
};

// One pass of a fresh reader over every page in order.
bool readInOrder(const QString& path, PassTimes* times)
{
    std::shared_ptr<wf::CBZDocument> book = wf::CBZDocument::openBook(nullptr, QUrl::fromLocalFile(path), nullptr);
    if (!book || book->pageCount() != kPages)
        return false;
    QElapsedTimer all;
    all.start();
    for (quint64 i = 0; i < kPages; ++i) {
        QElapsedTimer t;
        t.start();
        const QImage image = book->getPageImage(i);
        const double s = double(t.nsecsElapsed()) / 1e9;
        if (image.isNull())
            return false;
        if (i == 0)
            times->first = s;
        if (i == kPages - 1)
            times->last = s;
    }
    times->total = double(all.nsecsElapsed()) / 1e9;
    return true;
}

// The last page read by an archive opened for it alone: what every page
// would cost without a stream to go on from.
double lastPageAlone(const QString& path)
{
    std::vector<double> runs;
    for (int k = 0; k < 3; ++k) {
        std::unique_ptr<wf::ComicArchive> archive = wf::ComicArchive::open(path);
        if (!archive || archive->entries().isEmpty())
            return 0;
        QElapsedTimer t;
        t.start();
        const std::optional<QByteArray> data = archive->contentsOfEntry(archive->entries().last().index);
        runs.push_back(double(t.nsecsElapsed()) / 1e9);
        if (!data)
            return 0;
    }
    return median(runs);
}

double unzipSeconds(const QString& path, const QString& entry)
{
    return wfbench::medianRunSeconds(QStringLiteral("unzip"), {QStringLiteral("-p"), path, entry}, 5, 60000);
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    QTemporaryDir dir;
    std::vector<QByteArray> pages;
    qint64 bytes = 0;
    for (int n = 1; n <= kPages; ++n) {
        pages.push_back(pageImage(n));
        bytes += pages.back().size();
    }
    const QString cbz = dir.filePath(QStringLiteral("pages.cbz"));
    const QString cb7 = dir.filePath(QStringLiteral("pages.cb7"));
    if (!writeArchive(cbz, false, pages) || !writeArchive(cb7, true, pages)) {
        std::fprintf(stderr, "comic_pages: cannot write the archives\n");
        return 1;
    }
    std::fprintf(stderr, "comic: %d pages, %.1f MB of JPEG; CB7 %.1f MB\n", kPages, double(bytes) / (1 << 20),
                 double(QFile(cb7).size()) / (1 << 20));

    struct Result {
        const char* name;
        QString path;
        double first = 0, last = 0, total = 0, alone = 0;
    } results[] = {{"CBZ", cbz}, {"CB7 solid", cb7}};
    for (Result& r : results) {
        std::vector<double> first, last, total;
        for (int pass = 0; pass < kPasses; ++pass) {
            PassTimes t;
            if (!readInOrder(r.path, &t)) {
                std::fprintf(stderr, "comic_pages: cannot read %s\n", r.name);
                return 1;
            }
            first.push_back(t.first);
            last.push_back(t.last);
            total.push_back(t.total);
        }
        r.first = median(first);
        r.last = median(last);
        r.total = median(total);
        r.alone = lastPageAlone(r.path);
    }
    const double unzipFirst = unzipSeconds(cbz, pageName(1));
    const double unzipLast = unzipSeconds(cbz, pageName(kPages));

    const Result& solid = results[1];
    std::printf("comic_pages: ratio %.2f (page 500 / page 1, solid)\n", solid.last / std::max(solid.first, 1e-9));
    for (const Result& r : results) {
        std::printf("  %s: page 1 %.2f ms, page 500 %.2f ms, ratio %.2f; all %d pages %.0f ms; "
                    "page 500 without going on from page 499: %.2f ms\n",
                    r.name, r.first * 1e3, r.last * 1e3, r.last / std::max(r.first, 1e-9), kPages, r.total * 1e3,
                    r.alone * 1e3);
    }
    std::printf("  unzip -p of the CBZ: page 1 %.2f ms, page 500 %.2f ms\n", unzipFirst * 1e3, unzipLast * 1e3);
    return 0;
}
