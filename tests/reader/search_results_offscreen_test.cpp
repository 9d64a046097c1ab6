// The search-results list of a book tab: its rows' parts and relevance
// bars, the hidden menu and the Delete key of the sidebar lists, the find
// bar's order buttons.
#include <QFontMetricsF>
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QImage>
#include <QKeyEvent>
#include <QMenu>
#include <QPainter>
#include <QStandardItemModel>
#include <QTest>

#include "app/IOutlineCommandDelegate.h"
#include "formats/COutline.h"
#include "platform/Appearance.h"
#include "reader/CFindBarViewController.h"
#include "reader/COutlineView.h"
#include "reader/CSearchTextCell.h"
#include "support/TestSupport.h"

namespace {

// Gathers the widths into one list, so that a single comparison checks how many bars there are,
// their order and their sizes.
QList<qreal> widths(const QVector<QRectF>& bars)
{
    QList<qreal> out;
    for (const QRectF& bar : bars)
        out << bar.width();
    return out;
}

// Stands in for the document behind a sidebar list. It acts on nothing and only records what the
// list asked, so a row stays in the model after its "deletion" and a test can press a second key
// on it.
class Commands : public QObject, public IOutlineCommandDelegate {
public:
    bool hidden = false;
    int menus = 0;
    QModelIndexList lastItems;
    QWidget* lastView = nullptr;
    QList<QModelIndex> deleted;
    // The menu is made without a parent, so whoever asked for it must delete it; the tests hold it
    // in a unique_ptr.
    QMenu* contextMenuForItems(const QModelIndexList& items, QWidget* view) override
    {
        ++menus;
        lastItems = items;
        lastView = view;
        return new QMenu(QStringLiteral("menu"));
    }
    bool shouldShowHiddenMenu(QWidget*) override { return hidden; }
    void deleteItem(const QModelIndex& item, QWidget*) override { deleted << item; }
};

// The document side of the find bar.
class SortTarget : public QObject {
    Q_OBJECT
    Q_PROPERTY(QString searchSortKey MEMBER key)
public:
    // Reached by the find bar as the property searchSortKey. A test sets it before it builds the
    // bar, because the bar's first tick is taken from it.
    QString key = QStringLiteral("pageIndex");
    QList<int> tags;
    // Invokable, so it can be called by name through the meta-object without a shared interface.
    // The button passes itself, and its "tag" property tells which order was chosen.
    Q_INVOKABLE void setSearchSortType(QObject* sender) { tags << sender->property("tag").toInt(); }
};

} // namespace

// A rank is drawn as its whole number of units, three to a bar, with the remainder in a last,
// narrower bar. The bars start every 4 units: 3 of bar and 1 of gap.
TEST(SearchResultCells, RelevanceBarsAreThreeUnitsWideOneApartAndBounded)
{
    const QRectF area(100, 10, 200, 20);
    EXPECT_TRUE(CRankFieldCell::relevanceBars(area, 0).isEmpty());
    // Only whole units count: 0.9 has none, so there is no bar at all, not a thin one.
    EXPECT_TRUE(CRankFieldCell::relevanceBars(area, 0.9).isEmpty());
    const auto seven = CRankFieldCell::relevanceBars(area, 7.8);
    // 7.8 counts as 7, which is 3 + 3 + 1.
    EXPECT_EQ(widths(seven), (QList<qreal>{3, 3, 1}));
    // The first bar is set in by 4 from the area's left (100 to 104) and centred in its height: 6
    // above, 8 of bar, 6 below make the 20.
    EXPECT_EQ(seven.first(), QRectF(104, 16, 3, 8));
    EXPECT_EQ(seven.at(1).x(), 108);
    const auto many = CRankFieldCell::relevanceBars(area, 40);
    // Uncapped, 40 units would take 14 bars, 13 full and one of a single unit. The cap cuts the
    // tail off, so those that remain are all full.
    EXPECT_LE(many.size(), 10);
    for (const QRectF& bar : many)
        EXPECT_EQ(bar.width(), 3);
    // The area of a row's rank (40 wide) holds fewer.
    const QRectF rowArea = CSearchTextCell::rankArea(CSearchTextCell::titleRect(QRectF(0, 0, 200, 72), 0));
    // The rank sits at the row's right end: 160 + 40 is the row's whole width of 200.
    EXPECT_EQ(rowArea, QRectF(160, 2, 40, 20));
    const auto inRow = CRankFieldCell::relevanceBars(rowArea, 40);
    // Must stop the test here, since last() below may not be called on an empty list.
    ASSERT_FALSE(inRow.isEmpty());
    EXPECT_LE(inRow.last().right(), rowArea.right());
    EXPECT_LT(inRow.size(), many.size());
}

TEST(SearchResultCells, RowPartsAndBoldWords)
{
    const QRectF frame(10, 100, 300, 72);
    // A group row's title starts at the very top of its frame, while a hit row's is 2 lower. Both
    // leave 50 of the 300 free at the right, where a hit's rank goes.
    EXPECT_EQ(CSearchTextCell::titleRect(frame, CSearchTextCell::kGroupRow), QRectF(10, 100, 250, 20));
    const QRectF title = CSearchTextCell::titleRect(frame, CSearchTextCell::kHitRow);
    EXPECT_EQ(title, QRectF(10, 102, 250, 20));
    // The text starts right under the title (102 + 20 = 122), 3 in from the left, and ends at 308,
    // which is 2 short of the frame's right edge at 310.
    EXPECT_EQ(CSearchTextCell::tipRect(frame, title), QRectF(13, 122, 295, 40));

    const QString tip = QStringLiteral("The River and the river stone");
    const auto spans = CSearchTextCell::boldSpans(tip, {QStringLiteral("river"), QStringLiteral("lantern"),
                                                        QStringLiteral("stone")});
    // Three words are asked for, but "lantern" is not in the text and gives no span, not an empty
    // one.
    ASSERT_EQ(spans.size(), 2);
    EXPECT_EQ(spans.at(0).start, 4);  // the first place only, any case
    EXPECT_EQ(spans.at(0).length, 5);
    // "stone" starts at 24. The second "river", at 18, got no span of its own.
    EXPECT_EQ(spans.at(1).start, 24);
}

// What a row shows of the text around a hit always holds the word.
TEST(SearchResultCells, TheSnippetAlwaysHoldsTheWord)
{
    const QString filler = QStringLiteral("lorem ipsum dolor sit amet ").repeated(8);  // 216 characters
    const struct {
        const char* what;
        QString tip;
        QStringList words;
        // The room is how many characters from the start of the shown text are expected to be
        // visible; the lead is how much text to keep before the word. A lead that falls inside a
        // word reaches back to that word's start. In "the word late" the hit is at 220, and 220 -
        // 15 = 205 lies within "dolor", so the text starts at 201. With no space to go back to,
        // the cut is made exactly at the lead, leaving ten x's.
        qsizetype room, lead;
        QString shown;  // empty: the same as the text
    } cases[] = {
        {"short text", QStringLiteral("a river runs"), {QStringLiteral("river")}, 60, 15, QString()},
        {"the word early", QStringLiteral("the river ") + filler, {QStringLiteral("river")}, 60, 15, QString()},
        {"the word late", filler + QStringLiteral("the river bank"), {QStringLiteral("river")}, 60, 15,
         QStringLiteral("\u2026dolor sit amet the river bank")},
        {"no word found", filler, {QStringLiteral("river")}, 60, 15, QString()},
        {"no room given", filler + QStringLiteral("river"), {QStringLiteral("river")}, 0, 15, QString()},
        {"the earliest of the words", filler + QStringLiteral("stone and river"),
         {QStringLiteral("river"), QStringLiteral("STONE")}, 60, 10, QStringLiteral("\u2026dolor sit amet stone and river")},
        {"a word without spaces before it", QStringLiteral("x").repeated(100) + QStringLiteral("river"),
         {QStringLiteral("river")}, 40, 10, QStringLiteral("\u2026xxxxxxxxxxriver")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const QString shown = CSearchTextCell::snippetWindow(c.tip, c.words, c.room, c.lead);
        EXPECT_EQ(shown, c.shown.isEmpty() ? c.tip : c.shown);
        // Whatever shows of it, the first word found is within the room.
        const auto spans = CSearchTextCell::boldSpans(shown, c.words);
        // Texts left whole are passed over, as are those with no word found or no room. For "the
        // word late" the ellipsis and 19 characters come first, so "river" takes 20 to 24 and ends
        // at 25, well within 60.
        if (!spans.isEmpty() && c.room > 0 && shown != c.tip) {
            EXPECT_LE(spans.first().start + spans.first().length, c.room);
        }
    }
    EXPECT_EQ(CSearchTextCell::pagesFoundText(1), QStringLiteral("1 page found"));
    EXPECT_EQ(CSearchTextCell::pagesFoundText(3), QStringLiteral("3 pages found"));
}

// The text around a hit keeps its line breaks (between paragraphs, between
// the lines of a PDF page): the row shows each as a space, never the words
// on either side run together ("others.For example").
TEST(SearchResultCells, TheTextAroundAHitShowsItsLineBreaksAsSpaces)
{
    // A run of white space around a line break becomes one space, and breaks at either end vanish.
    // Plain double spaces have no break in them and stay as they are.
    const struct {
        const char* tip;
        const char* shown;
    } cases[] = {
        {"help of others.\nFor example", "help of others. For example"},
        {"end of one \n  \n start of the next", "end of one start of the next"},
        {"a line\r\nof a page\tand a tab", "a line of a page and a tab"},
        {"\n\nfirst words, last words\n", "first words, last words"},
        {"two  spaces stay", "two  spaces stay"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.tip);
        EXPECT_EQ(CSearchTextCell::flowingText(QString::fromUtf8(c.tip)).toStdString(), c.shown);
    }

    // As drawn: a row whose text has a line break looks as one with a space there.
    struct Contexts : wf::IOutlineDelegate {
        // Changed between drawings, with the model and the list left as they are. The row has to
        // ask for its text again at each drawing for the comparisons below to mean anything.
        QString text;
        QString getContextStringFromSelection(const wf::CDocSelection&) const override { return text; }
    } contexts;
    wftest::ScopedXdg xdg;
    wf::COutline source(QStringLiteral("Search results"));
    // The outline is given a plain pointer to a local object, which is declared earlier and so
    // outlives it.
    source.setDelegate(&contexts);
    // Page indexes count from 0, so index 3 goes with the title "Page 4".
    auto selection = wf::CDocSelection::initWithPageIdx(3, QStringLiteral("example"), {QStringLiteral("example")}, 9.0f);
    source.getRootOutline()->appendChild(
        wf::ScoredDocOutline::initWithName(QStringLiteral("Page 4"), QString(), selection, 9.0f));
    wf::COutlineItemModel model(&source, {QStringLiteral("title")}, wf::COutline::ListKind::Search);
    CSearchOutlineView list;
    list.resize(400, 200);
    list.setProperty("resultRowHeight", 72.0);
    list.setModel(&model);
    // The hits are children of a group row and would not be drawn while it is collapsed.
    list.expandAll();
    list.show();
    const auto drawn = [&](const QString& text) {
        contexts.text = text;
        QImage image(list.size(), QImage::Format_ARGB32);
        // A new QImage holds undefined pixels. Without the fill, two equal drawings could still
        // compare as different.
        image.fill(Qt::white);
        list.render(&image);
        return image;
    };
    const QImage withSpace = drawn(QStringLiteral("the help of others. For example, the river"));
    // This difference proves that the text is drawn at all and read anew. Without it, the equality
    // below would also hold for a list that shows no text.
    EXPECT_NE(drawn(QStringLiteral("the help of others.For example, the river")), withSpace);
    EXPECT_EQ(drawn(QStringLiteral("the help of others.\nFor example, the river")), withSpace);
}

TEST(SearchResultCells, TheCountOfPagesFoundIsNeverCut)
{
    QFont font;
    // A size in pixels keeps the measured widths independent of the screen's resolution.
    font.setPixelSize(13);
    const QFontMetricsF metrics(font);
    const QString title = QStringLiteral("Search results");
    const qreal whole = metrics.horizontalAdvance(CSearchTextCell::pagesFoundText(1234));
    const struct {
        // The widths are built from the measured length of "1234 pages found", so each case falls
        // on its intended side whatever font the machine has. As the width shrinks, the title is
        // shortened first, and only then does the count lose its words.
        qreal width;
        bool titleWhole;
        bool countWhole;
    } cases[] = {
        {400, true, true},
        {whole + 40, false, true},   // the title gives way
        {whole + 6, false, true},    // to nothing
        {whole - 10, false, false},  // the bare number
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.width);
        const QRectF frame(15, 40, c.width, 20);
        const auto header = CSearchTextCell::groupHeader(frame, title, 1234, metrics, metrics);
        EXPECT_EQ(header.count, c.countWhole ? CSearchTextCell::pagesFoundText(1234) : QStringLiteral("1234"));
        EXPECT_EQ(header.title == title, c.titleWhole);
        EXPECT_GE(header.countRect.left(), frame.left());
        EXPECT_LE(header.countRect.right(), frame.right());
        // Measured on the text actually chosen, so the bare number too must fit its own rectangle.
        EXPECT_GE(header.countRect.width(), metrics.horizontalAdvance(header.count));
        EXPECT_LE(header.titleRect.right(), header.countRect.left());
    }
}

TEST(SearchResultCells, TheListDrawsItsRows)
{
    wftest::ScopedXdg xdg;
    wf::COutline source(QStringLiteral("Search results"));
    auto selection = wf::CDocSelection::initWithPageIdx(3, QStringLiteral("river"), {QStringLiteral("river")}, 9.0f);
    source.getRootOutline()->appendChild(
        wf::ScoredDocOutline::initWithName(QStringLiteral("Page 4 - Chapter One"), QString(), selection, 9.0f));
    wf::COutlineItemModel model(&source, {QStringLiteral("title")}, wf::COutline::ListKind::Search);
    CSearchOutlineView list;
    list.resize(260, 200);
    list.setModel(&model);
    list.expandAll();
    list.show();
    // The hit is the first child of the group row, which is itself the model's first top-level
    // row.
    const QModelIndex hit = model.index(0, 0, model.index(0, 0));
    // A group row keeps its height of 20; the property set next governs the hit rows.
    EXPECT_EQ(list.itemDelegate()->sizeHint(QStyleOptionViewItem(), model.index(0, 0)).height(), 20);
    list.setProperty("resultRowHeight", 72.0);
    QStyleOptionViewItem option;
    option.widget = &list;
    EXPECT_EQ(list.itemDelegate()->sizeHint(option, hit).height(), 72);
    // Drawn, bars and all, in the dark appearance too.
    const QPalette original = QApplication::palette();
    for (const bool dark : {false, true}) {
        QPalette palette = original;
        if (dark) {
            palette.setColor(QPalette::Window, QColor(0x30, 0x30, 0x30));
            palette.setColor(QPalette::Base, QColor(0x24, 0x24, 0x24));
            palette.setColor(QPalette::Text, QColor(0xee, 0xee, 0xee));
        }
        QApplication::setPalette(palette);
        EXPECT_EQ(wf::isDarkAppearance(), dark);
        QImage image(list.size(), QImage::Format_ARGB32);
        image.fill(Qt::transparent);
        list.render(&image);
        // The image was filled with transparent pixels, which read as 0, so another value shows
        // that the list painted here.
        EXPECT_NE(image.pixel(5, 5), 0u);
    }
    QApplication::setPalette(original);
}

TEST(SidebarLists, AHiddenMenuOpensOnlyWithCtrlOnAnEmptyList)
{
    Commands commands;
    QStandardItemModel model;
    COutlineView list;
    list.resize(200, 200);
    list.setModel(&model);
    list.setCommandDelegate(&commands);
    commands.hidden = true;
    // Far enough down to stay below the single row added later, so the same point serves as an
    // empty place throughout.
    const QPoint empty(100, 150);
    EXPECT_FALSE(list.menuForEvent(empty, Qt::NoModifier));
    std::unique_ptr<QMenu> menu(list.menuForEvent(empty, Qt::ControlModifier));
    EXPECT_TRUE(menu);
    EXPECT_TRUE(commands.lastItems.isEmpty());
    EXPECT_EQ(commands.lastView, &list);
    model.appendRow(new QStandardItem(QStringLiteral("row")));
    // Ctrl no longer helps once the list has a row, even though the click is still on an empty
    // place.
    EXPECT_FALSE(list.menuForEvent(empty, Qt::ControlModifier));

    // An open list: a row's menu keeps the selection and rings the row; the
    // Shift key on an empty place asks without the list.
    commands.hidden = false;
    list.show();
    const QRect row = list.visualRect(model.index(0, 0));
    menu.reset(list.menuForEvent(row.center(), Qt::NoModifier));
    // The menu is used directly below, so a null one has to end the test here.
    ASSERT_TRUE(menu);
    EXPECT_EQ(commands.lastItems, QModelIndexList{model.index(0, 0)});
    EXPECT_EQ(list.rightSelectedItem(), model.index(0, 0));
    EXPECT_FALSE(list.selectionModel()->hasSelection());
    // The menu was never popped up, so its closing signal is sent by hand; that signal is what
    // takes the ring off the row.
    menu->aboutToHide();
    EXPECT_FALSE(list.rightSelectedItem().isValid());
    menu.reset(list.menuForEvent(empty, Qt::ShiftModifier));
    // The previous request left the list itself here, so null shows that a new request was made,
    // and made without the list.
    EXPECT_EQ(commands.lastView, nullptr);
}

TEST(SidebarLists, DeleteGoesToTheDocumentWithoutModifiers)
{
    Commands commands;
    QStandardItemModel model;
    model.appendRow(new QStandardItem(QStringLiteral("row")));
    COutlineView list;
    list.setModel(&model);
    list.setCommandDelegate(&commands);
    // The keys act on the list's current row, so one must be set before they are pressed.
    list.setCurrentIndex(model.index(0, 0));
    QTest::keyClick(&list, Qt::Key_Delete);
    QTest::keyClick(&list, Qt::Key_Backspace);
    EXPECT_EQ(commands.deleted.size(), 2);
    QTest::keyClick(&list, Qt::Key_Delete, Qt::ShiftModifier);
    // Still 2: with Shift held, the key sends nothing to the document.
    EXPECT_EQ(commands.deleted.size(), 2);
}

TEST(FindBar, TheOrderButtonsTickOneAndTellTheDocument)
{
    SortTarget target;
    // Set to the order the bar must show ticked from the start, before any click.
    target.key = QStringLiteral("relScore");
    CFindBarViewController bar(&target);
    EXPECT_TRUE(bar.btnByRelevance()->isChecked());
    EXPECT_FALSE(bar.btnByPage()->isChecked());
    bar.btnByPage()->click();
    EXPECT_TRUE(bar.btnByPage()->isChecked());
    EXPECT_FALSE(bar.btnByRelevance()->isChecked());
    bar.btnByRelevance()->click();
    // Exactly two entries, in click order: ticking the first button during construction told the
    // document nothing.
    EXPECT_EQ(target.tags, (QList<int>{CFindBarViewController::kByPageTag, CFindBarViewController::kByRelevanceTag}));
    EXPECT_FALSE(bar.isBusy());
    bar.setBusy(true);
    EXPECT_TRUE(bar.isBusy());
    EXPECT_EQ(bar.status(), QStringLiteral("Searching…"));
    // A second call while already busy replaces the status text; the first, given no text, used
    // the standard one.
    bar.setBusy(true, QStringLiteral("Indexing the book…"));
    EXPECT_EQ(bar.status(), QStringLiteral("Indexing the book…"));
}

#include "search_results_offscreen_test.moc"
