// Opening a comic where the reader left off, and paging back in it, as the
// native view shows its pages, on a generated 500-page CBZ and the same
// pages as a solid CB7 (one LZMA2 stream for all of them).
//
// - comic_pages: in a solid archive of 300 large pages, the first opening
//   ever at page 274 (the page cache emptied before it, a new document),
//   until the page's image is decoded, against libarchive alone unpacking
//   the archive up to that page, the two alternating, the median of three
//   each. A solid block has no shortcut to a page deep inside: everything
//   in front of the page is unpacked (liblzma is nine tenths of the time),
//   so page 274 costs some 270 times page 1 in any reader, and the aim is
//   what a reader adds to that floor. The first opening ever at page 274
//   against page 1 is printed beside it, without an aim.
//   The archive is one solid block, as 7-Zip makes one of this size at its
//   default and higher levels (only its fastest level cuts it into blocks
//   of 64 MB). Where 7-Zip is installed, such a copy of several blocks is
//   measured too: libarchive passes over the blocks in front of a page
//   without unpacking them when nothing of them is read, while the reader
//   unpacks every page on its way to keep it for the way back.
//   The openings of the 500-page archives, the second ones (what an earlier
//   opening unpacked is in the page cache) and the first ever, are printed
//   after it, and so is reading on page by page.
// - comic_back: the same large archive opened again at page 274 (its page
//   cache filled by the first opening), once settled (a few turns each way
//   done and not counted), a page turn back against a page turn forward
//   (the mean of ten turns forward and twenty back), as a reader who leafs
//   back. The first turn back just after the reopening is printed beside it.
// `unzip -p` of an entry of the CBZ is printed too.
//
//   comic_pages: ratio R (first opening ever at page 274 / libarchive alone unpacking to it, solid)   aim below 1.2
//   comic_back: ratio R (a page back / a page forward, settled, solid, large pages)   aim below 3
//   comic_page_back: seconds S (the slowest page back after reopening at page 274, ...)   aim below 0.2
#include <QBuffer>
#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QImage>
#include <QPainter>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <archive.h>
#include <archive_entry.h>

#include <algorithm>
#include <cstdio>
#include <vector>

#include "formats/comic/CBZDocument.h"
#include "formats/comic/ComicArchive.h"
#include "platform/Paths.h"

#include "BenchSupport.h"

namespace {

using wfbench::median;

constexpr int kPages = 500;
constexpr int kPasses = 5;
// The archive of large pages: pages of a scan at about 150 dpi.
constexpr int kLargePages = 300;
constexpr int kLargeOpenAt = 274;
constexpr int kTurns = 10;
constexpr int kSettleTurns = 3;
// First openings deep in the large archive take seconds each.
constexpr int kDeepRuns = 3;

QByteArray pageImage(int n, int width = 480, int height = 720)
{
    // A page of panels and shading, about what a scanned page compresses to.
    QImage image(width, height, QImage::Format_RGB32);
    QPainter p(&image);
    QLinearGradient shade(0, 0, width, height);
    shade.setColorAt(0, QColor::fromHsv((n * 37) % 360, 60, 240));
    shade.setColorAt(1, QColor::fromHsv((n * 37 + 120) % 360, 90, 120));
    p.fillRect(image.rect(), shade);
    quint32 seed = 0x9E3779B9u ^ quint32(n);
    for (int k = 0; k < 60; ++k) {
        seed = seed * 1664525u + 1013904223u;
        const int x = int(seed % unsigned(width - 40)), y = int((seed >> 9) % unsigned(height - 40));
        p.fillRect(x, y, 8 + int(seed % 40), 8 + int((seed >> 5) % 40), QColor::fromRgb(seed | 0xFF000000u));
    }
    // Grain, so that a large page weighs what a scan does.
    if (width > 1000) {
        for (int y = 0; y < height; ++y) {
            QRgb* line = reinterpret_cast<QRgb*>(image.scanLine(y));
            for (int x = 0; x < width; ++x) {
                seed = seed * 1664525u + 1013904223u;
                if ((seed >> 24) < 100)
                    line[x] ^= (seed >> 8) & 0x2F2F2Fu;
            }
        }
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

bool writeArchive(const QString& path, bool sevenZip, const std::vector<QByteArray>& pages, bool quickly = false)
{
    archive* a = archive_write_new();
    if (sevenZip) {
        archive_write_set_format_7zip(a);
        archive_write_set_format_option(a, "7zip", "compression", "lzma2");
        // JPEG does not shrink: the fastest level makes the same solid stream.
        if (quickly)
            archive_write_set_format_option(a, "7zip", "compression-level", "1");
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

// The page's image decoded by a document opened for it alone, as when a
// book opens where its reader left off; seconds, 0 on failure.
double freshOpening(const QString& path, quint64 page)
{
    QElapsedTimer t;
    t.start();
    std::shared_ptr<wf::CBZDocument> book = wf::CBZDocument::openBook(nullptr, QUrl::fromLocalFile(path), nullptr);
    if (!book || book->pageCount() <= page || book->getPageImage(page).isNull())
        return 0;
    return double(t.nsecsElapsed()) / 1e9;
}

void emptyPageCache()
{
    QDir(wf::Paths::discardableFolder() + QStringLiteral("/Comic Pages")).removeRecursively();
}

// The page cache emptied before each opening when cold.
double medianFreshOpening(const QString& path, quint64 page, bool cold = false)
{
    std::vector<double> runs;
    for (int k = 0; k < kPasses; ++k) {
        if (cold)
            emptyPageCache();
        const double s = freshOpening(path, page);
        if (s <= 0)
            return 0;
        runs.push_back(s);
    }
    return median(runs);
}

struct Turns {
    double forward = 0;
    double back = 0;
    double worstBack = 0;
    int slowBack = 0;  // turns back of more than 200 ms
    double firstBack = 0;  // the first turn back just after opening
};

// Opened at a page, its first turn back timed; then, once settled (a few
// turns each way, not counted), kTurns page turns forward and twice as many
// back (past where it was opened); the mean of each, in seconds.
bool pageTurns(const QString& path, quint64 openAt, Turns* turns)
{
    std::shared_ptr<wf::CBZDocument> book = wf::CBZDocument::openBook(nullptr, QUrl::fromLocalFile(path), nullptr);
    if (!book || book->pageCount() < openAt + kTurns + kSettleTurns + 1 || openAt < 1
        || book->getPageImage(openAt).isNull())
        return false;
    std::vector<double> forward, back, uncounted;
    auto turnTo = [&](quint64 page, std::vector<double>* into) {
        QElapsedTimer t;
        t.start();
        const bool ok = !book->getPageImage(page).isNull();
        into->push_back(double(t.nsecsElapsed()) / 1e9);
        return ok;
    };
    quint64 page = openAt;
    if (!turnTo(--page, &uncounted))
        return false;
    turns->firstBack = uncounted.back();
    for (int k = 0; k < kSettleTurns + 1; ++k)
        if (!turnTo(++page, &uncounted))
            return false;
    for (int k = 0; k < kSettleTurns; ++k)
        if (!turnTo(--page, &uncounted))
            return false;
    for (int k = 0; k < kTurns; ++k)
        if (!turnTo(++page, &forward))
            return false;
    for (int k = 0; k < 2 * kTurns; ++k)
        if (!turnTo(--page, &back))
            return false;
    // The mean: a reader feels every pause, not the typical turn.
    auto mean = [](const std::vector<double>& v) {
        double sum = 0;
        for (double x : v)
            sum += x;
        return sum / double(v.size());
    };
    turns->forward = mean(forward);
    turns->back = mean(back);
    turns->slowBack = 0;
    for (double t : back) {
        turns->worstBack = std::max(turns->worstBack, t);
        turns->slowBack += t > 0.2;
    }
    return true;
}

// The floor of a first opening deep in a solid archive: libarchive itself
// unpacking every entry up to that one, into memory, or (passOver) reading
// only that entry's data, the entries in front passed over unread; seconds,
// 0 on failure.
double rawUnpackSeconds(const QString& path, int entry, bool passOver = false)
{
    QElapsedTimer t;
    t.start();
    archive* a = archive_read_new();
    archive_read_support_format_7zip(a);
    if (archive_read_open_filename(a, QFile::encodeName(path).constData(), 64 * 1024) != ARCHIVE_OK) {
        archive_read_free(a);
        return 0;
    }
    std::vector<char> buffer(64 * 1024);
    bool reached = false;
    archive_entry* e = nullptr;
    for (int i = 0; i <= entry && archive_read_next_header(a, &e) == ARCHIVE_OK; ++i) {
        if (passOver && i < entry)
            continue;
        la_ssize_t n = 0;
        while ((n = archive_read_data(a, buffer.data(), buffer.size())) > 0) {
        }
        reached = i == entry && n == 0;
    }
    archive_read_free(a);
    return reached ? double(t.nsecsElapsed()) / 1e9 : 0;
}

// The first opening ever at the page and libarchive alone unpacking up to
// it, alternating, runs times each; the medians.
struct DeepOpening {
    double ours = 0;
    double raw = 0;
};

DeepOpening medianDeepOpening(const QString& path, int page, int runs)
{
    std::vector<double> ours, raw;
    for (int k = 0; k < runs; ++k) {
        emptyPageCache();
        ours.push_back(freshOpening(path, quint64(page)));
        raw.push_back(rawUnpackSeconds(path, page));
        if (ours.back() <= 0 || raw.back() <= 0)
            return {};
    }
    return {median(ours), median(raw)};
}

// 7-Zip's program, where one is installed; empty otherwise.
QString sevenZipProgram()
{
    for (const char* name : {"7zz", "7z", "7za"}) {
        const QString found = QStandardPaths::findExecutable(QString::fromLatin1(name));
        if (!found.isEmpty())
            return found;
    }
    return QString();
}

// The pages as 7-Zip's fastest level packs them (solid blocks of 64 MB); the
// blocks made in *blocks. False without 7-Zip or when it failed.
bool writeSevenZipBlocks(const QString& program, const QString& folder, const std::vector<QByteArray>& pages,
                         const QString& path, int* blocks)
{
    QDir().mkpath(folder);
    QStringList names;
    for (int n = 1; n <= int(pages.size()); ++n) {
        QFile f(folder + u'/' + pageName(n));
        if (!f.open(QIODevice::WriteOnly) || f.write(pages[size_t(n - 1)]) != pages[size_t(n - 1)].size())
            return false;
        names << pageName(n);
    }
    QProcess p;
    p.setWorkingDirectory(folder);
    p.start(program, QStringList{QStringLiteral("a"), QStringLiteral("-bd"), QStringLiteral("-mx1"), path} + names);
    if (!p.waitForFinished(600000) || p.exitCode() != 0)
        return false;
    p.start(program, {QStringLiteral("l"), QStringLiteral("-slt"), path});
    if (!p.waitForFinished(60000) || p.exitCode() != 0)
        return false;
    const QString listing = QString::fromUtf8(p.readAllStandardOutput());
    const QRegularExpressionMatch m = QRegularExpression(QStringLiteral("\\nBlocks = (\\d+)")).match(listing);
    *blocks = m.hasMatch() ? m.captured(1).toInt() : 0;
    QDir(folder).removeRecursively();
    return true;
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
    // The page cache in a folder of this run's own.
    for (const char* var : {"XDG_DATA_HOME", "XDG_CACHE_HOME", "XDG_CONFIG_HOME"})
        qputenv(var, QFile::encodeName(dir.filePath(QString::fromLatin1(var))));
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
        double first = 0, last = 0, total = 0, freshFirst = 0, freshLast = 0, coldLast = 0;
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
        r.freshFirst = medianFreshOpening(r.path, 0);
        r.freshLast = medianFreshOpening(r.path, kPages - 1);
        r.coldLast = medianFreshOpening(r.path, kPages - 1, true);
        if (r.freshFirst <= 0 || r.freshLast <= 0 || r.coldLast <= 0) {
            std::fprintf(stderr, "comic_pages: cannot open %s at a page\n", r.name);
            return 1;
        }
    }
    const double unzipFirst = unzipSeconds(cbz, pageName(1));
    const double unzipLast = unzipSeconds(cbz, pageName(kPages));

    // Large pages, solid.
    pages.clear();
    qint64 largeBytes = 0;
    for (int n = 1; n <= kLargePages; ++n) {
        pages.push_back(pageImage(n, 1240, 1754));
        largeBytes += pages.back().size();
    }
    const QString large = dir.filePath(QStringLiteral("large.cb7"));
    if (!writeArchive(large, true, pages, true)) {
        std::fprintf(stderr, "comic_pages: cannot write the large solid archive\n");
        return 1;
    }
    // The first openings ever; the last one, at page 274, leaves the page
    // cache that the reopening below finds.
    const double coldFirst = medianFreshOpening(large, 0, true);
    const DeepOpening deep = medianDeepOpening(large, kLargeOpenAt - 1, kDeepRuns);
    Turns turns;
    if (coldFirst <= 0 || deep.ours <= 0 || !pageTurns(large, kLargeOpenAt - 1, &turns)) {
        std::fprintf(stderr, "comic_pages: cannot page through the large solid archive\n");
        return 1;
    }

    std::printf("comic_pages: ratio %.2f (first opening ever at page %d / libarchive alone unpacking to that page, "
                "solid, large pages)  aim below 1.2; ours %.0f ms, libarchive %.0f ms, median of %d alternating\n",
                deep.ours / deep.raw, kLargeOpenAt, deep.ours * 1e3, deep.raw * 1e3, kDeepRuns);
    // What any reader of one solid block pays: printed, with no aim.
    std::printf("  first opening ever at page %d / at page 1: %.2f (%.0f ms and %.0f ms); a solid block is unpacked "
                "from its start\n",
                kLargeOpenAt, deep.ours / coldFirst, deep.ours * 1e3, coldFirst * 1e3);
    if (const QString sevenZip = sevenZipProgram(); !sevenZip.isEmpty()) {
        const QString blocked = dir.filePath(QStringLiteral("large-blocks.cb7"));
        int blocks = 0;
        if (writeSevenZipBlocks(sevenZip, dir.filePath(QStringLiteral("large-pages")), pages, blocked, &blocks)) {
            const DeepOpening split = medianDeepOpening(blocked, kLargeOpenAt - 1, kDeepRuns);
            std::vector<double> passed;
            for (int k = 0; k < kDeepRuns; ++k)
                passed.push_back(rawUnpackSeconds(blocked, kLargeOpenAt - 1, true));
            std::printf("  the same pages by 7-Zip's fastest level, %d solid blocks: ours at page %d %.0f ms, "
                        "libarchive unpacking to it %.0f ms, libarchive passing over the blocks in front %.0f ms; "
                        "at page 1 %.0f ms\n",
                        blocks, kLargeOpenAt, split.ours * 1e3, split.raw * 1e3, median(passed) * 1e3,
                        medianFreshOpening(blocked, 0, true) * 1e3);
            QFile::remove(blocked);
        }
    } else {
        std::printf("  (7-Zip is not installed: an archive of several solid blocks is not measured)\n");
    }
    std::printf("comic_back: ratio %.2f (a page back / a page forward, settled, solid, large pages)  aim below 3; "
                "back %.1f ms, forward %.1f ms; slowest back %.0f ms, %d of %d back over 200 ms; the first back after "
                "reopening %.0f ms; %d pages of %.2f MB, reopened at page %d\n",
                turns.back / std::max(turns.forward, 1e-9), turns.back * 1e3, turns.forward * 1e3, turns.worstBack * 1e3,
                turns.slowBack, 2 * kTurns, turns.firstBack * 1e3, kLargePages,
                double(largeBytes) / kLargePages / (1 << 20), kLargeOpenAt);
    // What a reader who leafs back feels: the slowest page back, the first
    // one just after the reopening among them.
    std::printf("comic_page_back: seconds %.3f (the slowest page back after reopening at page %d, solid, large "
                "pages)  aim below 0.2; the first back %.0f ms, the slowest of %d settled ones %.0f ms\n",
                std::max(turns.firstBack, turns.worstBack), kLargeOpenAt, turns.firstBack * 1e3, 2 * kTurns,
                turns.worstBack * 1e3);
    for (const Result& r : results) {
        std::printf("  %s, %d small pages: opened again at page 1 %.2f ms, at page 500 %.2f ms (the first opening "
                    "ever %.2f ms); reading on: page 1 %.2f ms, page 500 %.2f ms, all %d pages %.0f ms\n",
                    r.name, kPages, r.freshFirst * 1e3, r.freshLast * 1e3, r.coldLast * 1e3, r.first * 1e3,
                    r.last * 1e3, kPages, r.total * 1e3);
    }
    std::printf("  unzip -p of the CBZ: page 1 %.2f ms, page 500 %.2f ms\n", unzipFirst * 1e3, unzipLast * 1e3);
    return 0;
}
