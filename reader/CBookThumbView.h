#pragma once
// The sidebar's list of page thumbnails (its fifth group): one picture per
// page of the shown book with the page's label under it, for PDF, web and
// comic books alike. Clicking a thumbnail turns the book to that page;
// turning pages in the book moves the selection; the context menu of the
// selected pages prints or exports them (the book document's menu).
//
// The pictures come from the reading view's thumbnail source through a
// page thumbnail store owned here: the rows on screen are asked for first,
// and a row stays empty until its picture is made. The thumbnail
// size follows the sidebar's width.
//
// A second mode, outline mode, lists the items of another list (the
// bookmarks, the search hits) instead of the pages: one row per item with
// the picture of its page, and for search hits the rank as bars under the
// title. Choosing a row hands it back to whoever keeps that list.
//
// Interface thread only. The two flags keep a selection made by the user
// from being echoed back by the page change it causes, and a selection made
// for a page change from turning the page again.
#include <QListView>
#include <QPointer>
#include <QWidget>
#include <functional>
#include <memory>

class IRealView;
class QMenu;
class QTimer;

namespace wf {
class CImageTextCell;
class PageThumbnailStore;
} // namespace wf

// The list itself: no coloured selection band (the cell frames the
// picture), and a right click selects the row under it before its menu,
// unless that row is already part of the selection.
class CThumbTableView : public QListView {
    Q_OBJECT
public:
    explicit CThumbTableView(QWidget* parent = nullptr);

signals:
    void scrolled();

protected:
    void mousePressEvent(QMouseEvent* e) override;
    void scrollContentsBy(int dx, int dy) override;
};

class CBookThumbView : public QWidget {
    Q_OBJECT
public:
    // The pages' list of the menu: the book document's menu of those pages
    // (print, export), or null for none.
    using PageMenuMaker = std::function<QMenu*(const QList<qint64>& pages)>;
    // A row of outline mode: the item's page (a page the book doesn't have
    // gets no picture), its title, its rank (below 0: no bars) and whether
    // it heads a group.
    struct OutlineRow {
        qint64 page = -1;
        QString title;
        double rank = -1;
        bool group = false;
    };
    using RowChosen = std::function<void(int row)>;

    explicit CBookThumbView(QWidget* parent = nullptr);
    ~CBookThumbView() override;

    // Attaches the list to a reading view (once): its pages, its thumbnail
    // source and its page changes. The lists of one book share a store
    // when given one; otherwise the list makes its own. A new store for the
    // same view takes the place of the old one.
    void setBookView(IRealView* view, std::shared_ptr<wf::PageThumbnailStore> store = nullptr);
    IRealView* bookView() const;
    void setPageMenuMaker(PageMenuMaker maker) { m_menuMaker = std::move(maker); }
    // The book's pages were made anew (a web book laid out again): the rows
    // and the pictures are made again.
    void reloadPages();

    CThumbTableView* tableView() const { return m_tableView; }
    wf::PageThumbnailStore* store() const { return m_store.get(); }
    // The side of the thumbnails, from the list's width.
    int thumbnailSide() const { return m_side; }
    static int fittedThumbWidth(double width, bool webBook);

    // Outline mode: these rows replace the pages (an empty list is an empty
    // outline, not the pages again). The selection stays on the row of the
    // same page where there is one.
    void setOutlineRows(const QList<OutlineRow>& rows);
    bool outlineMode() const { return m_outlineMode; }
    const QList<OutlineRow>& outlineRows() const { return m_rows; }
    // The user chose a row of outline mode (a click, the arrow keys).
    void setRowChosen(RowChosen chosen) { m_rowChosen = std::move(chosen); }
    // Rank bars under the titles; the rows grow to hold them.
    void setShowRank(bool on);
    bool showRank() const { return m_showRank; }

    // While frozen (the sidebar animating open or shut) a new width leaves
    // the thumbnails' size as it is; thawing fits them to the width again.
    void setFreeze(bool on);
    bool freeze() const { return m_freeze; }

    // Selects the row of the page (unless the user's own selection is under
    // way, or several rows are selected) and scrolls it into view.
    void updateSelectedStatusToPage(qint64 page);
    // The selected pages, ascending.
    QList<qint64> selectedPages() const;

protected:
    void resizeEvent(QResizeEvent* e) override;
    void showEvent(QShowEvent* e) override;
    void hideEvent(QHideEvent* e) override;

private:
    class Model;
    void setThumbnailSide(int side);
    void fitToWidth();
    void syncRows();
    void requestVisible();
    void selectionChanged();
    void popMenu(const QPoint& at);
    void updateRowHeight();
    qint64 pageOfRow(int row) const;
    int rowOfPage(qint64 page) const;

    QPointer<QWidget> m_viewWidget;
    IRealView* m_bookView = nullptr;
    CThumbTableView* m_tableView = nullptr;
    Model* m_model = nullptr;
    wf::CImageTextCell* m_cell = nullptr;
    std::shared_ptr<wf::PageThumbnailStore> m_store;
    QTimer* m_wantTimer = nullptr;
    PageMenuMaker m_menuMaker;
    RowChosen m_rowChosen;
    QList<OutlineRow> m_rows;
    bool m_outlineMode = false;
    bool m_showRank = false;
    int m_side = 0;
    bool m_freeze = false;
    bool m_webBook = false;
    bool selectionChangedForMe = false;
    bool pageChangedForMe = false;
};
