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

#include <QRect>
#include <QTimer>

#include <xcb/xcb.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <optional>
#include <vector>

#include "BenchSupport.h"

namespace {

// How often the screen is sampled, and every how many rows.
constexpr int kSampleEveryMs = 10;
constexpr int kRowStep = 4;
// How long after the page scripts' report the window is let settle before
// its settled picture is taken.
constexpr int kSettleMs = 1500;
// Two pictures of the window are the same when no more than this share of
// their sampled pixels differ (a page count changing), and a picture is
// blank when no more than this share differ from its commonest pixel (a
// title page's few words are more).
constexpr double kSameShare = 0.0005;
constexpr double kBlankShare = 0.0005;

// Rows of the largest window on the X server's screen, read as the program
// paints it.
class ScreenWatch {
public:
    struct Picture {
        double at = 0;  // seconds from the launch
        QRect window;
        QByteArray pixels;  // 32 bits a pixel, the sampled pixels of each row one after another
    };

    ScreenWatch()
    {
        int screenNumber = 0;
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
    ~ScreenWatch() { xcb_disconnect(m_connection); }
    ScreenWatch(const ScreenWatch&) = delete;
    ScreenWatch& operator=(const ScreenWatch&) = delete;

    bool isOpen() const { return m_root != 0; }

    // The largest viewable window below its menus and toolbar and above its
    // status line, every kRowStep-th row; no pixels while there is no
    // window.
    Picture take(double at)
    {
        Picture p;
        p.at = at;
        p.window = largestWindow();
        if (p.window.isEmpty())
            return p;
        const int top = p.window.top() + p.window.height() * 12 / 100;
        const int bottom = p.window.top() + p.window.height() * 95 / 100;
        std::vector<xcb_get_image_cookie_t> cookies;
        for (int y = top; y < bottom; y += kRowStep)
            cookies.push_back(xcb_get_image(m_connection, XCB_IMAGE_FORMAT_Z_PIXMAP, m_root, int16_t(p.window.x()),
                                            int16_t(y), uint16_t(p.window.width()), 1, ~0u));
        // Every other pixel of a row is kept: pictures are many while a
        // page opens.
        p.pixels.reserve(qsizetype(cookies.size()) * (p.window.width() / 2 + 1) * 4);
        for (xcb_get_image_cookie_t cookie : cookies) {
            xcb_get_image_reply_t* reply = xcb_get_image_reply(m_connection, cookie, nullptr);
            if (!reply)
                continue;
            const char* row = reinterpret_cast<const char*>(xcb_get_image_data(reply));
            const int length = xcb_get_image_data_length(reply);
            for (int x = 0; x + 4 <= length; x += 8)
                p.pixels.append(row + x, 4);
            std::free(reply);
        }
        return p;
    }

    // The share of the pixels of a that differ from b's (all of them when
    // the two are of different windows).
    static double difference(const Picture& a, const Picture& b)
    {
        if (a.window != b.window || a.pixels.size() != b.pixels.size() || a.pixels.isEmpty())
            return 1;
        const auto* p = reinterpret_cast<const quint32*>(a.pixels.constData());
        const auto* q = reinterpret_cast<const quint32*>(b.pixels.constData());
        const qsizetype n = a.pixels.size() / 4;
        qsizetype differ = 0;
        for (qsizetype i = 0; i < n; ++i)
            differ += (p[i] & 0xffffff) != (q[i] & 0xffffff);
        return double(differ) / double(n);
    }

    // Whether the picture shows nothing but one colour (to a few pixels).
    static bool isBlank(const Picture& a)
    {
        const qsizetype n = a.pixels.size() / 4;
        if (n == 0)
            return true;
        const auto* p = reinterpret_cast<const quint32*>(a.pixels.constData());
        std::vector<quint32> values(p, p + n);
        for (quint32& v : values)
            v &= 0xffffff;
        std::sort(values.begin(), values.end());
        qsizetype most = 0;
        for (qsizetype i = 0; i < n;) {
            qsizetype j = i;
            while (j < n && values[size_t(j)] == values[size_t(i)])
                ++j;
            most = std::max(most, j - i);
            i = j;
        }
        return double(n - most) / double(n) <= kBlankShare;
    }

private:
    QRect largestWindow()
    {
        QRect best;
        xcb_query_tree_reply_t* tree = xcb_query_tree_reply(m_connection, xcb_query_tree(m_connection, m_root), nullptr);
        if (!tree)
            return best;
        const xcb_window_t* children = xcb_query_tree_children(tree);
        const int count = xcb_query_tree_children_length(tree);
        std::vector<xcb_get_window_attributes_cookie_t> attributes;
        std::vector<xcb_get_geometry_cookie_t> geometries;
        for (int i = 0; i < count; ++i) {
            attributes.push_back(xcb_get_window_attributes(m_connection, children[i]));
            geometries.push_back(xcb_get_geometry(m_connection, children[i]));
        }
        for (int i = 0; i < count; ++i) {
            xcb_get_window_attributes_reply_t* a = xcb_get_window_attributes_reply(m_connection, attributes[size_t(i)], nullptr);
            xcb_get_geometry_reply_t* g = xcb_get_geometry_reply(m_connection, geometries[size_t(i)], nullptr);
            if (a && g && a->map_state == XCB_MAP_STATE_VIEWABLE) {
                const QRect r = QRect(g->x, g->y, g->width, g->height).intersected(m_screen);
                if (qint64(r.width()) * r.height() > qint64(best.width()) * best.height())
                    best = r;
            }
            std::free(a);
            std::free(g);
        }
        std::free(tree);
        return best;
    }

    xcb_connection_t* m_connection = nullptr;
    xcb_window_t m_root = 0;
    QRect m_screen;
};

// The moment from which the window stayed as it was once settled (the last
// picture): the first page painted; -1 when the settled window is blank.
double paintedAt(const std::vector<ScreenWatch::Picture>& pictures)
{
    if (pictures.empty() || ScreenWatch::isBlank(pictures.back()))
        return -1;
    const ScreenWatch::Picture& settled = pictures.back();
    double at = settled.at;
    for (auto it = pictures.rbegin(); it != pictures.rend(); ++it) {
        if (ScreenWatch::difference(*it, settled) > kSameShare)
            break;
        at = it->at;
    }
    return at;
}

struct Opening {
    double firstPage = -1;  // seconds from launch to the first page painted
    double reported = -1;   // seconds from launch to the page scripts' report of it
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
            if (line.contains("first page shown") && o.reported < 0)
                o.reported = now;
            else if (line.contains("pages counted") && o.counted < 0)
                o.counted = now;
        }
    });
    // The window as it changes: only pictures unlike the one before are kept.
    ScreenWatch screen;
    std::vector<ScreenWatch::Picture> pictures;
    const auto look = [&] {
        ScreenWatch::Picture picture = screen.take(clock.nsecsElapsed() / 1e9);
        if (pictures.empty() || picture.window != pictures.back().window || picture.pixels != pictures.back().pixels)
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
    // The window settles after the report; its picture then is the one the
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
        o.firstPage = paintedAt(pictures);
        if (o.firstPage < 0)
            std::fprintf(stderr, "  no page painted: %zu pictures, the last of a window %dx%d+%d+%d, %lld pixels%s\n",
                         pictures.size(), pictures.back().window.width(), pictures.back().window.height(),
                         pictures.back().window.x(), pictures.back().window.y(),
                         static_cast<long long>(pictures.back().pixels.size() / 4),
                         ScreenWatch::isBlank(pictures.back()) ? ", blank" : "");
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
        // (A reopening whose window was not seen is told apart below, not
        // counted.)
        if (haveFloor) {
            const Opening f = launch(floorProgram, book, dir.filePath(QStringLiteral("floor%1").arg(i)), 0);
            std::fprintf(stderr, "  floor painted %.2f s (reported %.2f s)\n", f.firstPage, f.reported);
            if (f.firstPage >= 0)
                floor.push_back(f.firstPage);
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
    std::printf("first_open: ratio %.2f (launch to first page painted, first opening of a 300-chapter EPUB / the bare "
                "web view program)  aim at most 1.3; %.2f s against %.2f s (the page scripts reported it at %.2f s); "
                "every page counted after %.2f s; median of %d, %s\n",
                median(first) / floorSeconds, median(first), floorSeconds, median(reported), median(counted), runs,
                wfbench::coresNote().constData());
    if (again.empty())
        std::printf("first_open_again: no reopening was seen painted (reported at %.2f s, median of %d)\n",
                    median(reportedAgain), runs);
    else
        std::printf("first_open_again: ratio %.2f (launch to first page painted, reopening / the bare web view "
                    "program)  aim at most 1.3; against the first opening %.2f (aim below 1); %.2f s (reported at "
                    "%.2f s); median of %d of %d\n",
                    median(again) / floorSeconds, median(again) / median(first), median(again),
                    median(reportedAgain), int(again.size()), runs);
    std::printf("quit_open: seconds %.2f (quitting with a book open, SIGTERM to exit)  aim below 1; median of %d\n",
                median(quit), int(quit.size()));
    std::printf("first_open_floor: seconds %.2f (a bare web view program painting a page of text, launch to painted: "
                "what no opening goes below)  median of %d\n",
                floorSeconds, int(floor.size()));
    return 0;
}
