// The regular-expression passes that merging a book into one page makes, over
// a synthetic book of 300 chapters and about 10 MB of HTML. Reports MB/s of
// input (bytes_per_second) for: every per-chapter pass, one pass over the
// whole joined page, collecting all links of the page, and the cost of one
// small call with a cached pattern. The chapter passes also count the engine
// calls through wf::RKLTiming, which a whole-merge benchmark reads for the
// share of its time spent in regular expressions.
#include <benchmark/benchmark.h>

#include <QString>
#include <QStringList>

#include "foundation/RegexKitLite.h"

using namespace wf;

namespace {

constexpr int kChapters = 300;
constexpr qsizetype kChapterTarget = 10 * 1000 * 1000 / kChapters;

QString makeChapter(int n)
{
    QString html;
    html.reserve(kChapterTarget + 2048);
    html += QStringLiteral(
                "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<html xmlns=\"http://www.w3.org/1999/xhtml\">\n"
                "<head><meta http-equiv=\"Content-Type\" content=\"text/html; charset=iso-8859-1\"/>\n"
                "<meta name=\"viewport\" content=\"width=600, height=800\"/>\n<title>Chapter %1</title>\n"
                "<link rel=\"stylesheet\" type=\"text/css\" href=\"../styles/book.css\"/>\n"
                "<style type=\"text/css\">p.c%1 { margin: 0 }</style></head>\n"
                "<body class=\"chapter\" id=\"ch%1\">\n<h1 id=\"title%1\">Chapter %1</h1>\n")
                .arg(n);
    int p = 0;
    while (html.size() < kChapterTarget) {
        html += QStringLiteral(
                    "<p id=\"p%1_%2\" class=\"c%1\">Lorem ipsum dolor sit amet, <em>consectetur</em> adipiscing "
                    "elit, sed do eiusmod tempor incididunt ut labore et dolore magna aliqua. Ut enim ad minim "
                    "veniam, <a href=\"chapter%3.xhtml#p%3_1\">see also</a> quis nostrud exercitation ullamco "
                    "<span name=\"n%2\" id=\"s%1_%2\">laboris</span> nisi ut aliquip ex ea commodo.</p>\n")
                    .arg(n)
                    .arg(p)
                    .arg((n + 1) % kChapters);
        if (p % 12 == 0)
            html += QStringLiteral("<div class=\"img\"><img alt=\"fig\" src=\"../images/fig%1_%2.png\"/></div>"
                                   "<div class=\"clear\"/>\n")
                        .arg(n)
                        .arg(p);
        ++p;
    }
    html += QStringLiteral("</body>\n</html>\n");
    return html;
}

const QStringList& book()
{
    static const QStringList chapters = [] {
        QStringList list;
        for (int i = 0; i < kChapters; ++i)
            list.append(makeChapter(i));
        return list;
    }();
    return chapters;
}

int64_t bookBytes()
{
    int64_t bytes = 0;
    for (const QString& c : book())
        bytes += c.toUtf8().size();
    return bytes;
}

const QString kCharset = QStringLiteral("<meta([^>]*)charset[\\s]*=[\\s]*([^>^\"^\\s^;]+)");
const QString kTitle = QStringLiteral("<title([^>]*)/>");
const QString kScript = QStringLiteral("<script([^>]*)/>");
const QString kStyleBlock = QStringLiteral("<style[^>]*>[^<]*</style>");
const QString kLinkRel =
    QStringLiteral("<link[^>]*rel[\\s]*=[\\s]*['\"]stylesheet['\"][^>]*(?:>(?!</)|></link>)");
const QString kLinkType =
    QStringLiteral("<link[^>]*type[\\s]*=[\\s]*['\"]text/css['\"][^>]*(?:>(?!</)|></link>)");
const QString kInlineStyle = QStringLiteral("<style[^>]*type[\\s]*=[\\s]*\"text/css\"[^>]*>");
const QString kViewport = QStringLiteral(
    "<meta[^>]*name[\\s]*=[\\s]*\"viewport\"[^>]*content[\\s]*=[\\s]*\"[^>]*\"[^>]*/>");
const QString kIds = QStringLiteral("<([^>]*[\\s]+)id=\"([^>^\"]+)\"([^>]*)(?![\\s]name=)([^>]*)>");
const QString kImgSrc = QStringLiteral("<img([^>]*[\\s]+)src=\"([^>^\"]+)\"");
const QString kDivClose = QStringLiteral("<div([^>]*)/>");

void runChapterPasses(QString& text, int n)
{
    using CFDFExtensions::replaceOccurrencesOfRegex;
    const QString anchor = QStringLiteral("chapter%1.xhtml").arg(n);
    benchmark::DoNotOptimize(NSString_ZOdu::rangeOfRegex(text, kViewport, RKLCaseless, NSWholeStringRange, 0, nullptr));
    benchmark::DoNotOptimize(
        NSString_ZOdu::rangeOfRegex(text, kInlineStyle, RKLCaseless, NSWholeStringRange, 0, nullptr));
    replaceOccurrencesOfRegex(text, kCharset, "<meta$1charset=UTF-8", RKLCaseless, NSWholeStringRange, nullptr);
    replaceOccurrencesOfRegex(text, kTitle, "<title$1>opps</title>", RKLCaseless, NSWholeStringRange, nullptr);
    replaceOccurrencesOfRegex(text, kScript, "<script$1></script>", RKLCaseless, NSWholeStringRange, nullptr);
    replaceOccurrencesOfRegex(text, kStyleBlock, "", RKLCaseless, NSWholeStringRange, nullptr);
    replaceOccurrencesOfRegex(text, kLinkRel, "", RKLCaseless, NSWholeStringRange, nullptr);
    replaceOccurrencesOfRegex(text, kLinkType, "", RKLCaseless, NSWholeStringRange, nullptr);
    replaceOccurrencesOfRegex(text, kIds, "<$1id=\"" + anchor + "$2\"$3$4>", RKLCaseless, NSWholeStringRange,
                              nullptr);
    replaceOccurrencesOfRegex(text, kImgSrc, "<img$1src=\"OEBPS/text/$2\"", RKLCaseless, NSWholeStringRange,
                              nullptr);
    replaceOccurrencesOfRegex(text, kDivClose, "<div$1></div>", RKLCaseless, NSWholeStringRange, nullptr);
}

// Every pass a merge makes on each chapter, chapter by chapter.
void BM_ChapterPasses(benchmark::State& state)
{
    const QStringList& chapters = book();
    const int64_t bytes = bookBytes();
    RKLTiming::reset();
    RKLTiming::setEnabled(true);
    for (auto _ : state) {
        for (int i = 0; i < chapters.size(); ++i) {
            QString text = chapters[i];
            runChapterPasses(text, i);
            benchmark::DoNotOptimize(text.constData());
        }
    }
    RKLTiming::setEnabled(false);
    const RKLTiming::Totals t = RKLTiming::totals();
    state.SetBytesProcessed(state.iterations() * bytes);
    state.counters["regex_calls"] =
        benchmark::Counter(static_cast<double>(t.calls) / static_cast<double>(state.iterations()));
}
BENCHMARK(BM_ChapterPasses)->Unit(benchmark::kMillisecond);

// One id-rewriting pass over the whole joined page at once.
void BM_WholePageIdPass(benchmark::State& state)
{
    const QString page = book().join(QString());
    const int64_t bytes = page.toUtf8().size();
    for (auto _ : state) {
        QString text = page;
        benchmark::DoNotOptimize(CFDFExtensions::replaceOccurrencesOfRegex(
            text, kIds, "<$1id=\"book$2\"$3$4>", RKLCaseless, NSWholeStringRange, nullptr));
    }
    state.SetBytesProcessed(state.iterations() * bytes);
}
BENCHMARK(BM_WholePageIdPass)->Unit(benchmark::kMillisecond);

// Collecting every link target of the joined page.
void BM_WholePageLinks(benchmark::State& state)
{
    const QString page = book().join(QString());
    const int64_t bytes = page.toUtf8().size();
    for (auto _ : state)
        benchmark::DoNotOptimize(
            NSString_ZOdu::componentsMatchedByRegex(page, "href=\"([^\"]*)\"", RKLNoOptions, NSWholeStringRange, 1,
                                                    nullptr));
    state.SetBytesProcessed(state.iterations() * bytes);
}
BENCHMARK(BM_WholePageLinks)->Unit(benchmark::kMillisecond);

// The fixed cost of one call on a short text with a cached pattern.
void BM_SmallCall(benchmark::State& state)
{
    const QString text = QStringLiteral("<img alt=\"x\" src=\"a.png\"/>");
    for (auto _ : state)
        benchmark::DoNotOptimize(NSString_ZOdu::rangeOfRegex(text, kImgSrc));
}
BENCHMARK(BM_SmallCall);

} // namespace

BENCHMARK_MAIN();
