// How soon the content scheme answers the first request of a book reopened
// from the page cache: a laid-out page of about 5 MB (2,200 pages of a
// 300-chapter book) that goes out in parts. Timed is the work a pool thread
// of the scheme does before its reply (OPEBProtocol::serve of the page: the
// cut, the first part, its XHTML check), then, apart, the further parts as
// the page scripts take them one after another.
//
//   bench_cached_first_part [--runs N] [PAGE]
//
// PAGE is a cached page file to serve in place of the generated one.
// Prints: cached_first_part: p50 M ms (...)  aim below A ms
// Every run starts from memory the process has not touched yet, as a
// reopening in a long-lived reader does (large blocks straight from the
// system: no heap reused from the run before).
#include "formats/MergedPageParts.h"
#include "formats/OPEBProtocol.h"
#include "formats/OpenEBookDoc.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>

#include <malloc.h>

#include <cstdio>
#include <vector>

#include "BenchSupport.h"

namespace {

// The first part is some tens of kilobytes of the page: finding the cuts,
// making it and checking it as XHTML take a few milliseconds. Work on the
// whole page before the reply (copying every part) shows as several times
// that.
constexpr double kAimMs = 5.0;

class CachedPageBook : public wf::OpenEBookDoc {
public:
    std::optional<QByteArray> getDataFromInternalFile(const QString& path) override
    {
        if (path == QLatin1String("/epubbook.xhtml"))
            return page;
        return std::nullopt;
    }
    std::optional<bool> xhtmlCheckSetting() const override { return true; }
    QByteArray page;
};

// As the book scripts keep a laid-out page: the cover on page 0, then pages
// of about 2,300 bytes, a place mark at the start of each.
QByteArray laidOutPage()
{
    quint64 seed = 0x2545F4914F6CDD1Dull;
    const std::vector<QByteArray> words = wfbench::randomWords(seed, 3000);
    QByteArray page = "<html xmlns=\"http://www.w3.org/1999/xhtml\" data-wf-cut-key=\"1|1.2|10|Default|80\">\n<head>\n"
                      "<meta charset=\"utf-8\" />\n<title>c</title>\n"
                      "<link rel=\"stylesheet\" type=\"text/css\" href=\"_wf_allstyles.css\" />\n</head>\n"
                      "<body id=\"epubbody\"><div id=\"wf_bookbody\">";
    page.reserve(6 << 20);
    constexpr int kPages = 2200;
    for (int n = 0; n < kPages; ++n) {
        page += "<div id=\"wf_bp_" + QByteArray::number(n) + "\" class=\"wf_bookpage\"><div class=\"wf_pagemark\"></div>";
        if (n == 0)
            page += "<div id=\"wf_bookcover\" data-wf-text-cover=\"1\"><a name=\"cover\"></a></div>";
        page += "<div id=\"bookbody_org\" class=\"wf_tail\"><a name=\"p" + QByteArray::number(n)
            + "\" class=\"wf_place\"> </a><div id=\"wf_fs_" + QByteArray::number(n / 7)
            + "\" class=\"wf_filesection\">";
        const qsizetype start = page.size();
        while (page.size() - start < 2200) {
            page += "<p>";
            for (int k = 0; k < 40; ++k) {
                page += words[size_t(wfbench::nextRandom(seed) % words.size())];
                page += ' ';
            }
            page += "</p>\n";
        }
        page += "</div></div></div>";
    }
    return page + "</div></body></html>\n";
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    int runs = 21;
    QString pagePath;
    for (int i = 1; i < argc; ++i) {
        const QByteArray arg = argv[i];
        if (arg == "--runs" && i + 1 < argc)
            runs = std::max(1, QByteArray(argv[++i]).toInt());
        else
            pagePath = QString::fromLocal8Bit(arg);
    }
    // Large blocks always from the system, as a first use of them is.
    mallopt(M_MMAP_THRESHOLD, 128 * 1024);

    auto book = std::make_shared<CachedPageBook>();
    if (pagePath.isEmpty()) {
        book->page = laidOutPage();
    } else {
        QFile file(pagePath);
        if (!file.open(QIODevice::ReadOnly)) {
            std::fprintf(stderr, "cannot read %s\n", qPrintable(pagePath));
            return 1;
        }
        book->page = file.readAll();
    }
    const QUrl pageUrl(QStringLiteral("opeb://fp/epubbook.xhtml"));
    std::vector<double> first, rest;
    int parts = 0;
    qsizetype firstBytes = 0;
    for (int run = 0; run < runs; ++run) {
        auto holder = wf::MyDocDelegate::retainingHolder(book, QStringLiteral("UTF-8"));
        holder->setServesPageInParts(true);
        QElapsedTimer timer;
        timer.start();
        const wf::OPEBResponse page = wf::OPEBProtocol::serve(pageUrl, holder.get());
        first.push_back(double(timer.nsecsElapsed()) / 1e6);
        if (!page.ok() || page.data.size() >= book->page.size()) {
            std::fprintf(stderr, "the page did not go out in parts\n");
            return 1;
        }
        firstBytes = page.data.size();
        timer.restart();
        int n = 1;
        for (;; ++n) {
            const QString part = wf::MergedPageParts::partPath(QStringLiteral("/epubbook.xhtml"), n);
            if (!wf::OPEBProtocol::serve(QUrl(QStringLiteral("opeb://fp") + part), holder.get()).ok())
                break;
        }
        rest.push_back(double(timer.nsecsElapsed()) / 1e6);
        parts = n;
    }
    const double p50 = wfbench::median(first);
    std::fprintf(stdout,
                 "cached_first_part: p50 %.2f ms (the first request of a %.1f MB laid-out cached page to its reply, "
                 "a first part of %lld KB of %d parts; %d runs)  aim below %.0f ms\n",
                 p50, double(book->page.size()) / (1 << 20), static_cast<long long>(firstBytes / 1024), parts, runs,
                 kAimMs);
    std::fprintf(stdout, "cached_further_parts: %.2f ms for the %d further parts together, p50\n", wfbench::median(rest),
                 parts - 1);
    return 0;
}
