// Merging a book into one page, over a synthetic book of 300 chapters and
// about 10 MB of HTML. Reports MB/s of input (bytes_per_second) for: the
// whole merge through the real merge functions, with the share of its time
// spent inside regular-expression calls (regex_share, from wf::RKLTiming);
// one id pass over the whole joined page; collecting all links of the page;
// and the cost of one small call with a cached pattern.
//
// The headline is the id pass over the whole joined page through our regex
// layer against the same replacement by ICU's RegexMatcher itself (the
// engine underneath), the median of a few runs each, in this run: what the
// layer adds to the engine.
//
//   regex_merge: ratio R (ours / ICU RegexMatcher, the id pass of the whole page)   no aim set
#include <benchmark/benchmark.h>

#include <QSet>
#include <QString>
#include <QStringList>
#include <algorithm>
#include <chrono>
#include <memory>
#include <cstdio>
#include <vector>

#include <unicode/regex.h>
#include <unicode/unistr.h>

#include "formats/MergedBookPage.h"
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

const QString kIds = QStringLiteral("<([^>]*[\\s]+)id=\"([^>^\"]+)\"([^>]*)(?![\\s]name=)([^>]*)>");
const QString kImgSrc = QStringLiteral("<img([^>]*[\\s]+)src=\"([^>^\"]+)\"");

const QString kBookSheet = QStringLiteral(
    "@charset \"utf-8\";\n/* the book's sheet */\nbody, p { margin: 0; line-height: 1.4 }\n"
    "h1 { font-size: 1.5em } .img img { max-width: 100% }\n"
    "@media screen and (min-width: 600px) { p { text-indent: 1em } a:hover, a:focus { color: red } }\n"
    "@font-face { font-family: Book; src: url(../fonts/book.ttf) }\n");

// Merges the whole book into one page as an EPUB reader does, through the
// real merge functions: heads of the first files, style-sheet links and
// their scoped sheets, body attributes and classes, fixed-layout checks,
// each file's body rewritten into its section, and the finished head.
QString mergeBook(const QStringList& chapters)
{
    using namespace MergedBookPage;
    QString page = QStringLiteral("<body id=\"epubbody\">") + BookPage::kCoverBlockStart
        + QStringLiteral("<img id=\"bookcoverimg\" src=\"cover.jpg\" /></div>") + BookPage::kBodyOrgStart;
    QString css;
    QString heads[3];
    QSet<QString> sheetsRead;
    for (int i = 0; i < chapters.size(); ++i) {
        QString text = chapters[i];
        const QString path = QStringLiteral("OEBPS/Text/chapter%1.xhtml").arg(i);
        const QString anchor = BookPage::anchorNameForPath(path);
        const QString head = fileHead(text, QStringLiteral("OEBPS/Text/"));
        if (i == 0 || i == 2 || i == 4)
            heads[i / 2] = head;
        QString attrs = bodyTagAttributes(text);
        const QString bodyClass = takeClassAttribute(attrs);
        benchmark::DoNotOptimize(viewportHeight(head));
        benchmark::DoNotOptimize(inlineStyleText(head));
        QString classes;
        for (const QString& sheet : styleSheetLinks(head)) {
            const QString key = BookPage::anchorNameForPath(sheet);
            classes += u' ' + BookPage::styleSheetClass(key);
            if (!sheetsRead.contains(key)) {
                sheetsRead.insert(key);
                css += scopedStyleSheet(kBookSheet, QStringLiteral("div.wf_") + key + u' ');
            }
        }
        mergeContentFile(text, anchor, QStringLiteral("OEBPS/Text/"), QStringLiteral("OEBPSText"));
        page += BookPage::sectionAnchor(anchor);
        page += QStringLiteral("<div id=\"%1\" class=\"wf_filesection %2%3\"%4>")
                    .arg(BookPage::sectionId(i), bodyClass, classes, attrs);
        page += text;
        page += QStringLiteral("</div>") + BookPage::kSectionSeparator;
    }
    page += BookPage::kPageEnd;
    const QString chosen = !heads[2].isNull() ? heads[2] : !heads[1].isNull() ? heads[1] : heads[0];
    page.prepend(finishBookHead(chosen, heads[0], QString(), QStringLiteral("0123456789abcdef")));
    benchmark::DoNotOptimize(css.constData());
    return page;
}

// The whole merge; counters: regex_share is the part of the time spent
// inside regular-expression calls, regex_calls the calls per merge.
void BM_MergeBook(benchmark::State& state)
{
    const QStringList& chapters = book();
    const int64_t bytes = bookBytes();
    RKLTiming::reset();
    RKLTiming::setEnabled(true);
    qint64 totalNs = 0;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        const QString page = mergeBook(chapters);
        benchmark::DoNotOptimize(page.constData());
        totalNs += std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now() - start)
                       .count();
    }
    RKLTiming::setEnabled(false);
    const RKLTiming::Totals t = RKLTiming::totals();
    state.SetBytesProcessed(state.iterations() * bytes);
    state.counters["regex_calls"] =
        benchmark::Counter(static_cast<double>(t.calls) / static_cast<double>(state.iterations()));
    state.counters["regex_share"] =
        benchmark::Counter(totalNs > 0 ? static_cast<double>(t.nanoseconds) / static_cast<double>(totalNs) : 0.0);
}
BENCHMARK(BM_MergeBook)->Unit(benchmark::kMillisecond);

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

double secondsSince(std::chrono::steady_clock::time_point start)
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

} // namespace

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    const QString page = book().join(QString());
    UErrorCode status = U_ZERO_ERROR;
    const icu::UnicodeString pattern(reinterpret_cast<const UChar*>(kIds.utf16()), int32_t(kIds.size()));
    icu::RegexPattern* compiled = icu::RegexPattern::compile(pattern, UREGEX_CASE_INSENSITIVE, status);
    if (U_FAILURE(status)) {
        std::fprintf(stderr, "ICU cannot compile the id pattern\n");
        return 1;
    }
    const icu::UnicodeString replacement(u"<$1id=\"book$2\"$3$4>");
    std::vector<double> ours, icu;
    qsizetype oursLength = 0, icuLength = 0;
    for (int run = 0; run < 5; ++run) {
        auto start = std::chrono::steady_clock::now();
        QString text = page;
        CFDFExtensions::replaceOccurrencesOfRegex(text, kIds, "<$1id=\"book$2\"$3$4>", RKLCaseless,
                                                  NSWholeStringRange, nullptr);
        oursLength = text.size();
        ours.push_back(secondsSince(start));

        start = std::chrono::steady_clock::now();
        const icu::UnicodeString input(reinterpret_cast<const UChar*>(page.utf16()), int32_t(page.size()));
        std::unique_ptr<icu::RegexMatcher> matcher(compiled->matcher(input, status));
        const icu::UnicodeString out = matcher->replaceAll(replacement, status);
        const QString back(reinterpret_cast<const QChar*>(out.getBuffer()), out.length());
        icuLength = back.size();
        icu.push_back(secondsSince(start));
    }
    delete compiled;
    if (U_FAILURE(status) || oursLength != icuLength)
        std::fprintf(stderr, "the two passes differ: ours %lld characters, ICU %lld\n", (long long)oursLength,
                     (long long)icuLength);
    std::printf("regex_merge: ratio %.2f (ours / ICU RegexMatcher, the id pass of the whole page)  no aim set; "
                "ours %.1f ms, ICU %.1f ms, %.1f MB of text\n",
                median(ours) / median(icu), median(ours) * 1e3, median(icu) * 1e3, double(page.size()) * 2 / 1e6);
    std::fflush(stdout);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
