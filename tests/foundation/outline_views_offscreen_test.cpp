// Selecting, inserting, removing and scrolling rows of an outline view, the
// two scrolls of a scroll area and the ancestry test of tree nodes.
#include "foundation/OutlineViews.h"

#include <QApplication>
#include <QLabel>
#include <QScrollArea>
#include <QScrollBar>
#include <QStandardItemModel>
#include <QTreeView>

#include <gtest/gtest.h>

#include <memory>

using namespace wf;
namespace O = wf::NSOutlineView_ZOdu;

namespace {

// Top-level rows "t0", "t1", ...; "t1" has children "c0" ... "c49" and two
// columns, so that any column can name a row.
class OutlineViewTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        model.setColumnCount(2);
        view.setModel(&model);
        view.resize(240, 120);
        view.setSelectionMode(QAbstractItemView::ExtendedSelection);
        view.show();
    }
    QStandardItem* addTop(const QString& name, int children = 0)
    {
        auto* item = new QStandardItem(name);
        for (int i = 0; i < children; ++i)
            item->appendRow({new QStandardItem(QString("c%1").arg(i)), new QStandardItem("second column")});
        model.appendRow({item, new QStandardItem("second column")});
        return item;
    }
    QModelIndex top(int row) const { return model.index(row, 0); }
    QModelIndex child(int parentRow, int row) const { return model.index(row, 0, top(parentRow)); }
    bool rowVisible(const QModelIndex& item) const
    {
        const QRect r = view.visualRect(item);
        return r.isValid() && view.viewport()->rect().contains(r);
    }

    QStandardItemModel model;
    QTreeView view;
};

TEST_F(OutlineViewTest, SelectingMakesOneSelectedRowAndScrollsOnlyWhenAsked)
{
    addTop("t0");
    addTop("t1", 50);
    addTop("t2");
    view.expand(top(1));

    EXPECT_FALSE(O::selectedItem(&view).isValid());
    O::selectItem(&view, child(1, 40), true);
    EXPECT_EQ(O::selectedItem(&view), child(1, 40));
    EXPECT_EQ(view.selectionModel()->selectedRows().size(), 1);
    EXPECT_TRUE(rowVisible(child(1, 40)));

    // Without scrolling: the selection moves, the view stays where it is.
    const int scrolled = view.verticalScrollBar()->value();
    ASSERT_GT(scrolled, 0);
    O::selectItem(&view, child(1, 2));
    EXPECT_EQ(O::selectedItem(&view), child(1, 2));
    EXPECT_EQ(view.selectionModel()->selectedRows().size(), 1);
    EXPECT_EQ(view.verticalScrollBar()->value(), scrolled);

    // Any column names the row; the answer is the row's item.
    O::selectItem(&view, model.index(2, 1), false);
    EXPECT_EQ(O::selectedItem(&view), top(2));

    // Of several selected rows, the current one.
    view.selectionModel()->select(top(0), QItemSelectionModel::Select | QItemSelectionModel::Rows);
    EXPECT_EQ(O::selectedItem(&view), top(2));

    // A folded-away item has no row: nothing changes, nothing unfolds.
    view.collapse(top(1));
    O::selectItem(&view, child(1, 3), true);
    EXPECT_EQ(O::selectedItem(&view), top(2));
    EXPECT_FALSE(view.isExpanded(top(1)));
    O::selectItem(&view, QModelIndex(), true);
    O::selectItem(nullptr, top(0), true);
    EXPECT_EQ(O::selectedItem(&view), top(2));
    EXPECT_FALSE(O::selectedItem(nullptr).isValid());
}

TEST_F(OutlineViewTest, InsertingIntoAnOutlineWithZeroOrOneRowReloadsInsteadOfSelecting)
{
    // An empty outline, then one row: each insertion lays the outline out
    // again and unfolds row 0; nothing gets selected.
    addTop("t0", 3);
    O::insertItemAnimated(&view, 0, QModelIndex());
    EXPECT_TRUE(view.isExpanded(top(0)));
    EXPECT_FALSE(O::selectedItem(&view).isValid());

    view.collapse(top(0));
    addTop("t1", 2);
    O::insertItemAnimated(&view, 1, QModelIndex());
    EXPECT_TRUE(view.isExpanded(top(0)));
    EXPECT_FALSE(view.isExpanded(top(1)));
    EXPECT_FALSE(O::selectedItem(&view).isValid());

    // With row 0 unfolded the outline has five rows: a child added under it
    // is selected and scrolled to, and nothing else unfolds.
    model.itemFromIndex(top(0))->appendRow(new QStandardItem("new child"));
    O::insertItemAnimated(&view, 3, top(0));
    EXPECT_EQ(O::selectedItem(&view), child(0, 3));
    EXPECT_EQ(view.currentIndex(), child(0, 3));
    EXPECT_TRUE(rowVisible(child(0, 3)));
    EXPECT_FALSE(view.isExpanded(top(1)));

    // With two rows folded, a third top-level row is inserted, not reloaded.
    view.collapse(top(0));
    for (int i = 2; i < 12; ++i)
        addTop(QString("t%1").arg(i));
    auto* first = new QStandardItem("first");
    first->appendRow(new QStandardItem("under first"));
    model.insertRow(0, first);
    O::insertItemAnimated(&view, 0, QModelIndex());
    EXPECT_EQ(O::selectedItem(&view), top(0));
    EXPECT_FALSE(view.isExpanded(top(0)));
    EXPECT_FALSE(view.isExpanded(top(1)));

    // A negative index always reloads.
    view.clearSelection();
    O::insertItemAnimated(&view, -1, QModelIndex());
    EXPECT_FALSE(O::selectedItem(&view).isValid());
    EXPECT_TRUE(view.isExpanded(top(0)));

    O::insertItemAnimated(nullptr, 0, QModelIndex());
}

TEST_F(OutlineViewTest, RemovingDeselectsEverythingAndKeepsWhatIsUnfolded)
{
    addTop("t0", 2);
    addTop("t1", 2);
    addTop("t2");
    view.expand(top(0));
    view.expand(top(1));

    O::selectItem(&view, child(1, 1));
    model.itemFromIndex(top(1))->removeRow(0);
    O::removeItemAnimated(&view, 0, top(1));
    EXPECT_FALSE(O::selectedItem(&view).isValid());
    EXPECT_TRUE(view.selectionModel()->selectedIndexes().isEmpty());

    O::selectItem(&view, top(2));
    model.removeRow(2);
    O::removeItemAnimated(&view, -1, QModelIndex());
    EXPECT_TRUE(view.selectionModel()->selectedIndexes().isEmpty());
    EXPECT_TRUE(view.isExpanded(top(0)));
    EXPECT_TRUE(view.isExpanded(top(1)));
    EXPECT_TRUE(rowVisible(child(1, 0)));
}

TEST_F(OutlineViewTest, ScrollingAnItemToTheTop)
{
    addTop("t0");
    addTop("t1", 50);
    view.expand(top(1));
    view.setColumnWidth(0, 600);  // wider than the view: it scrolls sideways too
    QApplication::processEvents();
    view.horizontalScrollBar()->setValue(view.horizontalScrollBar()->maximum());
    ASSERT_GT(view.horizontalScrollBar()->value(), 0);

    O::scrollItemToTop(&view, child(1, 20));
    EXPECT_EQ(view.visualRect(child(1, 20)).top(), 0);
    EXPECT_EQ(view.horizontalScrollBar()->value(), 0);
    O::scrollItemToTop(&view, model.index(5, 1, top(1)));
    EXPECT_EQ(view.visualRect(child(1, 5)).top(), 0);

    // An item without a row: nothing moves, nothing unfolds.
    view.collapse(top(1));
    view.verticalScrollBar()->setValue(0);
    O::scrollItemToTop(&view, child(1, 30));
    EXPECT_EQ(view.verticalScrollBar()->value(), 0);
    EXPECT_FALSE(view.isExpanded(top(1)));
    O::scrollItemToTop(&view, QModelIndex());
    O::scrollItemToTop(nullptr, top(0));
}

TEST(ScrollView, TopAndBottomOfTheDocument)
{
    QScrollArea area;
    auto* page = new QLabel("page");
    page->setFixedSize(900, 1200);
    area.setWidget(page);
    area.resize(200, 150);
    area.show();
    QApplication::processEvents();
    QScrollBar* v = area.verticalScrollBar();
    QScrollBar* h = area.horizontalScrollBar();
    ASSERT_GT(v->maximum(), 0);

    h->setValue(h->maximum());
    NSScrollView_ZOdu::scrollToBottom(&area);
    EXPECT_EQ(v->value(), v->maximum());
    EXPECT_EQ(h->value(), 0);
    EXPECT_EQ(page->mapTo(&area, QPoint(0, page->height())).y(), area.viewport()->geometry().bottom() + 1);

    h->setValue(h->maximum());
    NSScrollView_ZOdu::scrollToTop(&area);
    EXPECT_EQ(v->value(), 0);
    EXPECT_EQ(h->value(), 0);
    EXPECT_EQ(page->mapTo(area.viewport(), QPoint(0, 0)), QPoint(0, 0));

    NSScrollView_ZOdu::scrollToTop(nullptr);
    NSScrollView_ZOdu::scrollToBottom(nullptr);
}

TEST(TreeNode, ContainsDescendant)
{
    QStandardItemModel model;
    model.setColumnCount(2);
    auto* a = new QStandardItem("a");
    auto* b = new QStandardItem("b");
    auto* c = new QStandardItem("c");
    auto* sibling = new QStandardItem("sibling");
    b->appendRow({c, new QStandardItem("c, second column")});
    a->appendRow(b);
    a->appendRow(sibling);
    model.appendRow(a);
    QStandardItemModel other;
    other.appendRow(new QStandardItem("a"));

    const QModelIndex ia = a->index(), ib = b->index(), ic = c->index(), is = sibling->index();
    struct Case {
        const char* what;
        QModelIndex self, node;
        bool contains;
    };
    const Case cases[] = {
        {"itself", ib, ib, true},
        {"a child", ia, ib, true},
        {"a grandchild", ia, ic, true},
        {"another column of a child", ib, model.index(0, 1, ib), true},
        {"its parent", ib, ia, false},
        {"a sibling's child", is, ic, false},
        {"a sibling", ib, is, false},
        {"no node", ia, QModelIndex(), false},
        {"no receiver", QModelIndex(), ic, false},
        {"another model", other.index(0, 0), ic, false},
    };
    for (const Case& t : cases)
        EXPECT_EQ(NSTreeNode_ZOdu::containsDescendant(t.self, t.node), t.contains) << t.what;
}

} // namespace
