// Fingerprint throughput against md5sum on a 256 MB file (page-cached), both
// measured in this run, the median of five runs each, taken in turn, with
// the CPU time of each (md5sum's as a child process) beside. Prints
//   fingerprint: ratio R (our time / md5sum's)   aim below 1.0
// and the growth of the peak resident memory while
// fingerprinting, which must not follow the file size.
#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <sys/resource.h>

#include <algorithm>
#include <cstdio>
#include <vector>

#include "formats/Fingerprint.h"

#include "BenchSupport.h"

namespace {

using wfbench::peakRssKb;

constexpr qint64 kFileSize = 256LL * 1024 * 1024;

const QString& bigFile()
{
    static QTemporaryDir dir;
    static const QString path = [] {
        const QString p = dir.path() + "/big.bin";
        QFile f(p);
        if (!f.open(QIODevice::WriteOnly))
            return QString();
        QByteArray block(1 << 20, Qt::Uninitialized);
        quint64 x = 0x9E3779B97F4A7C15ull;
        for (qint64 written = 0; written < kFileSize; written += block.size()) {
            for (qsizetype i = 0; i < block.size(); i += 8) {
                wfbench::nextRandom(x);
                memcpy(block.data() + i, &x, 8);
            }
            f.write(block);
        }
        return p;
    }();
    return path;
}

QString runMd5sum(const QString& path)
{
    QProcess p;
    p.start("md5sum", {path});
    p.waitForFinished(-1);
    return QString::fromLatin1(p.readAllStandardOutput().left(32));
}

void BM_Fingerprint(benchmark::State& state)
{
    const QString path = bigFile();
    for (auto _ : state)
        benchmark::DoNotOptimize(fingerprintOfFile(path));
    state.SetBytesProcessed(state.iterations() * kFileSize);
}
BENCHMARK(BM_Fingerprint)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_Md5sum(benchmark::State& state)
{
    const QString path = bigFile();
    for (auto _ : state)
        benchmark::DoNotOptimize(runMd5sum(path));
    state.SetBytesProcessed(state.iterations() * kFileSize);
}
BENCHMARK(BM_Md5sum)->Unit(benchmark::kMillisecond)->UseRealTime();

constexpr int kRuns = 5;

// The wall and CPU seconds of md5sum run on the file.
wfbench::Cost md5sumCost(const QString& path)
{
    const double cpu = wfbench::childrenCpuSeconds();
    QElapsedTimer t;
    t.start();
    runMd5sum(path);
    return {t.nsecsElapsed() / 1e9, wfbench::childrenCpuSeconds() - cpu};
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    const QString path = bigFile();
    if (path.isEmpty()) {
        std::fprintf(stderr, "cannot write the test file\n");
        return 1;
    }
    runMd5sum(path);  // warm the page cache

    const long rssBefore = peakRssKb();
    const QString ours = fingerprintOfFile(path);
    const long rssGrowth = peakRssKb() - rssBefore;
    const QString theirs = runMd5sum(path);

    benchmark::RunSpecifiedBenchmarks();

    std::vector<wfbench::Cost> oursRuns, theirRuns;
    for (int i = 0; i < kRuns; ++i) {
        oursRuns.push_back(wfbench::measureCost([&] { fingerprintOfFile(path); }));
        theirRuns.push_back(md5sumCost(path));
    }
    const wfbench::Cost oursCost = wfbench::medianCost(oursRuns);
    const wfbench::Cost theirCost = wfbench::medianCost(theirRuns);
    const double tOurs = oursCost.wall;
    const double tTheirs = theirCost.wall;
    std::printf("\nfingerprint %s, md5sum %s: %s\n", qPrintable(ours), qPrintable(theirs),
                ours == theirs ? "same" : "DIFFERENT");
    std::printf("fingerprint: ratio %.2f (our time / md5sum's)  aim below 1.0; %s; fingerprint %.0f MB/s, md5sum %.0f "
                "MB/s, medians of %d\n",
                tOurs / tTheirs, wfbench::cpuNote(oursCost, theirCost).constData(), kFileSize / tOurs / 1e6,
                kFileSize / tTheirs / 1e6, kRuns);
    std::printf("peak memory growth while fingerprinting %ld KB for a %lld MB file\n", rssGrowth,
                kFileSize >> 20);
    benchmark::Shutdown();
    return 0;
}
