// The library's list viewer and cover flow against its icon grid, on a
// generated library of 50,000 books in one collection (the first 200 real
// EPUB files with covers, written by tests/fixtures/make_library_books.py;
// the rest records of files that are not on this disk):
// - the first screen of each viewer: from selecting the collection in the
//   side bar to the viewer's first screen painted (items gathered, laid
//   out and drawn), the median of three rounds after one to warm up, in
//   the same run for the three viewers;
// - the cover flow's frames while it steps from cover to cover (each step
//   animated, every frame painted as the animation runs), p50 and p95.
//
// Runs on the offscreen platform in a private set of XDG folders. Prints
// "library_views: ratio R (slowest first screen / icon grid first screen)"
// and the figures behind it, then the cover flow's frame times.
#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QUrl>

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <vector>

#include "library/Database.h"
#include "library/FoldersTree.h"
#include "platform/Defaults.h"
#include "shelf/HomeShelfViewController.h"
#include "shelf/IconViewController.h"
#include "shelf/LibraryOutlineModel.h"
#include "shelf/ShelfCoverFlow.h"
#include "shelf/ShelfIcons.h"
#include "shelf/ShelfOutlineViewController.h"
#include "shelf/ShelfView.h"

#include "LibraryBenchSupport.h"

namespace {

constexpr int kBooks = 50000;
constexpr int kCovers = 200;
constexpr int kRounds = 3;
constexpr int kSteps = 40;

QString fingerprintOf(int i) { return QStringLiteral("%1").arg(i, 32, 16, QLatin1Char('0')); }

double residentMegabytes()
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return 0;
    for (const QByteArray& line : status.readAll().split('\n'))
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').value(0).toDouble() / 1024.0;
    return 0;
}

qint64 buildLibrary(Database* db, const QString& coverDir)
{
    Folder* all = db->addListFolder(QStringLiteral("Everything"), 0, 2, -1, QStringLiteral("list://localhost/a"));
    if (!all)
        return 0;
    db->beginTransaction();
    for (int i = 0; i < kBooks; ++i) {
        const QString path = i < kCovers ? coverDir + QStringLiteral("/book-%1.epub").arg(i, 4, 10, QLatin1Char('0'))
                                         : QStringLiteral("/library/shelf %1/book %2.epub").arg(i % 300).arg(i);
        db->executeSQL(QStringLiteral("insert into ebooks_local (fingerprint, type, file_url) values (?, 'epub', ?)"),
                       {fingerprintOf(i), QUrl::fromLocalFile(path).toString(QUrl::FullyEncoded)});
        db->executeSQL(QStringLiteral("insert into ebooks_meta (fingerprint, status, title, author, publisher, "
                                      "pub_date, category, description, language, isbn) values (?, 1, ?, ?, "
                                      "'Publisher', '2001', 'Novel', '', 'en', '')"),
                       {fingerprintOf(i), QStringLiteral("Book %1").arg(i), QStringLiteral("Author %1").arg(i % 97)});
        db->executeSQL(QStringLiteral("insert into collection_books (folder_id, fingerprint) values (?, ?)"),
                       {all->itemId(), fingerprintOf(i)});
    }
    return db->commitTransaction() ? all->itemId() : 0;
}

// Selects the collection in the side bar (coming from the books folder)
// and paints the viewer of the layout once; the milliseconds it took.
double firstScreen(HomeShelfViewController& window, qint64 folderId, int layout)
{
    ShelfView* view = window.shelfView();
    view->changeLayout(layout);
    window.goToHomePage();
    QApplication::processEvents();
    view->waitForImageJobs();
    const QModelIndex row = window.outlineModel()->indexOfFolder(folderId);
    QElapsedTimer t;
    t.start();
    window.sideOutlineView()->setCurrentIndex(row);
    switch (layout) {
    case 0: {
        ShelfCollectionView* grid = view->iconViewController()->collectionView();
        grid->doItemsLayout();
        grid->viewport()->repaint();
        break;
    }
    case 1: {
        ShelfOutlineView* list = view->outlineViewController()->outlineView();
        list->doItemsLayout();
        list->viewport()->repaint();
        break;
    }
    default:
        view->coverFlowController()->coverFlowView()->repaint();
        break;
    }
    const double ms = t.nsecsElapsed() / 1e6;
    if (view->contentItems().size() != kBooks)
        std::fprintf(stderr, "layout %d shows %lld items\n", layout, qlonglong(view->contentItems().size()));
    return ms;
}

} // namespace

int main(int argc, char** argv)
{
    QTemporaryDir home;
    wfbench::useOwnFolders(home);
    QApplication app(argc, argv);
    wfbench::setUpAsTheProgram();

    const QString coverDir = home.path() + QStringLiteral("/covers");
    if (!wfbench::writeLibraryBooks(coverDir, kCovers))
        return 1;
    Database* db = Database::sharedDatabase();
    const qint64 folder = db ? buildLibrary(db, coverDir) : 0;
    if (!folder) {
        std::fprintf(stderr, "the library could not be built\n");
        return 1;
    }
    Database::resetSharedForTesting();  // opened afresh, as at a launch
    db = Database::sharedDatabase();
    FoldersTree::setShared(std::make_unique<FoldersTree>(db))->initialiseFoldersTree();
    wf::ShelfIcons::load();

    QWidget top;
    top.resize(1280, 900);
    auto* window = new HomeShelfViewController(nullptr, &top);
    window->setGeometry(top.rect());
    top.show();
    window->showLocation(QUrl(QStringLiteral("channel://localhost/folder/4")));
    QApplication::processEvents();

    // The memory each viewer adds, on its first showing.
    const int layouts[] = {0, 1, 3};
    const char* names[] = {"icon grid", "list", "cover flow"};
    double megabytes[3] = {};
    for (int i = 0; i < 3; ++i) {
        const double before = residentMegabytes();
        firstScreen(*window, folder, layouts[i]);
        megabytes[i] = residentMegabytes() - before;
    }
    std::vector<double> times[3];
    for (int round = 0; round < kRounds; ++round)
        for (int i = 0; i < 3; ++i)
            times[i].push_back(firstScreen(*window, folder, layouts[i]));
    double medians[3];
    for (int i = 0; i < 3; ++i)
        medians[i] = wfbench::median(times[i]);
    const double slowest = std::max(medians[1], medians[2]);
    std::printf("library_views: ratio %.2f (slowest first screen / icon grid first screen)  aim < 1.5\n",
                medians[0] > 0 ? slowest / medians[0] : 0.0);
    for (int i = 0; i < 3; ++i)
        std::printf("  %-10s first screen %.1f ms (median of %d), %+.1f MB when first shown\n", names[i], medians[i],
                    kRounds, megabytes[i]);

    // The cover flow stepping through the books with covers: every frame
    // of each step's animation is painted.
    ShelfView* view = window->shelfView();
    firstScreen(*window, folder, 3);
    ShelfCoverFlowView* flow = view->coverFlowController()->coverFlowView();
    for (int settle = 0; settle < 100; ++settle) {
        view->waitForImageJobs();
        QApplication::processEvents();
        flow->repaint();
        if (view->pendingImageCount() == 0)
            break;
    }
    std::vector<double> frames;
    std::vector<double> cpuFrames;
    auto threadCpuMs = [] {
        timespec ts{};
        clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
        return ts.tv_sec * 1e3 + ts.tv_nsec / 1e6;
    };
    QElapsedTimer total;
    total.start();
    for (int step = 0; step < kSteps; ++step) {
        flow->setSelectionIndex(step + 1, true);
        while (flow->isAnimating()) {
            QElapsedTimer t;
            const double cpu = threadCpuMs();
            t.start();
            flow->repaint();
            frames.push_back(t.nsecsElapsed() / 1e6);
            cpuFrames.push_back(threadCpuMs() - cpu);
            QApplication::processEvents();
            view->waitForImageJobs();
        }
    }
    std::printf("library_views: cover flow frame p50 %.1f ms, p95 %.1f ms, aim p95 < 16 ms  (%zu frames over %d steps, "
                "%.0f ms; on the interface thread's own processor time p50 %.1f ms, p95 %.1f ms)\n",
                wfbench::median(frames), wfbench::percentile(frames, 0.95), frames.size(), kSteps,
                total.nsecsElapsed() / 1e6, wfbench::median(cpuFrames), wfbench::percentile(cpuFrames, 0.95));
    delete window;
    FoldersTree::setShared(nullptr);
    Database::resetSharedForTesting();
    return 0;
}
