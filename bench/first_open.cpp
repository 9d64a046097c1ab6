// The program itself, started as a reader starts it with a book: the time
// from launch to the book's first page on screen, for a 300-chapter EPUB
// shaped as a Markdown converter writes it
// (tests/fixtures/make_converter_epubs.py), on its first opening (new data
// folders, nothing cached) and on its reopening (the same folders, the book
// opened and closed once before). Also when every page was counted, and how
// long quitting takes with the book open (a SIGTERM, as a session's end
// sends it, until the process is gone). Needs an X server (scripts/bench
// starts xvfb-run without one). The moments are read from the program's
// "wf.book.opening" log on its standard error; the first page counts as
// painted from the moment the web view's area (which the log's "first page
// shown at" gives) shows, above the page's foot, the text it shows once
// settled: not the window's frame, its contents list or a blank page under
// its number. The first opening ends once the page cache is written, so
// that the reopening is one from the cache. Each launch starts once every
// process of the one before has ended.
//
//   bench_first_open [--runs N] [BOOK]
//   (WF_BENCH_LOG=FOLDER keeps each launch's log there.)
//
//   first_open: ratio R (launch to first page painted, first opening / the
//     bare web view program of the same run)  aim at most 1.3
//   first_open_again: ratio R (the same, reopening)  aim at most 1.3;
//     against the first opening Q (aim below 1)
//   quit_open: seconds S (quitting with a book open)  aim below 1
//   first_open_floor: seconds S (tools/web_view_floor, a bare web view
//     program painting a page of text: what no opening goes below)
// Each gives the processor time of the program and its processes up to the
// page scripts' report beside it.
#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>
#include <QTemporaryDir>

#include <QRect>
#include <QTimer>

#include <xcb/xcb.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <unistd.h>
#include <optional>
#include <vector>

#include "BenchSupport.h"

namespace {

// How often the screen is sampled, and every how many rows and columns: a
// line of text is some 20 rows, and the pictures are taken on the cores the
// program runs on, so they are kept small.
constexpr int kSampleEveryMs = 10;
constexpr int kRowStep = 8;
constexpr int kColumnStep = 4;
// How long after the page scripts' report the window is let settle before
// its settled picture is taken.
constexpr int kSettleMs = 1500;
// The page's own text is looked for above its foot, where the page number
// ("1 / …") stands on a page that may be blank above it.
constexpr int kFootPercent = 8;
// Two pictures of the page are the same when no more than this share of
// their sampled pixels differ, and a page is blank when no more than this
// share differ from its commonest pixel (a title page's few words are
// more).
constexpr double kSameShare = 0.0005;
constexpr double kBlankShare = 0.0005;

// The screen of the X server, every kRowStep-th row and kColumnStep-th
// pixel of it, read as the program paints it. The whole screen, not a
// window: where the program's web view stands is known only once it says
// so (with its first page), and a picture of it from before is needed.
class ScreenWatch {
public:
    struct Picture {
        double at = 0;      // seconds from the launch
        QByteArray pixels;  // 32 bits a pixel, the sampled pixels of each sampled row one after another
    };

    ScreenWatch() { connect(); }
    ~ScreenWatch() { xcb_disconnect(m_connection); }
    ScreenWatch(const ScreenWatch&) = delete;
    ScreenWatch& operator=(const ScreenWatch&) = delete;

    bool isOpen() const { return m_root != 0 && !xcb_connection_has_error(m_connection); }
    QRect screen() const { return m_screen; }
    // What went wrong with the connection to the X server, if anything did.
    QByteArray trouble() const { return m_trouble; }

    // The sampled screen; no pixels when the X server did not answer.
    Picture take(double at)
    {
        Picture p;
        p.at = at;
        // A connection the X server refused or dropped is made again: one
        // lost launch on a busy machine is a run left out.
        if (!isOpen()) {
            m_trouble = "the X server's connection failed (" + QByteArray::number(xcb_connection_has_error(m_connection))
                        + ")";
            xcb_disconnect(m_connection);
            connect();
            if (!isOpen())
                return p;
        }
        std::vector<xcb_get_image_cookie_t> cookies;
        for (int y = 0; y < m_screen.height(); y += kRowStep)
            cookies.push_back(xcb_get_image(m_connection, XCB_IMAGE_FORMAT_Z_PIXMAP, m_root, 0, int16_t(y),
                                            uint16_t(m_screen.width()), 1, ~0u));
        const qsizetype rowBytes = qsizetype(columns()) * 4;
        p.pixels.reserve(qsizetype(cookies.size()) * rowBytes);
        for (xcb_get_image_cookie_t cookie : cookies) {
            xcb_get_image_reply_t* reply = xcb_get_image_reply(m_connection, cookie, nullptr);
            const char* row = reply ? reinterpret_cast<const char*>(xcb_get_image_data(reply)) : nullptr;
            const int length = reply ? xcb_get_image_data_length(reply) : 0;
            if (length < m_screen.width() * 4) {
                std::free(reply);
                return Picture{at, {}};
            }
            for (int x = 0; x < m_screen.width(); x += kColumnStep)
                p.pixels.append(row + qsizetype(x) * 4, 4);
            std::free(reply);
        }
        return p;
    }

    // The sampled pixels of area (screen coordinates) in a picture, without
    // their alpha byte.
    std::vector<quint32> pixelsIn(const Picture& a, const QRect& area) const
    {
        std::vector<quint32> out;
        const QRect r = area.intersected(m_screen);
        if (a.pixels.isEmpty() || r.isEmpty())
            return out;
        const auto* p = reinterpret_cast<const quint32*>(a.pixels.constData());
        const int cols = columns();
        for (int y = (r.top() + kRowStep - 1) / kRowStep * kRowStep; y <= r.bottom(); y += kRowStep)
            for (int x = (r.left() + kColumnStep - 1) / kColumnStep * kColumnStep; x <= r.right(); x += kColumnStep)
                out.push_back(p[qsizetype(y / kRowStep) * cols + x / kColumnStep] & 0xffffff);
        return out;
    }

    // The share of the sampled pixels of area that differ between a and b
    // (all of them when either has none).
    double difference(const Picture& a, const Picture& b, const QRect& area) const
    {
        const std::vector<quint32> p = pixelsIn(a, area);
        const std::vector<quint32> q = pixelsIn(b, area);
        if (p.empty() || p.size() != q.size())
            return 1;
        size_t differ = 0;
        for (size_t i = 0; i < p.size(); ++i)
            differ += p[i] != q[i];
        return double(differ) / double(p.size());
    }

    // The share of area's sampled pixels that are not its commonest one:
    // the ink on the page.
    double ink(const Picture& a, const QRect& area) const
    {
        std::vector<quint32> values = pixelsIn(a, area);
        if (values.empty())
            return 0;
        std::sort(values.begin(), values.end());
        size_t most = 0;
        for (size_t i = 0; i < values.size();) {
            size_t j = i;
            while (j < values.size() && values[j] == values[i])
                ++j;
            most = std::max(most, j - i);
            i = j;
        }
        return double(values.size() - most) / double(values.size());
    }

private:
    void connect()
    {
        int screenNumber = 0;
        m_root = 0;
        m_connection = xcb_connect(nullptr, &screenNumber);
        if (xcb_connection_has_error(m_connection))
            return;
        xcb_screen_iterator_t it = xcb_setup_roots_iterator(xcb_get_setup(m_connection));
        for (int i = 0; i < screenNumber && it.rem; ++i)
            xcb_screen_next(&it);
        if (it.rem) {
            m_root = it.data->root;
            m_screen = QRect(0, 0, it.data->width_in_pixels, it.data->height_in_pixels);
        }
    }

    int columns() const { return (m_screen.width() + kColumnStep - 1) / kColumnStep; }

    xcb_connection_t* m_connection = nullptr;
    xcb_window_t m_root = 0;
    QRect m_screen;
    QByteArray m_trouble;
};

// The web view's place on the screen from the program's "first page shown
// at X,Y WxH"; an empty one when the line does not say.
QRect viewArea(const QByteArray& line)
{
    int x = 0, y = 0, w = 0, h = 0;
    const qsizetype at = line.indexOf("first page shown at ");
    if (at < 0 || std::sscanf(line.constData() + at, "first page shown at %d,%d %dx%d", &x, &y, &w, &h) != 4)
        return {};
    return QRect(x, y, w, h);
}

// The page's text: the view above its foot.
QRect textArea(const QRect& view)
{
    return QRect(view.x(), view.y(), view.width(), view.height() * (100 - kFootPercent) / 100);
}

// The moment from which the page's text stayed as it was once settled (the
// last picture): the first page painted; -1 when the settled page shows no
// text. why says what was seen then.
double paintedAt(const ScreenWatch& screen, const std::vector<ScreenWatch::Picture>& pictures, const QRect& view,
                 QByteArray* why)
{
    const QRect area = textArea(view);
    if (pictures.empty() || pictures.back().pixels.isEmpty()) {
        *why = "the screen could not be read: " + (screen.trouble().isEmpty() ? "no picture" : screen.trouble());
        return -1;
    }
    if (area.intersected(screen.screen()).isEmpty()) {
        *why = "the program said no place of its page on the screen";
        return -1;
    }
    const ScreenWatch::Picture& settled = pictures.back();
    const double ink = screen.ink(settled, area);
    if (ink <= kBlankShare) {
        *why = QByteArrayLiteral("the page at ") + QByteArray::number(area.x()) + ',' + QByteArray::number(area.y())
               + ' ' + QByteArray::number(area.width()) + 'x' + QByteArray::number(area.height())
               + " was blank once settled (ink " + QByteArray::number(ink, 'f', 5) + ")";
        return -1;
    }
    double at = settled.at;
    for (auto it = pictures.rbegin(); it != pictures.rend(); ++it) {
        if (screen.difference(*it, settled, area) > kSameShare)
            break;
        at = it->at;
    }
    return at;
}

// The processes started by pid and by those it started, as they stand.
std::vector<qint64> descendantsOf(qint64 pid)
{
    std::vector<qint64> found;
    std::vector<qint64> toVisit{pid};
    while (!toVisit.empty()) {
        const qint64 parent = toVisit.back();
        toVisit.pop_back();
        const QDir tasks(QStringLiteral("/proc/%1/task").arg(parent));
        for (const QString& task : tasks.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
            QFile children(tasks.filePath(task + QStringLiteral("/children")));
            if (!children.open(QIODevice::ReadOnly))
                continue;
            for (const QByteArray& word : children.readAll().simplified().split(' ')) {
                bool ok = false;
                const qint64 child = word.toLongLong(&ok);
                if (ok && std::find(found.begin(), found.end(), child) == found.end()) {
                    found.push_back(child);
                    toVisit.push_back(child);
                }
            }
        }
    }
    return found;
}

// Whether a process still runs (an ended one left unreaped counts as gone).
bool isAlive(qint64 pid)
{
    QFile status(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!status.open(QIODevice::ReadOnly))
        return false;
    const QByteArray line = status.readAll();
    const qsizetype end = line.lastIndexOf(')');
    return end >= 0 && end + 2 < line.size() && line.at(end + 2) != 'Z' && line.at(end + 2) != 'X';
}

// The processor seconds (user and system, every thread) the process pid
// and every process it started have used so far, ended ones it waited for
// included.
double treeCpuSeconds(qint64 pid)
{
    std::vector<qint64> pids = descendantsOf(pid);
    pids.push_back(pid);
    const double tick = double(sysconf(_SC_CLK_TCK));
    double total = 0;
    for (const qint64 one : pids) {
        QFile stat(QStringLiteral("/proc/%1/stat").arg(one));
        if (!stat.open(QIODevice::ReadOnly))
            continue;
        const QByteArray line = stat.readAll();
        const qsizetype end = line.lastIndexOf(')');
        if (end < 0)
            continue;
        // After the name: state, then fields 4 on; utime, stime, cutime and
        // cstime are fields 14 to 17.
        const QList<QByteArray> fields = line.mid(end + 2).split(' ');
        for (int field = 14; field <= 17; ++field)
            if (fields.size() > field - 3)
                total += fields.at(field - 3).toDouble() / tick;
    }
    return total;
}

struct Opening {
    double firstPage = -1;  // seconds from launch to the first page painted
    double reported = -1;   // seconds from launch to the page scripts' report of it
    double counted = -1;    // seconds from launch to every page counted; -1 when not seen
    double quit = -1;       // seconds from SIGTERM to the end of the process
    double cpu = -1;        // processor seconds of the program and its processes up to the report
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
    QRect view;
    // WF_BENCH_LOG names a folder that keeps each launch's log, its lines
    // timed from the launch (to see what a slow one did).
    QFile log;
    if (const QString folder = qEnvironmentVariable("WF_BENCH_LOG"); !folder.isEmpty()) {
        static int launches = 0;
        QDir().mkpath(folder);
        log.setFileName(QDir(folder).filePath(QStringLiteral("launch-%1-%2.log")
                                                  .arg(++launches)
                                                  .arg(QFileInfo(program).fileName())));
        log.open(QIODevice::WriteOnly | QIODevice::Truncate);
    }
    QObject::connect(&p, &QProcess::readyReadStandardError, [&] {
        pending += p.readAllStandardError();
        qsizetype end;
        while ((end = pending.indexOf('\n')) >= 0) {
            const QByteArray line = pending.left(end);
            if (log.isOpen())
                log.write(QByteArray::number(clock.nsecsElapsed() / 1e9, 'f', 3) + ' ' + line + '\n');
            pending.remove(0, end + 1);
            const double now = clock.nsecsElapsed() / 1e9;
            if (line.contains("first page shown") && o.reported < 0) {
                o.reported = now;
                o.cpu = treeCpuSeconds(p.processId());
                view = viewArea(line);
            }
            else if (line.contains("pages counted") && o.counted < 0)
                o.counted = now;
        }
    });
    // The screen as it changes: only pictures unlike the one before are kept.
    ScreenWatch screen;
    std::vector<ScreenWatch::Picture> pictures;
    const auto look = [&] {
        ScreenWatch::Picture picture = screen.take(clock.nsecsElapsed() / 1e9);
        if (pictures.empty() || picture.pixels != pictures.back().pixels)
            pictures.push_back(std::move(picture));
    };
    QTimer sampler;
    sampler.setTimerType(Qt::PreciseTimer);
    QObject::connect(&sampler, &QTimer::timeout, look);
    clock.start();
    p.start(program, {book});
    if (!p.waitForStarted(30000))
        return o;
    sampler.start(kSampleEveryMs);
    wfbench::waitFor([&] { return o.reported >= 0 || p.state() == QProcess::NotRunning; }, 120000);
    // The page settles after the report; its picture then is the one the
    // first page was painted into.
    if (o.reported >= 0) {
        wfbench::waitFor(
            [&] {
                return p.state() == QProcess::NotRunning || clock.nsecsElapsed() / 1e9 > o.reported + kSettleMs / 1e3;
            },
            kSettleMs + 1000);
    }
    sampler.stop();
    if (p.state() != QProcess::NotRunning) {
        look();
        QByteArray why;
        o.firstPage = paintedAt(screen, pictures, view, &why);
        if (o.firstPage < 0)
            std::fprintf(stderr, "  no page painted: %s (%zu pictures)\n", why.constData(), pictures.size());
    }
    pictures.clear();
    if (o.reported >= 0)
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
    const std::vector<qint64> helpers = descendantsOf(p.processId());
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
    // The web engine's processes end after the program: the next launch
    // starts, as this one did, on cores no dying process still holds.
    wfbench::waitFor([&] { return std::none_of(helpers.begin(), helpers.end(), isAlive); }, 10000);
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
    if (qEnvironmentVariableIsEmpty("DISPLAY") || !ScreenWatch().isOpen()) {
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
    std::vector<double> first, again, counted, quit, floor, reported, reportedAgain;
    // Each opening against the floor of its own run (the machine's load
    // moves between runs), and the processor seconds up to the report.
    std::vector<double> firstRatios, againRatios, firstCpu, againCpu, floorCpu;
    const QString floorProgram = QCoreApplication::applicationDirPath() + QStringLiteral("/web_view_floor");
    const bool haveFloor = QFileInfo(floorProgram).isExecutable();
    for (int i = 0; i < runs; ++i) {
        const QString home = dir.filePath(QStringLiteral("run%1").arg(i));
        const Opening o = launch(program, book, home, 120000);
        const Opening r = launch(program, book, home, 5000);
        std::fprintf(stderr, "run %d: first opening painted %.2f s (reported %.2f s, pages counted %.2f s, quit %.2f "
                             "s); reopening painted %.2f s (reported %.2f s, quit %.2f s)\n",
                     i + 1, o.firstPage, o.reported, o.counted, o.quit, r.firstPage, r.reported, r.quit);
        if (o.firstPage < 0) {
            std::fprintf(stderr, "first_open: run %d showed no first page\n", i + 1);
            return 1;
        }
        // (A reopening whose page was not seen is told apart below, not
        // counted.)
        if (haveFloor) {
            const Opening f = launch(floorProgram, book, dir.filePath(QStringLiteral("floor%1").arg(i)), 0);
            std::fprintf(stderr, "  floor painted %.2f s (reported %.2f s); processor seconds to the report: %.2f, "
                                 "%.2f again, floor %.2f\n",
                         f.firstPage, f.reported, o.cpu, r.cpu, f.cpu);
            if (f.firstPage >= 0) {
                floor.push_back(f.firstPage);
                firstRatios.push_back(o.firstPage / f.firstPage);
                if (r.firstPage >= 0)
                    againRatios.push_back(r.firstPage / f.firstPage);
                if (f.cpu > 0) {
                    floorCpu.push_back(f.cpu);
                    firstCpu.push_back(o.cpu);
                    if (r.cpu >= 0)
                        againCpu.push_back(r.cpu);
                }
            }
        }
        first.push_back(o.firstPage);
        if (r.firstPage >= 0)
            again.push_back(r.firstPage);
        reported.push_back(o.reported);
        reportedAgain.push_back(r.reported);
        if (o.counted >= 0)
            counted.push_back(o.counted);
        if (o.quit >= 0)
            quit.push_back(o.quit);
        if (r.quit >= 0)
            quit.push_back(r.quit);
    }
    const double floorSeconds = median(floor);
    if (floorSeconds <= 0) {
        std::fprintf(stderr, "first_open: the bare web view program painted no page\n");
        return 1;
    }
    const double cpuFloor = median(floorCpu);
    std::printf("first_open: ratio %.2f (launch to first page painted, first opening of a 300-chapter EPUB / the bare "
                "web view program of the same run, median of the runs' ratios)  aim at most 1.3; %.2f s against "
                "%.2f s (the page scripts reported it at %.2f s); processor time to the report %.2f s against %.2f s, "
                "ratio %.2f; every page counted after %.2f s; median of %d, %s\n",
                median(firstRatios), median(first), floorSeconds, median(reported), median(firstCpu), cpuFloor,
                cpuFloor > 0 ? median(firstCpu) / cpuFloor : -1, median(counted), runs, wfbench::coresNote().constData());
    if (again.empty())
        std::printf("first_open_again: no reopening was seen painted (reported at %.2f s, median of %d)\n",
                    median(reportedAgain), runs);
    else
        std::printf("first_open_again: ratio %.2f (launch to first page painted, reopening / the bare web view "
                    "program of the same run)  aim at most 1.3; against the first opening %.2f (aim below 1); %.2f s "
                    "(reported at %.2f s); processor time to the report %.2f s, ratio %.2f; median of %d of %d\n",
                    median(againRatios), median(again) / median(first), median(again), median(reportedAgain),
                    median(againCpu), cpuFloor > 0 ? median(againCpu) / cpuFloor : -1, int(again.size()), runs);
    std::printf("quit_open: seconds %.2f (quitting with a book open, SIGTERM to exit)  aim below 1; median of %d\n",
                median(quit), int(quit.size()));
    std::printf("first_open_floor: seconds %.2f (a bare web view program painting a page of text, launch to painted: "
                "what no opening goes below)  median of %d\n",
                floorSeconds, int(floor.size()));
    return 0;
}
