#pragma once
// What several benchmarks share: made-up words for generated books, a zip
// or 7-Zip entry written with libarchive, the fts5 table of a reference
// index, the fixture scripts that write input books, the timing of a
// reference program (wall and CPU time), the median and percentiles of
// runs (also of Google Benchmark's repetitions), the peak resident memory,
// the cores this run may use (and whether scripts/bench keeps them busy)
// and a wait that lets the event loop run. Main thread.
#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTimer>
#include <QFile>
#include <QProcess>
#include <QString>
#include <QStringList>

#include <benchmark/benchmark.h>

#include <archive.h>
#include <archive_entry.h>
#include <sqlite3.h>
#include <sched.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <functional>
#include <iterator>
#include <map>
#include <string>
#include <random>
#include <vector>

namespace wfbench {

// The middle of the values (the upper one of an even count); ifEmpty
// without any.
inline double median(std::vector<double> values, double ifEmpty = 0)
{
    if (values.empty())
        return ifEmpty;
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

// The value at the fraction p (0 to 1) of the sorted values, the lower
// neighbour without interpolation; 0 without any.
inline double percentile(std::vector<double> values, double p)
{
    if (values.empty())
        return 0;
    std::sort(values.begin(), values.end());
    return values[size_t(p * double(values.size() - 1))];
}

// Runs python3 on a script of tests/fixtures (the name, as "make_pdfs.py")
// with the arguments; true when it ended within timeoutMs with exit code 0.
inline bool runFixtureScript(const QString& script, const QStringList& arguments, int timeoutMs)
{
    QProcess p;
    p.start(QStringLiteral("python3"),
            QStringList{QStringLiteral(WF_BENCH_SOURCE_DIR "/tests/fixtures/") + script} + arguments);
    return p.waitForFinished(timeoutMs) && p.exitCode() == 0;
}

inline double seconds(const timeval& tv)
{
    return double(tv.tv_sec) + double(tv.tv_usec) / 1e6;
}

// The CPU seconds (user and system, every thread) this process has used.
inline double processCpuSeconds()
{
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return seconds(u.ru_utime) + seconds(u.ru_stime);
}

// The CPU seconds the ended child processes have used.
inline double childrenCpuSeconds()
{
    rusage u{};
    getrusage(RUSAGE_CHILDREN, &u);
    return seconds(u.ru_utime) + seconds(u.ru_stime);
}

// How many cores this process may run on (what taskset left it): both
// sides of a ratio are measured on the same ones.
inline int usableCores()
{
    cpu_set_t set;
    CPU_ZERO(&set);
    if (sched_getaffinity(0, sizeof set, &set) != 0)
        return 0;
    return CPU_COUNT(&set);
}

// Wall and CPU seconds of one piece of work.
struct Cost {
    double wall = 0;
    double cpu = 0;
};

// The medians, wall and CPU apart, of costs.
inline Cost medianCost(const std::vector<Cost>& costs)
{
    std::vector<double> wall, cpu;
    for (const Cost& c : costs) {
        wall.push_back(c.wall);
        cpu.push_back(c.cpu);
    }
    return {median(wall), median(cpu)};
}

// The wall and CPU seconds of work done in this process (its every thread).
template <typename F>
Cost measureCost(F&& work)
{
    const double cpu = processCpuSeconds();
    QElapsedTimer t;
    t.start();
    work();
    return {double(t.nsecsElapsed()) / 1e9, processCpuSeconds() - cpu};
}

// The median wall and CPU seconds of runs of a program, its output thrown
// away, before() called ahead of each; zeros when a run failed or took
// longer than timeoutMs.
inline Cost medianRunCost(const QString& program, const QStringList& arguments, int runs, int timeoutMs,
                          const std::function<void()>& before = {})
{
    std::vector<Cost> costs;
    for (int i = 0; i < runs; ++i) {
        if (before)
            before();
        QProcess p;
        p.setStandardOutputFile(QProcess::nullDevice());
        const double cpu = childrenCpuSeconds();
        QElapsedTimer t;
        t.start();
        p.start(program, arguments);
        if (!p.waitForFinished(timeoutMs) || p.exitCode() != 0)
            return {};
        costs.push_back({double(t.nsecsElapsed()) / 1e9, childrenCpuSeconds() - cpu});
    }
    return medianCost(costs);
}

// The median seconds of runs of a program, its output thrown away, before()
// called ahead of each; 0 when a run failed or took longer than timeoutMs.
inline double medianRunSeconds(const QString& program, const QStringList& arguments, int runs, int timeoutMs,
                               const std::function<void()>& before = {})
{
    return medianRunCost(program, arguments, runs, timeoutMs, before).wall;
}

// Whether scripts/bench --busy keeps the cores busy with spinners of its
// own while this program runs.
inline bool underLoad()
{
    return qEnvironmentVariableIntValue("WF_BENCH_BUSY") == 1;
}

// The cores both sides had, as "on 2 cores" or "on 2 busy cores".
inline QByteArray coresNote()
{
    return "on " + QByteArray::number(usableCores()) + (underLoad() ? " busy cores" : " cores");
}

// What follows a headline's wall-clock ratio: the CPU-time ratio and the
// cores both sides had, as "CPU-time ratio 1.23, on 2 cores"; with an aim,
// "CPU-time ratio 1.23 (aim at most 2), on 2 cores", which scripts/bench
// holds against it.
inline QByteArray cpuNote(const Cost& ours, const Cost& reference, double aimAtMost = 0)
{
    QByteArray note = "CPU-time ratio " + QByteArray::number(reference.cpu > 0 ? ours.cpu / reference.cpu : 0.0, 'f', 2);
    if (aimAtMost > 0)
        note += " (aim at most " + QByteArray::number(aimAtMost) + ")";
    return note + ", " + coresNote();
}

// The CPU seconds of this process's live child processes and theirs (the
// web engine's), read from /proc; 0 where there is none.
inline double liveDescendantsCpuSeconds()
{
    struct Proc {
        int pid;
        int parent;
        double cpu;
    };
    std::vector<Proc> procs;
    const long ticks = sysconf(_SC_CLK_TCK);
    const QStringList entries = QDir(QStringLiteral("/proc")).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    for (const QString& entry : entries) {
        bool isPid = false;
        const int pid = entry.toInt(&isPid);
        if (!isPid)
            continue;
        QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
        if (!stat.open(QIODevice::ReadOnly))
            continue;
        const QByteArray line = stat.readAll();
        // The name may hold spaces and brackets: the fields start after its last ')'.
        const qsizetype close = line.lastIndexOf(')');
        if (close < 0)
            continue;
        const QList<QByteArray> fields = line.mid(close + 2).split(' ');
        // state ppid ... utime (14th field of the line, 12th here) stime
        if (fields.size() < 13)
            continue;
        procs.push_back({pid, fields.at(1).toInt(), double(fields.at(11).toLongLong() + fields.at(12).toLongLong())
                                                        / double(ticks > 0 ? ticks : 100)});
    }
    double sum = 0;
    std::vector<int> parents{int(getpid())};
    while (!parents.empty()) {
        const int parent = parents.back();
        parents.pop_back();
        for (const Proc& p : procs) {
            if (p.parent == parent) {
                sum += p.cpu;
                parents.push_back(p.pid);
            }
        }
    }
    return sum;
}

// The CPU seconds of this process, of its ended children and of the live
// ones (the web engine's processes, to a tick): what a piece of work that
// runs in other processes too costs the machine.
inline double treeCpuSeconds()
{
    return processCpuSeconds() + childrenCpuSeconds() + liveDescendantsCpuSeconds();
}

// The peak resident memory of this process so far, in KB.
inline long peakRssKb()
{
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return u.ru_maxrss;
}

// Runs the event loop until done() holds; false when timeoutMs passed first.
// The loop sleeps between events and looks every millisecond: a wait that
// spun would burn a core and swell the CPU time it is measured with.
inline bool waitFor(const std::function<bool()>& done, int timeoutMs = 120000)
{
    if (done())
        return true;
    QElapsedTimer t;
    t.start();
    bool met = false;
    QEventLoop loop;
    QTimer look;
    look.setTimerType(Qt::PreciseTimer);
    QObject::connect(&look, &QTimer::timeout, &loop, [&] {
        if (done()) {
            met = true;
            loop.quit();
        } else if (t.elapsed() > timeoutMs) {
            loop.quit();
        }
    });
    look.start(1);
    loop.exec();
    return met;
}

// Google Benchmark's table as it prints it (no colours, so that a script
// reads the lines as they are), keeping the median of each benchmark's
// repetitions: a benchmark registered with ->Repetitions(N) (and
// ->MeasureProcessCPUTime() for the CPU time of every thread) is then
// the median of N runs, never one lone iteration.
class MedianReporter : public benchmark::ConsoleReporter {
public:
    MedianReporter() : ConsoleReporter(OO_Tabular) {}
    void ReportRuns(const std::vector<Run>& runs) override
    {
        ConsoleReporter::ReportRuns(runs);
        for (const Run& r : runs) {
            if (r.error_occurred)
                continue;
            // Without repetitions the one run stands for itself.
            const bool median = r.run_type == Run::RT_Aggregate && r.aggregate_name == "median";
            if (median || (r.run_type == Run::RT_Iteration && r.repetitions <= 1))
                m_costs[r.run_name.function_name] = {secondsOf(r, r.GetAdjustedRealTime()),
                                                     secondsOf(r, r.GetAdjustedCPUTime())};
        }
    }
    // The median wall and CPU seconds of a benchmark (its function's name,
    // as "BM_Fingerprint"); null when it did not run.
    const Cost* cost(const std::string& name) const
    {
        const auto it = m_costs.find(name);
        return it == m_costs.end() ? nullptr : &it->second;
    }

private:
    static double secondsOf(const Run& r, double time)
    {
        return time / benchmark::GetTimeUnitMultiplier(r.time_unit);
    }
    std::map<std::string, Cost> m_costs;
};

// ---- generated books ----------------------------------------------------------------------------

// The next number of a xorshift sequence (s must not be 0).
inline quint64 nextRandom(quint64& s)
{
    s ^= s << 13;
    s ^= s >> 7;
    s ^= s << 17;
    return s;
}

// Words of 2 to 10 lower-case letters drawn from the sequence.
inline std::vector<QByteArray> randomWords(quint64& seed, int count)
{
    std::vector<QByteArray> words;
    for (int i = 0; i < count; ++i) {
        QByteArray w;
        const int len = 2 + int(nextRandom(seed) % 9);
        for (int k = 0; k < len; ++k)
            w.append(char('a' + nextRandom(seed) % 26));
        words.push_back(w);
    }
    return words;
}

// Made-up words of minSyllables to 4 syllables, as titles, authors and the
// words of a book have.
inline std::vector<QString> madeUpWords(std::mt19937& random, int count, int minSyllables)
{
    static const char* syllables[] = {"ka", "lo", "mi", "ren", "tha", "or", "ven", "sil", "dor", "an", "el",
                                      "is", "quor", "bri", "stel", "mon", "ar", "ith", "ul", "gan", "fe", "ny",
                                      "ro", "sa", "tu", "ve", "ce", "di", "po", "ha", "lé", "ço"};
    std::uniform_int_distribution<int> syllable(0, int(std::size(syllables)) - 1);
    std::uniform_int_distribution<int> length(minSyllables, 4);
    std::vector<QString> words;
    for (int i = 0; i < count; ++i) {
        QString word;
        const int n = length(random);
        for (int s = 0; s < n; ++s)
            word += QString::fromUtf8(syllables[syllable(random)]);
        words.push_back(word);
    }
    return words;
}

// A file entry of an archive being written.
inline void addArchiveEntry(archive* a, const QByteArray& name, const QByteArray& data)
{
    archive_entry* e = archive_entry_new();
    archive_entry_set_pathname(e, name.constData());
    archive_entry_set_filetype(e, AE_IFREG);
    archive_entry_set_perm(e, 0644);
    archive_entry_set_size(e, data.size());
    archive_write_header(a, e);
    archive_write_data(a, data.constData(), size_t(data.size()));
    archive_entry_free(e);
}

// ---- reference indexes --------------------------------------------------------------------------

// Makes the fts5 table of one column "body" (Unicode words, diacritics
// folded) holding the texts, in one transaction.
template <typename Texts>
void fillFts5Table(sqlite3* db, const QByteArray& table, const Texts& texts)
{
    sqlite3_exec(db,
                 ("CREATE VIRTUAL TABLE " + table + " USING fts5(body, tokenize='unicode61 remove_diacritics 2');")
                     .constData(),
                 nullptr, nullptr, nullptr);
    sqlite3_exec(db, "BEGIN;", nullptr, nullptr, nullptr);
    sqlite3_stmt* insert = nullptr;
    sqlite3_prepare_v2(db, ("INSERT INTO " + table + "(body) VALUES(?1)").constData(), -1, &insert, nullptr);
    for (const QString& text : texts) {
        const QByteArray utf8 = text.toUtf8();
        sqlite3_bind_text(insert, 1, utf8.constData(), int(utf8.size()), SQLITE_TRANSIENT);
        sqlite3_step(insert);
        sqlite3_reset(insert);
    }
    sqlite3_finalize(insert);
    sqlite3_exec(db, "COMMIT;", nullptr, nullptr, nullptr);
}

} // namespace wfbench
