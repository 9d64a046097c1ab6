// The program itself, started as a reader starts it with a book: the time
// from launch to the book's first page on screen, for a 300-chapter EPUB
// shaped as a Markdown converter writes it
// (tests/fixtures/make_converter_epubs.py), on its first opening (new data
// folders, nothing cached) and on its reopening (the same folders, the book
// opened and closed once before). Also when every page was counted, and how
// long quitting takes with the book open (a SIGTERM, as a session's end
// sends it, until the process is gone). Needs an X server (scripts/bench
// starts xvfb-run without one). The moments are read from the program's
// "wf.book.opening" log on its standard error. The first opening ends
// once the page cache is written, so that the reopening is one from the
// cache.
//
//   bench_first_open [--runs N] [BOOK]
//
//   first_open: seconds S (launch to first page, first opening)  aim below 2
//   first_open_again: seconds S (launch to first page, reopening)  aim below 1
//   quit_open: seconds S (quitting with a book open)  aim below 1
//   first_open_floor: seconds S (a bare web view program showing a
//     one-line page, tools/web_view_floor: what no reopening can go below)
#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QProcess>
#include <QProcessEnvironment>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <vector>

#include "BenchSupport.h"

namespace {

struct Opening {
    double firstPage = -1;  // seconds from launch
    double counted = -1;    // seconds from launch to every page counted; -1 when not seen
    double quit = -1;       // seconds from SIGTERM to the end of the process
};

// Starts the program on the book with its data in home, waits for the
// first page (and, for up to countMs more, the page count), then quits it.
Opening launch(const QString& program, const QString& book, const QString& home, int countMs)
{
    Opening o;
    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    for (const char* var : {"XDG_DATA_HOME", "XDG_CACHE_HOME", "XDG_CONFIG_HOME", "XDG_RUNTIME_DIR"}) {
        const QString dir = home + QLatin1Char('/') + QString::fromLatin1(var);
        QDir().mkpath(dir);
        QFile::setPermissions(dir, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        env.insert(QString::fromLatin1(var), dir);
    }
    env.insert(QStringLiteral("QT_LOGGING_RULES"), QStringLiteral("wf.book.opening.info=true"));
    if (!env.contains(QStringLiteral("QTWEBENGINE_CHROMIUM_FLAGS")))
        env.insert(QStringLiteral("QTWEBENGINE_CHROMIUM_FLAGS"), QStringLiteral("--disable-gpu"));
    env.insert(QStringLiteral("QTWEBENGINE_DISABLE_SANDBOX"), QStringLiteral("1"));
    p.setProcessEnvironment(env);
    p.setStandardOutputFile(QProcess::nullDevice());
    QElapsedTimer clock;
    QByteArray pending;
    QObject::connect(&p, &QProcess::readyReadStandardError, [&] {
        pending += p.readAllStandardError();
        qsizetype end;
        while ((end = pending.indexOf('\n')) >= 0) {
            const QByteArray line = pending.left(end);
            pending.remove(0, end + 1);
            const double now = clock.nsecsElapsed() / 1e9;
            if (line.contains("first page shown") && o.firstPage < 0)
                o.firstPage = now;
            else if (line.contains("pages counted") && o.counted < 0)
                o.counted = now;
        }
    });
    clock.start();
    p.start(program, {book});
    if (!p.waitForStarted(30000))
        return o;
    wfbench::waitFor([&] { return o.firstPage >= 0 || p.state() == QProcess::NotRunning; }, 120000);
    if (o.firstPage >= 0)
        wfbench::waitFor([&] { return o.counted >= 0 || p.state() == QProcess::NotRunning; }, countMs);
    // The page cache is written a moment after the count (on a busy machine
    // seconds after): quitting before it would make the next opening a
    // first one again.
    if (o.counted >= 0) {
        const QDir cache(home + QStringLiteral("/XDG_DATA_HOME/Wrenfield/Cache"));
        wfbench::waitFor(
            [&] {
                return !cache.entryList({QStringLiteral("*book*")}, QDir::Files).isEmpty()
                       || p.state() == QProcess::NotRunning;
            },
            countMs);
    }
    if (p.state() != QProcess::NotRunning) {
        QElapsedTimer quitting;
        quitting.start();
        p.terminate();
        if (p.waitForFinished(60000))
            o.quit = quitting.nsecsElapsed() / 1e9;
        else
            p.kill();
        p.waitForFinished(10000);
    }
    return o;
}

double median(const std::vector<double>& v)
{
    return wfbench::median(v, -1);
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    int runs = 3;
    QString book;
    const QStringList args = app.arguments().mid(1);
    for (int i = 0; i < args.size(); ++i) {
        if (args[i] == QLatin1String("--runs") && i + 1 < args.size())
            runs = std::max(1, args[++i].toInt());
        else
            book = args[i];
    }
    if (qEnvironmentVariableIsEmpty("DISPLAY")) {
        std::fprintf(stderr, "first_open: needs an X server (run it with xvfb-run)\n");
        return 1;
    }
    const QString program = QCoreApplication::applicationDirPath() + QStringLiteral("/../wrenfield");
    if (!QFileInfo(program).isExecutable()) {
        std::fprintf(stderr, "first_open: no program at %s\n", qPrintable(program));
        return 1;
    }
    QTemporaryDir dir;
    if (book.isEmpty()) {
        book = dir.filePath(QStringLiteral("long.epub"));
        if (!wfbench::runFixtureScript(QStringLiteral("make_converter_epubs.py"), {QStringLiteral("--long"), book},
                                       120000)) {
            std::fprintf(stderr, "first_open: cannot write the book\n");
            return 1;
        }
    }
    book = QFileInfo(book).absoluteFilePath();

    // One launch first, untimed: the program's files and the web engine's in
    // the page cache, as for any program started before.
    launch(program, book, dir.filePath(QStringLiteral("warm")), 0);
    std::vector<double> first, again, counted, quit, floor;
    const QString floorProgram = QCoreApplication::applicationDirPath() + QStringLiteral("/web_view_floor");
    const bool haveFloor = QFileInfo(floorProgram).isExecutable();
    for (int i = 0; i < runs; ++i) {
        const QString home = dir.filePath(QStringLiteral("run%1").arg(i));
        const Opening o = launch(program, book, home, 120000);
        const Opening r = launch(program, book, home, 5000);
        std::fprintf(stderr, "run %d: first opening %.2f s (pages counted %.2f s, quit %.2f s); reopening %.2f s "
                             "(quit %.2f s)\n",
                     i + 1, o.firstPage, o.counted, o.quit, r.firstPage, r.quit);
        if (o.firstPage < 0 || r.firstPage < 0) {
            std::fprintf(stderr, "first_open: run %d showed no first page\n", i + 1);
            return 1;
        }
        if (haveFloor) {
            const Opening f = launch(floorProgram, book, dir.filePath(QStringLiteral("floor%1").arg(i)), 0);
            if (f.firstPage >= 0)
                floor.push_back(f.firstPage);
        }
        first.push_back(o.firstPage);
        again.push_back(r.firstPage);
        if (o.counted >= 0)
            counted.push_back(o.counted);
        if (o.quit >= 0)
            quit.push_back(o.quit);
        if (r.quit >= 0)
            quit.push_back(r.quit);
    }
    std::printf("first_open: seconds %.2f (launch to first page, first opening of a 300-chapter EPUB)  aim below 2; "
                "every page counted after %.2f s; median of %d, on %d cores\n",
                median(first), median(counted), runs, wfbench::usableCores());
    std::printf("first_open_again: seconds %.2f (launch to first page, reopening)  aim below 1; median of %d\n",
                median(again), runs);
    std::printf("quit_open: seconds %.2f (quitting with a book open, SIGTERM to exit)  aim below 1; median of %d\n",
                median(quit), int(quit.size()));
    if (!floor.empty())
        std::printf("first_open_floor: seconds %.2f (a bare web view program showing a one-line page, launch to "
                    "shown: what no reopening goes below)  median of %d\n",
                    median(floor), int(floor.size()));
    return 0;
}
