#pragma once
// The viewers of the library's content area and the two contracts between
// a viewer and the content area: what the content area asks of a viewer
// (ShelfContentsViewer: take these items, insert, remove, select) and what
// a viewer asks of the content area (ShelfViewContentsViewDelegate: a
// drop, a double click, the images of the items it is about to show).
//
// The content area owns its viewers; a viewer owns its view. Interface
// thread only.
#include <QImage>
#include <QList>
#include <QObject>
#include <QPointer>

#include "shelf/ShelfItem.h"

class QKeyEvent;
class QMenu;
class QMimeData;
class QWidget;
class ShelfContentsViewer;

class ShelfViewContentsViewDelegate {
public:
    virtual ~ShelfViewContentsViewDelegate() = default;
    // Drops from the desktop or the side bar on the viewer.
    virtual bool canDrop(const QMimeData* data) = 0;
    virtual bool handleFileItemsDrops(const QMimeData* data) = 0;
    virtual void setViewerContentUpdated(ShelfContentsViewer* viewer) = 0;
    virtual void selectionChanged() = 0;
    // A double click on an item (tab type 0), or with Alt held (a new window).
    virtual void collectionItemDoubleClick(const ShelfItemPtr& item) = 0;
    virtual void collectionItemClickOpen(const ShelfItemPtr& item) = 0;
    // The disclosure of a bookmark group clicked: the item's "expanded"
    // already says whether its book's other bookmarks are to show.
    virtual void collectionItemToggleExpanded(const ShelfItemPtr& item) { Q_UNUSED(item); }
    // Return pressed on the viewer: the selected items open.
    virtual void openSelectedItems() = 0;
    // The item's picture at that size when one is made, else null (the
    // viewer draws the placeholder). isShelfImage: a cover the library made.
    virtual QImage itemImage(const ShelfItem& item, int size, bool* isShelfImage) = 0;
    // The items the viewer shows now whose pictures are not made yet:
    // these are made first.
    virtual void requestItemImages(const ShelfItemList& items, int size) = 0;
    // The context menu of the selected items (the viewer's rows, in order);
    // null: no menu. The caller owns the menu.
    virtual QMenu* contextMenuForItems(const QList<int>& rows, QWidget* parent)
    {
        Q_UNUSED(rows);
        Q_UNUSED(parent);
        return nullptr;
    }
    // A key the viewer leaves to the content area (Delete, forward delete,
    // Return); true when it was taken.
    virtual bool viewerKeyPress(QKeyEvent* event)
    {
        Q_UNUSED(event);
        return false;
    }
    // Whether the shown items may be reordered by sorting.
    virtual bool canSort() const { return true; }
};

class ShelfContentsViewer : public QObject {
    Q_OBJECT
public:
    explicit ShelfContentsViewer(QObject* parent = nullptr) : QObject(parent) {}

    void setDelegate(ShelfViewContentsViewDelegate* delegate) { m_delegate = delegate; }
    ShelfViewContentsViewDelegate* delegate() const { return m_delegate; }

    virtual QWidget* mainView() = 0;

    // The items shown (the content area's array); dirty: to be put in again
    // before the viewer shows; meta dirty: its pictures to be made again.
    virtual ShelfItemList items() const = 0;
    virtual void setContent(const ShelfItemList& items) = 0;
    virtual void setContDirty(bool dirty)
    {
        m_contDirty = dirty;
        if (dirty)
            m_metaDirty = true;
    }
    bool contDirty() const { return m_contDirty; }
    bool metaDirty() const { return m_metaDirty; }
    void setMetaDirty(bool dirty) { m_metaDirty = dirty; }

    // How many items a picture job hands over at once, and the pictures' size.
    virtual int getBatchItemsCount() const = 0;
    virtual int getItemImageSize() const = 0;

    virtual void doAddItems(const ShelfItemList& items) = 0;
    virtual void doInsertItems(const ShelfItemList& items, int position) = 0;
    virtual void doRemoveItems(const ShelfItemList& items, const QList<int>& positions) = 0;
    virtual void doMoveItems(const QList<int>& fromIndexes, int toPosition) = 0;
    virtual void doRefreshItems(const QList<const ShelfItem*>& items) = 0;
    virtual void setSelectsInsertedItems(bool selects) = 0;
    virtual void setOperationTip(const QString& tip) = 0;
    virtual ShelfItemList getSelectedItems() const = 0;
    virtual void setSelectedItems(const ShelfItemList& items) = 0;
    virtual QList<int> selectionIndexes() const = 0;
    virtual void setSelectionIndexes(const QList<int>& rows) = 0;
    // Sizes the viewer for a new location.
    virtual void prepareViewerForURL() = 0;

    // Redraws the item after its name, metadata or picture changed; all
    // items when null.
    virtual void handleMetaChanged(const ShelfItem* item) { Q_UNUSED(item); }
    // The arrangement of the list's columns: 2 for the results of a content
    // search, 0 otherwise. Viewers without columns ignore it.
    virtual void setColumnLayout(int layout) { Q_UNUSED(layout); }

    virtual void enterPresentationMode() { m_inPresentationMode = true; }
    virtual void exitPresentationMode() { m_inPresentationMode = false; }
    bool inPresentationMode() const { return m_inPresentationMode; }

private:
    ShelfViewContentsViewDelegate* m_delegate = nullptr;
    bool m_contDirty = true;
    bool m_metaDirty = true;
    bool m_inPresentationMode = false;
};
