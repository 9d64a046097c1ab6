#pragma once
// The content controller of a book tab, as the book document uses it: the
// reading view beside a sidebar of five groups (0 contents, 1 annotations,
// 2 search results, 3 bookmarks, 4 page thumbnails). The reading window
// makes it; it registers its maker at start-up.
#include "app/ITabDocViewController.h"

#include <QByteArrayView>
#include <QColor>
#include <QPoint>
#include <QString>
#include <functional>

class CTabDoc;
class IBookContent;
class IRealView;
class QAction;
class QObject;
class QWidget;

// Which reading view a book needs.
enum class BookViewKind { Web, PDF, Comic };

class IDocContentsViewController : public ITabDocViewController {
public:
    virtual IRealView* realView() = 0;
    // The content made with the controller for the tab's document (the web
    // reading session of a reflowable book); null when there is none.
    virtual IBookContent* bookContent() { return nullptr; }
    virtual QWidget* tocView() = 0;
    virtual QWidget* annotationView() = 0;
    virtual QWidget* bookmarkView() = 0;
    virtual QWidget* searchView() = 0;
    virtual QWidget* sideThumbsView() = 0;
    // The view of the selected sidebar group; null past group 4.
    virtual QWidget* currentSideView() = 0;
    virtual int selectedSideGroup() const = 0;
    // Whether the sidebar shows the group at all (a list with nothing
    // behind it yet is not shown).
    virtual bool isSideGroupShown(int group) const { return group >= 0 && group <= 4; }
    virtual void selectTabViewGroupItem(int group) = 0;
    virtual void changeToThumbView() = 0;
    virtual void saveDocSidebarSettings() = 0;

    // The window subtitle follows the page; the back and forward buttons
    // follow the view's history.
    virtual void handlePageChangedNotification() = 0;
    virtual void handlePageChangedTitle(const QString& text) = 0;
    virtual void handleChangedHistoryNotification() = 0;
    // The reader's notes or bookmarks changed somewhere in the book (an
    // annotation edited, notes read in): the pictures of the pages whose
    // marks are no longer what they show are made again.
    virtual void pageMarksChanged() {}

    // The commands of the reading view (app/ViewCommands.h), carried to it:
    // false when the action is none of the view's.
    virtual bool performViewCommand(QByteArrayView action, QObject* sender = nullptr);
    // 1 enabled, 0 disabled, -1 none of the view's.
    virtual int validateViewCommand(QByteArrayView action);

    // Tags 100-103 are display modes 0-3.
    virtual void changeLayoutByTag(int tag) = 0;
    virtual void layoutBookPage(QObject* sender) = 0;
    virtual void startPageController() {}
    virtual void closePageController() {}
    virtual void showFindBar() {}
    virtual void hideFindBar() {}
    // A search runs for a while: the find bar shows it is busy, with what
    // it waits for.
    virtual void setSearchInProgress(bool on, const QString& status = QString()) {}
    // The window's page-turn overlay at a point of the reading view.
    virtual void toggleOperationsWindow(QWidget* view, const QPoint& location) {}
    // Annotation tools: a kind code, 0 for none.
    virtual void changeNotationToolWithTag(int tag) {}
    // A highlight on the selection: the sender's tag 100 is the default
    // colour, 100 + n note colour n. The sender's menu closes.
    virtual void createHighlightNoteFromContext(QObject* sender) {}
    // The line menu, by the sender's tag: 1-10 the width, 11-13 the ending,
    // 20 dashing on or off; to the tool when annotating and to the active
    // annotation when there is one.
    virtual void changeNotationWithLineThickness(QObject* sender) {}
    virtual void changeNotationWithColor(const QColor& color) {}
    // A colour of the colour menus (tags 1-14) for the active annotation's
    // kind, else the tool's.
    virtual void changeNotationWithColorTag(int tag) {}
    // Tick and enable the items of the line and colour menus; answer
    // whether the item is enabled.
    virtual bool validateNoteLineMenuItem(QAction* item) { return false; }
    virtual bool validateNoteColorMenuItem(QAction* item) { return false; }
};

using DocContentsControllerFactory =
    std::function<IDocContentsViewController*(CTabDoc* document, BookViewKind kind, QWidget* area)>;

// The maker is kept here, inline: the reading window registers it from
// above, and nothing of it has to be linked from this layer.
namespace DocContentsControllers {
inline DocContentsControllerFactory& factoryRef()
{
    static DocContentsControllerFactory factory;
    return factory;
}
inline void setFactory(DocContentsControllerFactory factory)
{
    factoryRef() = std::move(factory);
}
inline bool hasFactory()
{
    return bool(factoryRef());
}
// Null when no maker is registered.
inline IDocContentsViewController* make(CTabDoc* document, BookViewKind kind, QWidget* area)
{
    return factoryRef() ? factoryRef()(document, kind, area) : nullptr;
}
} // namespace DocContentsControllers

#include "app/ViewCommands.h"

inline bool IDocContentsViewController::performViewCommand(QByteArrayView action, QObject* sender)
{
    return ViewCommands::perform(realView(), action, sender);
}

inline int IDocContentsViewController::validateViewCommand(QByteArrayView action)
{
    return ViewCommands::validate(realView(), action);
}
