#pragma once
// The icon viewer of the library's content area (layout 0): a grid of
// covers with their titles and colour tags, a QListView in icon mode over
// the content area's items. Items are drawn from the content area's image
// cache; the ones without a picture yet show the placeholder of their type
// and are asked for, visible ones first, after each paint. The grid lays
// out items of one size only, so a folder of 50,000 books lays out at once
// and paints only what is on screen.
//
// Interface thread only. The viewer owns its grid; the content area owns
// the viewer.
#include <QCache>
#include <QListView>
#include <QPixmap>
#include <QStyledItemDelegate>

#include "shelf/ShelfItemsViewer.h"

// The grid.
class ShelfCollectionView : public QListView {
    Q_OBJECT
public:
    explicit ShelfCollectionView(QWidget* parent = nullptr);

    void setViewerDelegate(ShelfViewContentsViewDelegate* delegate) { m_input.setDelegate(delegate); }
    // The text of the empty grid's dashed panel; none shows no panel.
    void setOperationTip(const QString& tip);
    QString operationTip() const { return m_operationTip; }
    // The panel of an empty grid with a tip, in view coordinates: at least
    // 480 wide (the width less 240), 180 high, centred on whole points.
    static QRectF operationTipPanel(const QRectF& bounds);

    // Items drawn without a picture during the last paint.
    void noteMissingImage(const ShelfItemPtr& item) { m_missing.append(item); }
    int imageSize() const { return m_imageSize; }
    // The picture of a drag of these covers from items of that size.
    static QImage dragImage(const QList<QImage>& covers, const QSize& itemSize);
    void setImageSize(int size) { m_imageSize = size; }

signals:
    void selectionIndexesChanged();

protected:
    void paintEvent(QPaintEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    QModelIndex moveCursor(CursorAction cursorAction, Qt::KeyboardModifiers modifiers) override;
    void contextMenuEvent(QContextMenuEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void startDrag(Qt::DropActions supportedActions) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragMoveEvent(QDragMoveEvent* event) override;
    void dropEvent(QDropEvent* event) override;
    void selectionChanged(const QItemSelection& selected, const QItemSelection& deselected) override;

private:
    ShelfViewerInput m_input;
    QString m_operationTip;
    ShelfItemList m_missing;
    int m_imageSize = 192;
};

// Draws one grid item: the cover fitted into its image frame with the
// shadow of its state, the title below (when titles are shown, always for
// folders) and the colour tags.
class IconItemDelegate : public QStyledItemDelegate {
    Q_OBJECT
public:
    IconItemDelegate(ShelfCollectionView* view, QObject* parent = nullptr);
    void setViewerDelegate(ShelfViewContentsViewDelegate* delegate) { m_delegate = delegate; }
    void setShowTitles(bool show) { m_showTitles = show; }
    void setItemSize(const QSize& size) { m_itemSize = size; }

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;

    // The parts of an item box: the image frame and the label strip (the
    // bottom 20 points, which a double click ignores).
    static QRectF imageFrame(const QRectF& box);
    static QRectF labelStrip(const QRectF& box);
    static constexpr double kLabelStripHeight = 20.0;
    // The label of a name in that room: cut in its middle; a bookmark's
    // "[book] page" keeps its page and cuts its book part, from the front
    // when the book part ends in the file that tells a repeated title
    // apart ("[…walden.epub] Page 3").
    static QString gridLabel(const QString& name, const QFontMetricsF& metrics, double room);
    // The colour of an item's label when not selected: lighter for a
    // bookmark that heads no group.
    static QColor labelTextColor(const ShelfItem& item, const QPalette& palette);

    void clearCache() { m_drawn.clear(); }

private:
    ShelfCollectionView* m_view;
    ShelfViewContentsViewDelegate* m_delegate = nullptr;
    bool m_showTitles = true;
    QSize m_itemSize;
    // Covers drawn with their shadow, by key, size and state.
    mutable QCache<QString, QPixmap> m_drawn;
};

class IconViewController : public ShelfItemsViewer {
    Q_OBJECT
public:
    explicit IconViewController(QWidget* parent, QObject* owner = nullptr);
    ~IconViewController() override;

    // Item base sizes and image sizes of the two thumbnail sizes.
    static QSize itemBaseSize(bool smallThumbs) { return smallThumbs ? QSize(152, 184) : QSize(200, 250); }
    static int itemImageSize(bool smallThumbs) { return smallThumbs ? 144 : 192; }
    // The item size for a content width: the width less 20 is divided into
    // round(width / base width) columns, at least one; each item is
    // floor((width - 5) / columns) wide and of the base height. A width of
    // 0 or less keeps the base size.
    static QSize arrangeSize(double contentWidth, const QSize& baseSize);
    // The library's background colour (light grey-green; dark grey in the
    // dark appearance).
    static QColor colorForShelfBg();

    ShelfCollectionView* collectionView() const { return m_view; }
    ShelfItemsModel* model() const { return m_model; }
    IconItemDelegate* itemDelegate() const { return m_itemDelegate; }

    // Sizes the items for the content width (and the thumbnail flag).
    void arrangeSize(double contentWidth);
    void setSmallThumbs(bool small);
    void setShowTitles(bool show);

    // ShelfContentsViewer
    QWidget* mainView() override;
    void setContent(const ShelfItemList& items) override;
    int getItemImageSize() const override { return itemImageSize(m_smallThumbs); }
    void setOperationTip(const QString& tip) override;
    void prepareViewerForURL() override;

    void updateBackgroundColor();

private:
    ShelfCollectionView* m_view = nullptr;
    ShelfItemsModel* m_model = nullptr;
    IconItemDelegate* m_itemDelegate = nullptr;
    bool m_smallThumbs = false;
    double m_contentWidth = 0.0;
};
