// PalmDOC text throughput of our MOBI reader against the MOBI library's own
// decompression of the same synthetic 50 MB book, measured in the same run;
// the time to open that book and assemble its text, and the time to open it
// as a reader and build its book page; each the median of five runs, its
// CPU time (every thread) beside its wall time. The program ends by printing
//   palmdoc: ratio R (ours / libmobi)   aim below 0.5
//   mobi_page: ratio R (page build / text read)   aim below 3
#include <benchmark/benchmark.h>

#include <QByteArray>
#include <QTemporaryDir>

#include <mobi.h>

#include <cstdio>
#include <map>
#include <random>
#include <string>

#include "formats/mobi/MOBIFileInfo.h"
#include "formats/mobi/MobiBookHTML.h"
#include "formats/mobi/MobiReader.h"

#include "BenchSupport.h"

using namespace wf;

namespace {

constexpr qsizetype kBookTextSize = 50 * 1024 * 1024;
constexpr qsizetype kRecordSize = 4096;
// Each ratio is of medians of this many runs: a 50 MB book takes long
// enough that Google Benchmark would otherwise time one iteration.
constexpr int kRepetitions = 5;

void putBE16(QByteArray& out, qsizetype at, uint32_t v)
{
    out[at] = char(v >> 8);
    out[at + 1] = char(v);
}
void putBE32(QByteArray& out, qsizetype at, uint32_t v)
{
    putBE16(out, at, v >> 16);
    putBE16(out, at + 2, v & 0xFFFF);
}

// Words and markup in the proportions of a novel, with some accented letters.
QByteArray bookText()
{
    static const char* words[] = {"the", "and", "of", "to", "a", "in", "was", "he", "that", "it",
                                  "his", "her", "with", "had", "as", "for", "caf\xc3\xa9", "s\xc3\xa9" "ance",
                                  "river", "morning", "window", "silence", "\xe2\x80\x94", "said"};
    std::mt19937 random(42);
    QByteArray text;
    text.reserve(kBookTextSize + 64);
    text += "<html><head><guide></guide></head><body>";
    int chapter = 0;
    while (text.size() < kBookTextSize) {
        // Now and then a chapter heading with a link back to the start and
        // a picture, as the page builder meets them in real books.
        if (random() % 200 == 0)
            text += "<mbp:pagebreak/><h2>Chapter " + QByteArray::number(++chapter)
                    + "</h2><p><a filepos=0000000000>Back</a><img recindex=\"00001\" /></p>\n";
        text += "<p>";
        const int n = 20 + int(random() % 60);
        for (int k = 0; k < n; ++k) {
            text += words[random() % (sizeof words / sizeof *words)];
            text += (k % 11 == 10) ? ", " : " ";
        }
        text += "</p>\n";
    }
    text.truncate(kBookTextSize);
    return text;
}

// Greedy PalmDOC: a back-reference when the last position of the same three
// bytes is near enough, a space pair, a plain byte or a literal run.
QByteArray palmDocCompress(const char* data, qsizetype n)
{
    QByteArray out;
    out.reserve(n);
    std::vector<int> last(1 << 16, -1);
    auto key = [&](qsizetype i) {
        return ((uint8_t(data[i]) << 8) ^ (uint8_t(data[i + 1]) << 4) ^ uint8_t(data[i + 2])) & 0xFFFF;
    };
    auto plain = [](uint8_t c) { return c == 0 || (c >= 0x09 && c <= 0x7F); };
    qsizetype i = 0;
    while (i < n) {
        if (i + 3 <= n) {
            const int h = key(i);
            const int j = last[h];
            last[h] = int(i);
            if (j >= 0 && i - j <= 2047 && std::memcmp(data + j, data + i, 3) == 0) {
                qsizetype length = 3;
                while (length < 10 && i + length < n && data[j + length] == data[i + length])
                    ++length;
                const uint32_t v = 0x8000 | (uint32_t(i - j) << 3) | uint32_t(length - 3);
                out.append(char(v >> 8)).append(char(v));
                i += length;
                continue;
            }
        }
        const uint8_t c = uint8_t(data[i]);
        if (c == ' ' && i + 1 < n && uint8_t(data[i + 1]) >= 0x40 && uint8_t(data[i + 1]) <= 0x7F) {
            out.append(char(uint8_t(data[i + 1]) ^ 0x80));
            i += 2;
        } else if (plain(c)) {
            out.append(char(c));
            ++i;
        } else {
            qsizetype run = 1;
            while (run < 8 && i + run < n && !plain(uint8_t(data[i + run])))
                ++run;
            out.append(char(run)).append(data + i, run);
            i += run;
        }
    }
    return out;
}

// A whole PalmDOC book: record 0, the text records, an end-of-file record.
QByteArray palmDocBook(const QByteArray& text)
{
    QList<QByteArray> records;
    QByteArray r0(16 + 232, '\0');
    const qsizetype count = (text.size() + kRecordSize - 1) / kRecordSize;
    putBE16(r0, 0, 2);
    putBE32(r0, 4, uint32_t(text.size()));
    putBE16(r0, 8, uint32_t(count));
    putBE16(r0, 10, kRecordSize);
    r0.replace(16, 4, "MOBI");
    putBE32(r0, 20, 232);
    putBE32(r0, 24, 2);
    putBE32(r0, 28, 65001);
    putBE32(r0, 36, 6);
    for (qsizetype at = 40; at < 80; at += 4)
        putBE32(r0, at, 0xFFFFFFFF);
    putBE32(r0, 80, uint32_t(count + 1));
    putBE32(r0, 84, uint32_t(r0.size()));
    putBE32(r0, 88, 5);
    putBE32(r0, 104, 6);
    putBE32(r0, 108, 0xFFFFFFFF);
    putBE32(r0, 16 + 0xA4, 0xFFFFFFFF);
    putBE32(r0, 16 + 0xC0, 1);
    putBE32(r0, 16 + 0xC4, uint32_t(count));
    putBE32(r0, 16 + 0xCC, 0xFFFFFFFF);
    putBE32(r0, 16 + 0xD4, 0xFFFFFFFF);
    putBE32(r0, 16 + 0xE4, 0xFFFFFFFF);
    r0 += "Bench";
    r0 += QByteArray(3, '\0');
    records.append(r0);
    for (qsizetype at = 0; at < text.size(); at += kRecordSize)
        records.append(palmDocCompress(text.constData() + at, std::min(kRecordSize, text.size() - at)));
    records.append(QByteArray("\xe9\x8e\r\n", 4));

    QByteArray file(78, '\0');
    file.replace(0, 5, "bench");
    file.replace(60, 8, "BOOKMOBI");
    putBE16(file, 76, uint32_t(records.size()));
    uint32_t offset = uint32_t(78 + 8 * records.size() + 2);
    for (const QByteArray& r : records) {
        QByteArray entry(8, '\0');
        putBE32(entry, 0, offset);
        file += entry;
        offset += uint32_t(r.size());
    }
    file += QByteArray(2, '\0');
    for (const QByteArray& r : records)
        file += r;
    return file;
}

struct BenchBook {
    QTemporaryDir dir;
    QString path;
    qsizetype textSize = 0;
    BenchBook()
    {
        const QByteArray text = bookText();
        textSize = text.size();
        path = dir.filePath(QStringLiteral("bench.mobi"));
        FILE* f = std::fopen(path.toLocal8Bit().constData(), "wb");
        const QByteArray book = palmDocBook(text);
        std::fwrite(book.constData(), 1, size_t(book.size()), f);
        std::fclose(f);
    }
};

BenchBook& book()
{
    static BenchBook b;
    return b;
}

void BM_OurPalmDocText(benchmark::State& state)
{
    MobiHandlePtr handle = mobiOpenHandle(book().path);
    if (!handle) {
        state.SkipWithError("the book did not open");
        return;
    }
    for (auto _ : state) {
        const QByteArray text = mobiAssembleText(handle.get(), -1);
        if (text.size() != book().textSize)
            state.SkipWithError("wrong text length");
        benchmark::DoNotOptimize(text.constData());
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * book().textSize);
}
BENCHMARK(BM_OurPalmDocText)->Unit(benchmark::kMillisecond)->Repetitions(kRepetitions)->UseRealTime()->MeasureProcessCPUTime();

void BM_LibraryPalmDocText(benchmark::State& state)
{
    FILE* f = std::fopen(book().path.toLocal8Bit().constData(), "rb");
    MOBIData* m = mobi_init();
    if (!f || !m || mobi_load_file(m, f) != MOBI_SUCCESS) {
        state.SkipWithError("the library did not load the book");
        if (m)
            mobi_free(m);
        if (f)
            std::fclose(f);
        return;
    }
    const size_t maxSize = mobi_get_text_maxsize(m);
    QByteArray buffer(qsizetype(maxSize + 1), Qt::Uninitialized);
    for (auto _ : state) {
        size_t length = maxSize;
        if (mobi_get_rawml(m, buffer.data(), &length) != MOBI_SUCCESS || qsizetype(length) != book().textSize)
            state.SkipWithError("the library did not decode the book");
        benchmark::DoNotOptimize(buffer.constData());
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * book().textSize);
    mobi_free(m);
    std::fclose(f);
}
BENCHMARK(BM_LibraryPalmDocText)->Unit(benchmark::kMillisecond)->Repetitions(kRepetitions)->UseRealTime()->MeasureProcessCPUTime();

// Open the book and have its whole text as a string, as a reader does first.
void BM_OpenAndReadText(benchmark::State& state)
{
    for (auto _ : state) {
        MobiHandlePtr handle = mobiOpenHandle(book().path);
        const QString text = mobiBookText(handle.get());
        benchmark::DoNotOptimize(text.constData());
    }
}
BENCHMARK(BM_OpenAndReadText)->Unit(benchmark::kMillisecond)->Repetitions(kRepetitions)->UseRealTime()->MeasureProcessCPUTime();

// Open the book as its reader does and build its page: our text, anchors,
// links, images and the page around them.
void BM_OpenAndBuildPage(benchmark::State& state)
{
    for (auto _ : state) {
        const auto info = MOBIFileInfo::initWithFile(book().path);
        const QString page = info ? mobiCreateBookHTML(*info, true) : QString();
        if (page.size() < book().textSize / 2)
            state.SkipWithError("no page built");
        benchmark::DoNotOptimize(page.constData());
    }
}
BENCHMARK(BM_OpenAndBuildPage)->Unit(benchmark::kMillisecond)->Repetitions(kRepetitions)->UseRealTime()->MeasureProcessCPUTime();

} // namespace

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    book();  // made before timing starts
    wfbench::MedianReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    const wfbench::Cost* ours = reporter.cost("BM_OurPalmDocText");
    const wfbench::Cost* theirs = reporter.cost("BM_LibraryPalmDocText");
    if (ours && theirs && theirs->wall > 0)
        std::printf("palmdoc: ratio %.2f (ours / libmobi)  aim below 0.5; %s; ours %.1f ms (CPU %.1f ms), libmobi "
                    "%.1f ms (CPU %.1f ms), medians of %d\n",
                    ours->wall / theirs->wall, wfbench::cpuNote(*ours, *theirs).constData(), ours->wall * 1e3,
                    ours->cpu * 1e3, theirs->wall * 1e3, theirs->cpu * 1e3, kRepetitions);
    const wfbench::Cost* read = reporter.cost("BM_OpenAndReadText");
    const wfbench::Cost* built = reporter.cost("BM_OpenAndBuildPage");
    if (read && built && read->wall > 0)
        std::printf("mobi_page: ratio %.2f (page build / text read)  aim below 3; %s; build %.1f ms (CPU %.1f ms), "
                    "read %.1f ms (CPU %.1f ms), medians of %d\n",
                    built->wall / read->wall, wfbench::cpuNote(*built, *read).constData(), built->wall * 1e3,
                    built->cpu * 1e3, read->wall * 1e3, read->cpu * 1e3, kRepetitions);
    benchmark::Shutdown();
    return 0;
}
