#pragma once
// The list viewer of the library's content area (layout 1): the shown
// items as rows of a flat table with sortable, hideable columns (name,
// author, category, publisher, publishing date, and the matched pages of a
// content search). Which columns show, their widths and the sort are kept
// per folder. The bookmarks folder adds two columns: the date each
// bookmark was made, and ahead of the name the size of a book's group of
// bookmarks, whose click opens or closes the group; the bookmarks that
// follow the first of their book are drawn lighter.
//
// The rows read the content area's own items, which start as book ids and
// meet their books when a row is first drawn, so a folder of 50,000 books
// costs no more here than in the icon grid. Sorting reorders those items
// (the content area takes the new order), and looks up every book once.
//
// Interface thread only. The controller owns its view; the content area
// owns the controller.
#include <QTreeView>

#include "shelf/ShelfItemsViewer.h"

class ImageAndTextCell;
class QMenu;

// The rows and their columns.
class ShelfOutlineModel : public ShelfItemsModel {
    Q_OBJECT
public:
    enum Column { TitleColumn, AuthorColumn, CategoryColumn, PublisherColumn, PublishDateColumn,
                  FileNameColumn, CreateDateColumn, FoldableColumn, MatchedPagesColumn, ColumnCount };
    using ShelfItemsModel::ShelfItemsModel;

    // "title", "author", "category", "publisher", "publishdate", "filename",
    // "createdate", "foldable", "matchedpages".
    static QString columnIdentifier(int column);
    static int columnOfIdentifier(const QString& identifier);
    // The shown text of an item in a column.
    static QString valueForColumn(ShelfItem& item, int column);

    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;

    // Whether the column belongs to the bookmarks folder's list only.
    static bool isBookmarkColumn(int column) { return column == CreateDateColumn || column == FoldableColumn; }
    // A bookmark that follows the first of its book's group: drawn lighter.
    static bool isFollowingBookmark(const ShelfItem& item) { return item.isBookmark() && item.nrChildren <= 0; }

    // Reorders the items: by the column's text, case-insensitively (the
    // matched pages by number, the publishing date by date); "score": by
    // relevance. Stable.
    void sortItems(const QString& key, bool ascending);
};

// The table.
class ShelfOutlineView : public QTreeView {
    Q_OBJECT
public:
    explicit ShelfOutlineView(QWidget* parent = nullptr);
    void setViewerDelegate(ShelfViewContentsViewDelegate* delegate) { m_input.setDelegate(delegate); }

signals:
    // A click on a row's group count (the bookmarks folder).
    void foldableClicked(const QModelIndex& index);

protected:
    void contextMenuEvent(QContextMenuEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    QModelIndex moveCursor(CursorAction cursorAction, Qt::KeyboardModifiers modifiers) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void startDrag(Qt::DropActions supportedActions) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragMoveEvent(QDragMoveEvent* event) override;
    void dropEvent(QDropEvent* event) override;

private:
    // The group count a press began on; a release on it is its click.
    bool isFoldableCell(const QModelIndex& index) const;
    QPersistentModelIndex m_foldablePressed;
    ShelfViewerInput m_input;
};

class ShelfOutlineViewController : public ShelfItemsViewer {
    Q_OBJECT
public:
    explicit ShelfOutlineViewController(QWidget* parent, QObject* owner = nullptr);
    ~ShelfOutlineViewController() override;

    ShelfOutlineView* outlineView() const { return m_view; }
    ShelfOutlineModel* model() const { return m_model; }

    // The folder whose column settings apply (0: a location that is no
    // folder); its stored columns and sort are taken at once. The
    // bookmarks folder shows its own columns, no other location does.
    void setSettingsFolder(qint64 folderId);
    bool showsBookmarkColumns() const;
    // The sort in force: a column identifier (or "score") and its order;
    // an empty key is no sort.
    QString sortKey() const { return m_sortKey; }
    bool sortAscending() const { return m_ascending; }
    // Sorts by the column (the header's click does the same) and keeps it.
    void changeSorting(const QString& key, bool ascending);
    // Shows or hides a column; the title column always shows.
    void toggleColumn(int column);
    bool isColumnShown(int column) const;
    // The header's menu of columns ("booklistmenu").
    QMenu* makeHeaderMenu(QWidget* parent);

    // ShelfContentsViewer
    QWidget* mainView() override;
    void setContent(const ShelfItemList& items) override;
    int getItemImageSize() const override { return 16; }
    void setOperationTip(const QString&) override {}
    void prepareViewerForURL() override {}
    void setColumnLayout(int layout) override;
    int columnLayout() const { return m_columnLayout; }

private:
    // A click on a group's count: the group opens or closes.
    void toggleExpandedItem(const QModelIndex& index);
    void applySort(bool keepSelection);
    void loadSettings();
    void saveSettings();
    void showSortIndicator();
    // The names' icons stand in less beside the group count.
    void updateTitleIndentation();

    ShelfOutlineView* m_view = nullptr;
    ShelfOutlineModel* m_model = nullptr;
    ImageAndTextCell* m_titleCell = nullptr;
    qint64 m_settingsFolder = -1;
    QString m_sortKey;
    bool m_ascending = true;
    // The folder's sort while search results are sorted by relevance.
    QString m_savedSortKey;
    bool m_savedAscending = true;
    int m_columnLayout = 0;
    bool m_loading = false;
};
