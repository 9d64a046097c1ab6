// The find and search of a book tab with a fake reader, reading view,
// content controller and window: the typed search, the results list and
// its order, stepping through hits, the in-place find (also in a PDF book),
// ending a search, searches handed over.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QLineEdit>
#include <QMenu>
#include <QTreeView>

#include "app/IDocContentsViewController.h"
#include "app/ITabWindowController.h"
#include "app/WrenfieldDocSearch.h"
#include "formats/DocOutline.h"
#include "support/FakeRealView.h"
#include "support/TestSupport.h"

using namespace wf;

namespace {

// A PDF-like selection: a page and a place on it.
class PlaceSelection : public ZOduSelection {
public:
    PlaceSelection(qint64 page, int place) : m_page(page), place(place) {}
    QUrl url() const override { return {}; }
    qint64 pageIdx() const override { return m_page; }
    qint64 m_page;
    int place;
};

class FakeReader : public IRealDocument {
public:
    std::shared_ptr<DocOutline> outlineRoot() const override { return root; }
    void setOutlineRoot(std::shared_ptr<DocOutline> r) override { root = std::move(r); }
    quint64 pageCount() const override { return pages; }
    void setPageCount(quint64 count) override { pages = count; }
    void setDelegate(QObject*) override {}
    QObject* delegate() const override { return nullptr; }
    void close() override {}
    DocOutline* outlineItemForSelection(const ZOduSelection* s) const override
    {
        return s && root ? outlineItemForPageIndex(s->pageIdx(), root.get()) : nullptr;
    }
    QUrl documentURL() const override { return {}; }
    QString docType() const override { return type; }
    QString fingerPrint() const override { return QStringLiteral("feed"); }
    qint64 article() const override { return 7; }
    QString getBookPath() const override { return {}; }
    QString getHomePagePath() const override { return {}; }
    float textMultiplier() const override { return 1.0f; }
    void setTextMultiplier(float) override {}
    bool supportAnnotations() const override { return annotations; }
    bool supportsSearch() const override { return searchable; }
    bool beginFindString(const QString& s, int options) override
    {
        began << s;
        EXPECT_EQ(options, 3);
        return starts;
    }
    bool isFinding() const override { return finding; }
    bool shouldCancelFindString(const QString& s) override
    {
        cancelled << s;
        return stops;
    }
    std::shared_ptr<ZOduSelection> findString(const QString& word, const std::shared_ptr<ZOduSelection>& from,
                                              int options) override
    {
        finds << qMakePair(word, from ? static_cast<PlaceSelection*>(from.get())->place : -1);
        return found ? found(word, from, options) : nullptr;
    }

    std::shared_ptr<DocOutline> root;
    quint64 pages = 40;
    QString type = QStringLiteral("epub");
    bool annotations = true;
    bool searchable = true;
    bool finding = false;
    bool stops = true;
    bool starts = true;
    QStringList began;
    QStringList cancelled;
    QList<QPair<QString, int>> finds;
    std::function<std::shared_ptr<ZOduSelection>(const QString&, const std::shared_ptr<ZOduSelection>&, int)> found;
};

// The find calls of a PDF view: anchors and the order of places.
class FakePdfView : public wftest::FakeRealView {
public:
    std::shared_ptr<ZOduSelection> getFirstmostAnchorSelection(qint64 page) const override
    {
        return std::make_shared<PlaceSelection>(page, int(page) * 100);
    }
    bool isBeforeSelection(const ZOduSelection& a, const ZOduSelection& b) const override
    {
        return static_cast<const PlaceSelection&>(a).place < static_cast<const PlaceSelection&>(b).place;
    }
    void showSelectionAtPlace(const std::shared_ptr<ZOduSelection>& s, const QStringList&) override
    {
        shown << static_cast<PlaceSelection*>(s.get())->place;
        selection = s;
    }
    QList<int> shown;
};

class FakeController : public IDocContentsViewController {
public:
    IRealView* reading = nullptr;
    QTreeView list;
    bool findBar = false;
    bool busy = false;
    int group = 0;
    IBookContent* bookContent() override { return nullptr; }
    QWidget* view() override { return nullptr; }
    QWidget* docMainView() override { return nullptr; }
    void toggleDocSidebarShowing(bool) override {}
    QWidget* baseView() override { return nullptr; }
    void setBaseView(QWidget*) override {}
    IRealView* realView() override { return reading; }
    QWidget* tocView() override { return nullptr; }
    QWidget* annotationView() override { return nullptr; }
    QWidget* bookmarkView() override { return nullptr; }
    QWidget* searchView() override { return &list; }
    QWidget* sideThumbsView() override { return nullptr; }
    QWidget* currentSideView() override { return nullptr; }
    int selectedSideGroup() const override { return group; }
    void selectTabViewGroupItem(int g) override { group = g; }
    void changeToThumbView() override {}
    void saveDocSidebarSettings() override {}
    void handlePageChangedNotification() override {}
    void handlePageChangedTitle(const QString&) override {}
    void handleChangedHistoryNotification() override {}
    void changeLayoutByTag(int) override {}
    void layoutBookPage(QObject*) override {}
    void showFindBar() override { findBar = true; }
    void hideFindBar() override { findBar = false; }
    void setSearchInProgress(bool on, const QString& s) override
    {
        busy = on;
        status = s;
    }
    QString status;
};

class FakeWindow : public ITabWindowController {
public:
    int type = 20;
    QString field;
    QWidget* widget() override { return nullptr; }
    QWidget* getContentViewForTab() override { return nullptr; }
    void setTabTitle() override {}
    void setTitle(const QString&) override {}
    QString title() const override { return {}; }
    void setSubtitle(const QString&) override {}
    QString subtitle() const override { return {}; }
    TabbingMode tabbingMode() const override { return {}; }
    void setTabbingMode(TabbingMode) override {}
    void showWindow() override {}
    void discardWindow() override {}
    QWidget* hostWindow() override { return nullptr; }
    int getSearchType() const override { return type; }
    void setSearchContent(const QString& text) override { field = text; }
};

class FakeHost : public IBookSearchHost {
public:
    FakeReader* reader = nullptr;
    IRealView* viewOf = nullptr;
    FakeController* controller = nullptr;
    FakeWindow window;
    bool pdf = false;
    bool searchable = true;
    QString text;
    QVariantMap prefs;
    int closes = 0;
    IRealDocument* searchReader() const override { return reader; }
    IRealView* readingView() const override { return viewOf; }
    IDocContentsViewController* contentController() const override { return controller; }
    ITabWindowController* tabWindow() const override { return const_cast<FakeWindow*>(&window); }
    bool isPdfBook() const override { return pdf; }
    bool bookIsSearchable() const override { return searchable; }
    QString bookFingerprint() const override { return QStringLiteral("0123456789abcdef0123456789abcdef"); }
    QString searchText() const override { return text; }
    void setSearchText(const QString& t) override { text = t; }
    void setBookPreference(const QVariant& value, const QString& key) override { prefs.insert(key, value); }
    void closeBookTab() override { ++closes; }
};

std::shared_ptr<CDocSelection> hit(qint64 page, float score, const QStringList& words = {QStringLiteral("river")})
{
    return CDocSelection::initWithPageIdx(page, words.join(QLatin1Char(' ')), words, score);
}

class DocSearch : public ::testing::Test {
protected:
    DocSearch()
    {
        controller.reading = &view;
        host.reader = &reader;
        host.viewOf = &view;
        host.controller = &controller;
        // Contents: chapter one from page 0, chapter two from page 6.
        // The typing delays, shortened: their lengths are checked apart.
        WrenfieldDocSearch::setTypingDelayScaleForTesting(0.05);
        reader.root = DocOutline::initWithName(QStringLiteral("root"));
        for (auto [label, page] : {std::pair{"Chapter One", 0}, std::pair{"Chapter Two", 6}}) {
            auto chapter = DocOutline::initWithName(QString::fromUtf8(label));
            chapter->setPageIndex(page);
            reader.root->appendChild(chapter);
        }
    }

    // A full-text search that runs at once, as its timer would.
    void searchNow(const QString& text)
    {
        search.searchForString(text, 20);
        ASSERT_TRUE(wftest::waitUntil([&] { return !search.hasPendingSearch(); }, 5000));
    }
    ~DocSearch() override { WrenfieldDocSearch::setTypingDelayScaleForTesting(1.0); }
    QStringList rows() const
    {
        QStringList titles;
        auto* model = controller.list.model();
        const QModelIndex top = model ? model->index(0, 0) : QModelIndex();
        for (int i = 0; model && i < model->rowCount(top); ++i)
            titles << model->index(i, 0, top).data().toString();
        return titles;
    }

    wftest::ScopedXdg xdg;
    FakeReader reader;
    wftest::FakeRealView view;
    FakeController controller;
    FakeHost host;
    WrenfieldDocSearch search{&host, nullptr};
};

} // namespace

TEST_F(DocSearch, TypedTextWaitsForTheLastKeystrokeAndAnEmptyFieldEndsAtOnce)
{
    search.searchForString(QStringLiteral("rive"), 20);
    search.searchForString(QStringLiteral("river"), 20);
    EXPECT_TRUE(search.hasPendingSearch());
    EXPECT_TRUE(reader.began.isEmpty());
    ASSERT_TRUE(wftest::waitUntil([&] { return !reader.began.isEmpty(); }, 5000));
    QCoreApplication::processEvents();
    EXPECT_EQ(reader.began, QStringList{"river"});
    EXPECT_TRUE(controller.findBar);
    EXPECT_EQ(controller.group, 2);
    EXPECT_EQ(host.text, QStringLiteral("river"));

    // An emptied field: at once, the results go and the bar hides.
    search.searchForString(QString(), 20);
    EXPECT_FALSE(search.hasPendingSearch());
    EXPECT_FALSE(controller.findBar);
    EXPECT_FALSE(search.searchSource());

    // "_wf_fp" shows the fingerprint and searches nothing.
    QLineEdit field;
    field.setText(QStringLiteral("_wf_fp"));
    search.searchInDoc(&field);
    EXPECT_EQ(field.text(), QStringLiteral("0123456789abcdef0123456789abcdef"));
    EXPECT_FALSE(search.hasPendingSearch());

    // A CHM book too small for annotations is still searched; one without
    // pages to search has no search.
    reader.type = QStringLiteral("chm");
    reader.annotations = false;
    field.setText(QStringLiteral("river"));
    search.searchInDoc(&field);
    EXPECT_TRUE(search.hasPendingSearch());
    field.clear();
    search.searchInDoc(&field);
    reader.searchable = false;
    field.setText(QStringLiteral("river"));
    search.searchInDoc(&field);
    EXPECT_FALSE(search.hasPendingSearch());
}

TEST_F(DocSearch, HitsAreListedInPageOrRelevanceOrderAndTheFirstIsShown)
{
    searchNow(QStringLiteral("river"));
    EXPECT_EQ(reader.began, QStringList{"river"});
    search.documentStartFind();
    search.didMatchString(hit(9, 12.0f));
    search.didMatchString(nullptr);  // a hit the reader could not place
    search.didMatchString(hit(2, 30.0f));
    search.didMatchString(hit(7, 20.0f));
    view.current = 0;
    search.documentEndFind();
    EXPECT_EQ(rows(), (QStringList{"Page 3 - Chapter One", "Page 8 - Chapter Two", "Page 10 - Chapter Two"}));
    EXPECT_FALSE(search.inSearch());
    // The first hit is gone to: from its page on, towards the next hit page.
    ASSERT_FALSE(view.steps.isEmpty());
    EXPECT_EQ(view.steps.last().fromPage, 2);
    EXPECT_EQ(view.steps.last().hitPage, 7);
    EXPECT_EQ(view.steps.last().words, QStringLiteral("river"));

    // By relevance: the highest score first. A new order moves nobody: the
    // reader stays on the page, and the row of that page is the one chosen.
    const auto shownBefore = view.destinations.size();
    QObject byRelevance;
    byRelevance.setProperty("tag", 1);
    search.setSearchSortType(&byRelevance);
    EXPECT_EQ(rows(), (QStringList{"Page 3 - Chapter One", "Page 8 - Chapter Two", "Page 10 - Chapter Two"}));
    search.setSearchSortType(nullptr);
    EXPECT_EQ(search.searchSortKey(), WrenfieldDocSearch::kSortByRelevance);
    search.didMatchString(hit(30, 99.0f));
    search.documentEndFind();
    EXPECT_EQ(rows().first(), QStringLiteral("Page 31 - Chapter Two"));
    QObject byPage;
    search.setSearchSortType(&byPage);
    EXPECT_EQ(rows().last(), QStringLiteral("Page 31 - Chapter Two"));
    EXPECT_EQ(view.destinations.size(), shownBefore);
    view.current = 7;
    search.setSearchSortType(&byRelevance);
    EXPECT_EQ(view.destinations.size(), shownBefore);
    const QModelIndex chosen = controller.list.currentIndex();
    ASSERT_TRUE(chosen.isValid());
    EXPECT_EQ(chosen.data(Qt::DisplayRole).toString(), QStringLiteral("Page 8 - Chapter Two"));
    search.setSearchSortType(&byPage);

    // The rank of each row: the hit count on the group row, the score on a hit.
    auto* model = controller.list.model();
    EXPECT_EQ(model->index(0, 0).data(COutlineItemModel::RankRole).toLongLong(), 4);
    EXPECT_FLOAT_EQ(model->index(0, 0, model->index(0, 0)).data(COutlineItemModel::RankRole).toFloat(), 30.0f);
    // The text around the hit comes from its page.
    view.pageTexts = QStringList(40, QStringLiteral("x. the river runs. y"));
    EXPECT_EQ(model->index(0, 0, model->index(0, 0)).data(Qt::ToolTipRole).toString(),
              QStringLiteral("the river runs."));
}

// A hit the reader goes to while the search still runs is where they
// stay: the end of the search shows no first hit then, and the list, made
// again, keeps the row of their page chosen (the arrow keys go on from it).
TEST_F(DocSearch, AHitChosenWhileTheSearchRunsIsWhereTheReaderStaysWhenItEnds)
{
    searchNow(QStringLiteral("river"));
    search.documentStartFind();
    search.didMatchString(hit(9, 12.0f));
    ASSERT_EQ(rows(), QStringList{"Page 10 - Chapter Two"});
    const QModelIndex top = controller.list.model()->index(0, 0);
    controller.list.selectionModel()->setCurrentIndex(controller.list.model()->index(0, 0, top),
                                                      QItemSelectionModel::ClearAndSelect);
    ASSERT_EQ(view.destinations, QList<qint64>{9});
    view.current = 9;  // the hit's page, shown
    search.didMatchString(hit(2, 30.0f));
    search.didMatchString(hit(7, 20.0f));
    search.documentEndFind();
    EXPECT_EQ(rows(), (QStringList{"Page 3 - Chapter One", "Page 8 - Chapter Two", "Page 10 - Chapter Two"}));
    EXPECT_TRUE(view.steps.isEmpty());
    EXPECT_EQ(view.destinations, QList<qint64>{9});
    EXPECT_EQ(controller.list.currentIndex().data().toString(), QStringLiteral("Page 10 - Chapter Two"));

    // A search of which no hit was chosen shows its first hit when it ends.
    searchNow(QStringLiteral("stone"));
    search.documentStartFind();
    search.didMatchString(hit(4, 10.0f, {QStringLiteral("stone")}));
    search.documentEndFind();
    ASSERT_EQ(view.steps.size(), 1);
    EXPECT_EQ(view.steps.last().fromPage, 4);
}

TEST_F(DocSearch, StepsGoFromHitPageToHitPageRoundTheBook)
{
    searchNow(QStringLiteral("river"));
    for (qint64 page : {4, 11, 20})
        search.didMatchString(hit(page, 5.0f));
    const struct {
        bool forward;
        quint64 current;
        qint64 hitPage;
    } steps[] = {{true, 4, 11}, {true, 11, 20}, {true, 20, 4}, {false, 4, 20}, {false, 12, 11}, {true, 25, 4}};
    for (const auto& s : steps) {
        view.current = s.current;
        if (s.forward)
            search.findNextAction(QStringLiteral("river"));
        else
            search.findPreviousAction(QStringLiteral("river"));
        ASSERT_FALSE(view.steps.isEmpty());
        EXPECT_EQ(view.steps.last().direction, s.forward ? 1 : -1);
        EXPECT_EQ(view.steps.last().fromPage, qint64(s.current));
        EXPECT_EQ(view.steps.last().hitPage, s.hitPage) << s.current;
    }
    // The list follows to the row of the page a step shows, without the
    // page moving again.
    view.stepShows = 20;
    const int gone = view.destinations.size();
    search.findNextAction(QStringLiteral("river"));
    QCoreApplication::processEvents();
    EXPECT_EQ(view.destinations.size(), gone);
    const QModelIndex selected = controller.list.selectionModel()->currentIndex();
    EXPECT_EQ(selected.data().toString(), QStringLiteral("Page 21 - Chapter Two"));
}

TEST_F(DocSearch, FindInPlaceStepsThroughTheWholeText)
{
    host.window.type = 10;
    QLineEdit field;
    field.setText(QStringLiteral("\"black cat\""));
    search.searchInDoc(&field);
    ASSERT_TRUE(wftest::waitUntil([&] { return !view.steps.isEmpty(); }, 5000));
    EXPECT_TRUE(reader.began.isEmpty());
    ASSERT_TRUE(search.findAction());
    EXPECT_EQ(view.steps.last().text, QStringLiteral("black cat"));
    EXPECT_EQ(view.steps.last().words, QStringLiteral("black cat"));
    // No index: the view looks for the next page itself.
    EXPECT_EQ(view.steps.last().hitPage, -1);
    view.current = 5;
    search.findPreviousAction(QStringLiteral("black cat"));
    EXPECT_EQ(view.steps.last().direction, -1);
    EXPECT_EQ(view.steps.last().fromPage, 5);

    // Ending: no find, no results, the marks go.
    const int cleared = view.highlightsCleared;
    search.finishSearch();
    EXPECT_FALSE(search.findAction());
    EXPECT_GT(view.highlightsCleared, cleared);
    const int steps = view.steps.size();
    search.findNextAction(QStringLiteral("black cat"));
    EXPECT_EQ(view.steps.size(), steps);
}

TEST_F(DocSearch, ATextTypedWhileTheBookIsIndexedJoinsTheWaitingSearch)
{
    searchNow(QStringLiteral("river"));
    reader.finding = true;
    reader.stops = false;  // still indexing: the worker swaps the text
    searchNow(QStringLiteral("river stone"));
    EXPECT_EQ(reader.began, QStringList{"river"});
    EXPECT_EQ(reader.cancelled.last(), QStringLiteral("river stone"));
    EXPECT_EQ(search.searchAction()->searchString(), QStringLiteral("river stone"));
    EXPECT_EQ(search.searchAction()->searchWords(), (QStringList{"river", "stone"}));
    // Waiting for the index shows at once, and says why.
    search.documentWaitsForIndex();
    EXPECT_TRUE(controller.busy);
    EXPECT_EQ(controller.status, QStringLiteral("Indexing the book…"));
    search.documentStartFind();
    EXPECT_TRUE(controller.busy);
    EXPECT_TRUE(controller.status.isEmpty());
    // A long search shows it is busy; ending it tells the reader to stop.
    ASSERT_TRUE(wftest::waitUntil([&] { return controller.busy; }, 5000));
    EXPECT_TRUE(search.inSearch());
    search.finishSearch();
    EXPECT_TRUE(reader.cancelled.last().isNull());
    EXPECT_FALSE(controller.busy);
    EXPECT_FALSE(search.searchAction());
    EXPECT_EQ(controller.group, 0);
    // Hits that still come for the ended search go nowhere.
    search.didMatchString(hit(3, 1.0f));
    EXPECT_FALSE(search.searchSource());
}

// A search asked while the book still loads is not lost: the last one asked
// runs once the book can be searched; an emptied field or an ended search
// leaves nothing to run.
TEST_F(DocSearch, ASearchAskedBeforeTheBookCanBeSearchedRunsOnceItCan)
{
    host.searchable = false;
    searchNow(QStringLiteral("lantern"));
    searchNow(QStringLiteral("ember"));
    EXPECT_TRUE(reader.began.isEmpty());
    EXPECT_TRUE(search.searchWaitsForBook());
    // The list is there for the hits, and it shows the search waits.
    EXPECT_TRUE(controller.findBar);
    EXPECT_EQ(controller.group, 2);
    EXPECT_TRUE(controller.busy);
    EXPECT_EQ(controller.status, QStringLiteral("Indexing the book…"));
    host.searchable = true;
    search.bookBecameSearchable();
    EXPECT_EQ(reader.began, QStringList{"ember"});
    EXPECT_FALSE(search.searchWaitsForBook());
    // Its hits come in as those of any search.
    search.didMatchString(hit(7, 1.0f, {QStringLiteral("ember")}));
    search.documentEndFind();
    EXPECT_EQ(rows(), QStringList{"Page 8 - Chapter Two"});
    EXPECT_FALSE(controller.busy);
    // Told again, the book starts nothing more.
    search.bookBecameSearchable();
    EXPECT_EQ(reader.began, QStringList{"ember"});

    // An emptied field, or an ended search, leaves nothing waiting.
    host.searchable = false;
    searchNow(QStringLiteral("willow"));
    EXPECT_TRUE(controller.busy);
    search.searchForString(QString(), 20);
    EXPECT_FALSE(search.searchWaitsForBook());
    EXPECT_FALSE(controller.busy);
    EXPECT_FALSE(controller.findBar);
    searchNow(QStringLiteral("orchard"));
    search.finishSearch();
    host.searchable = true;
    search.bookBecameSearchable();
    EXPECT_EQ(reader.began, QStringList{"ember"});
    EXPECT_FALSE(controller.busy);

    // A reader that cannot start once the book is ready leaves no search
    // shown as going on.
    host.searchable = false;
    searchNow(QStringLiteral("harbour"));
    reader.starts = false;
    host.searchable = true;
    search.bookBecameSearchable();
    EXPECT_EQ(reader.began.last(), QStringLiteral("harbour"));
    EXPECT_FALSE(controller.busy);
}

TEST_F(DocSearch, WordsHandedOverWaitForPagesAndFillTheField)
{
    reader.pages = 0;
    search.searchForWords(QStringLiteral("lantern"));
    EXPECT_FALSE(search.hasPendingSearch());
    EXPECT_EQ(search.stringToSearch(), QStringLiteral("lantern"));
    reader.pages = 40;
    search.bookPagesReady();
    EXPECT_TRUE(search.hasPendingSearch());
    EXPECT_EQ(host.window.field, QStringLiteral("lantern"));
    EXPECT_TRUE(search.stringToSearch().isEmpty());
    ASSERT_TRUE(wftest::waitUntil([&] { return !reader.began.isEmpty(); }, 5000));
    EXPECT_EQ(reader.began, QStringList{"lantern"});
    // An empty text only forgets what waits.
    reader.pages = 0;
    search.searchForWords(QStringLiteral("ember"));
    search.searchForWords(QString());
    search.bookPagesReady();
    EXPECT_FALSE(search.hasPendingSearch());

    // Rebuilding: "indexing" is "no" and the tab closes.
    search.rebuildSearch();
    EXPECT_EQ(host.prefs.value(QStringLiteral("indexing")).toString(), QStringLiteral("no"));
    EXPECT_EQ(host.closes, 1);
    std::unique_ptr<QMenu> menu(search.contextMenuForSearch(false, nullptr));
    ASSERT_TRUE(menu);
    EXPECT_EQ(menu->title(), QStringLiteral("search context menu"));
    EXPECT_EQ(menu->actions().size(), 1);
    EXPECT_FALSE(search.contextMenuForSearch(true, nullptr));
}

TEST_F(DocSearch, APdfFindGrowsFromWhereItStarted)
{
    FakePdfView pdfView;
    host.viewOf = &pdfView;
    controller.reading = &pdfView;
    host.pdf = true;
    host.window.type = 10;
    // Each word is found 5 places after where the find starts.
    reader.found = [](const QString&, const std::shared_ptr<ZOduSelection>& from, int options) {
        const auto* start = static_cast<PlaceSelection*>(from.get());
        const int place = start ? start->place + (options == 5 ? -5 : 5) : 0;
        return std::make_shared<PlaceSelection>(place / 100, place);
    };
    pdfView.current = 3;
    search.searchForString(QStringLiteral("tes"), 10);
    ASSERT_TRUE(wftest::waitUntil([&] { return !pdfView.shown.isEmpty(); }, 5000));
    EXPECT_EQ(reader.finds.last(), qMakePair(QStringLiteral("tes"), 300));
    EXPECT_EQ(pdfView.shown.last(), 305);
    // Typed on: from the same start, not after the last match.
    search.searchForString(QStringLiteral("test"), 10);
    ASSERT_TRUE(wftest::waitUntil([&] { return pdfView.shown.size() == 2; }, 5000));
    EXPECT_EQ(reader.finds.last(), qMakePair(QStringLiteral("test"), 300));
    // The next find goes on from the match shown.
    search.findNextAction(QStringLiteral("test"));
    EXPECT_EQ(reader.finds.last(), qMakePair(QStringLiteral("test"), 305));
    EXPECT_EQ(pdfView.shown.last(), 310);
    // The search outlives this view: it lets go of the fixture's instead.
    host.viewOf = &view;
    controller.reading = &view;
}
