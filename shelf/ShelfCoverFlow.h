#pragma once
// The cover flow of the library's content area (layout 3): the selected
// cover large in front, the others turned away in perspective on both
// sides and mirrored below, with the selected book's name, its colour tags
// and a scroller under the row. Arrow keys, the wheel, the scroller and
// clicks move the selection; a double click or Return opens the book.
//
// Drawn with QPainter perspective transforms: only the covers that can be
// seen are drawn, and each is scaled once into a cached picture with its
// reflection, so a folder of 50,000 books costs what its few visible
// covers cost. The items are the content area's own (ids first, books
// looked up when drawn); the pictures come from the content area's cache
// and are asked for, the selected first, when missing.
//
// Interface thread only. The controller owns its view; the content area
// owns the controller.
#include <optional>
#include <QCache>
#include <QPixmap>
#include <QPointer>
#include <QScrollBar>
#include <QVariantAnimation>
#include <QWidget>

#include "shelf/ShelfContentsViewer.h"

class CColorField;
class QLabel;

// The scroller under the row: one step per cover.
class CFlowScroller : public QScrollBar {
    Q_OBJECT
public:
    explicit CFlowScroller(QWidget* parent = nullptr);
    // Steps: the number of covers less one.
    void setNumberOfIncrements(int n);
    int numberOfIncrements() const { return maximum(); }
};

class ShelfCoverFlowView : public QWidget {
    Q_OBJECT
public:
    explicit ShelfCoverFlowView(QWidget* parent = nullptr);

    void setViewerDelegate(ShelfViewContentsViewDelegate* delegate) { m_delegate = delegate; }

    // ---- the content -----------------------------------------------------------------
    const ShelfItemList& content() const { return m_items; }
    void setContent(const ShelfItemList& items);
    void addItemsToContent(const ShelfItemList& items);
    void insertItemsToContent(const ShelfItemList& items, int position);
    void removeItemsFromContent(const QList<int>& positions);
    void endAddingItems();

    // ---- the selection -----------------------------------------------------------------
    // -1 when there are no covers.
    int selectionIndex() const { return m_items.isEmpty() ? -1 : m_selection; }
    ShelfItemPtr selectedObject() const;
    // Selects the cover (animated); an index past the end keeps the
    // selection and is remembered for when more covers arrive; below 0
    // selects the first.
    void setSelectionIndex(int index, bool animated = true);
    // Ends a running animation at once.
    void finishAnimation();
    bool isAnimating() const { return m_animation.state() == QAbstractAnimation::Running; }

    // ---- geometry --------------------------------------------------------------------------
    // Where everything goes in a view of a size: the covers, the name and
    // tags row and the scroller all come from this one rule, so the front
    // cover stands centred above its name at any size, and the whole row
    // shrinks together when the view does.
    struct Geometry {
        QSize itemSize;         // the covers' (square) size before their scale
        double centreX = 0.0;   // the middle of the front cover and of its name
        double baseline = 0.0;  // the line the covers stand on
        QRect coverArea;        // covers and reflections are drawn only here, above the row
        QRect nameRect;
        QRect tagsRect;
        QRect scrollerRect;
    };
    static Geometry geometryForSize(const QSize& viewSize);
    // The covers' size for the view: by its height (see itemSizeForHeight),
    // narrowed so that the front cover's neighbours stay inside its width,
    // and never less than a part of the room above the name row.
    QSize itemSize() const;
    // The height's share: the height less the room of the scroller and the
    // name, less a third of the height.
    static QSize itemSizeForHeight(int height, bool scrollerShown, int accessoryHeight);
    // The picture size asked of the content area for covers of that height.
    static int imageSizeForItemHeight(int height);
    // The cover under the point (the front one first, then outwards); -1.
    int indexOfItemAtPoint(const QPointF& point) const;
    // The cover's outline on screen as drawn now.
    QRectF rectForItemAtIndex(int index) const;

    CFlowScroller* scroller() const { return m_scroller; }
    QLabel* nameField() const { return m_nameField; }
    CColorField* colorField() const { return m_colorField; }
    // The refreshed item's picture is made again.
    void refreshItems(const QList<const ShelfItem*>& items);
    void refreshAll();

signals:
    void selectionChangedByUser();
    void selectionIndexChanged();

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;

private:
    struct Placement {
        QTransform transform;  // maps the cover picture (w x 2h + gap) to the view
        QSizeF size;           // the cover's size before the transform
    };
    Placement placementFor(int index) const;
    // A cover scaled once with its reflection: the picture, where the cover
    // itself lies in it, and whether that part is opaque (it then hides
    // what is behind it).
    struct Picture {
        QPixmap pixmap;
        QRectF content;
        bool opaque = false;
        QString key;
    };
    Picture coverPicture(const ShelfItemPtr& item, const QSize& size, bool* missing) const;
    // The picture turned as every side cover is turned (left or right), drawn
    // once: all side covers share one turn and differ only in place, so
    // moving the row only copies these.
    QPixmap turnedPicture(const Picture& picture, bool left, const QTransform& transform) const;
    void layoutAccessory();
    void updateAccessory();
    void userSelect(int index);

    ShelfViewContentsViewDelegate* m_delegate = nullptr;
    ShelfItemList m_items;
    // How many covers show each name; made again after the covers change.
    std::optional<QHash<QString, int>> m_nameCounts;
    int m_selection = 0;
    int m_desiredSelection = 0;
    // Where the row stands: the selection, or between two covers while it moves.
    double m_position = 0.0;
    QVariantAnimation m_animation;
    CFlowScroller* m_scroller = nullptr;
    QLabel* m_nameField = nullptr;
    CColorField* m_colorField = nullptr;
    bool m_settingScroller = false;
    mutable QCache<QString, Picture> m_pictures;
    mutable QCache<QString, QPixmap> m_turned;
    QPixmap m_backdrop;
};

class ShelfCoverFlowController : public ShelfContentsViewer {
    Q_OBJECT
public:
    explicit ShelfCoverFlowController(QWidget* parent, QObject* owner = nullptr);

    ShelfCoverFlowView* coverFlowView() const { return m_view; }

    // ShelfContentsViewer
    QWidget* mainView() override { return m_view; }
    ShelfItemList items() const override { return m_view->content(); }
    void setContent(const ShelfItemList& items) override;
    void setContDirty(bool dirty) override;
    int getBatchItemsCount() const override { return 10; }
    int getItemImageSize() const override;
    void doAddItems(const ShelfItemList& items) override;
    void doInsertItems(const ShelfItemList& items, int position) override;
    void doRemoveItems(const ShelfItemList& items, const QList<int>& positions) override;
    void doMoveItems(const QList<int>& fromIndexes, int toPosition) override;
    void doRefreshItems(const QList<const ShelfItem*>& items) override;
    void setSelectsInsertedItems(bool) override {}
    void setOperationTip(const QString&) override {}
    ShelfItemList getSelectedItems() const override;
    void setSelectedItems(const ShelfItemList& items) override;
    QList<int> selectionIndexes() const override;
    void setSelectionIndexes(const QList<int>& rows) override;
    void prepareViewerForURL() override {}
    void handleMetaChanged(const ShelfItem* item) override;

private:
    ShelfCoverFlowView* m_view = nullptr;
};
