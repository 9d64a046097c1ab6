#pragma once
// A tabbed window of books and library views. Each tab is the page of one
// BookWindowController (with its own toolbar and content area); the tab bar
// shows while the window holds two tabs or more. Closing the window closes
// every tab, and a window of several tabs is remembered as a recently
// closed group.
#include <QList>
#include <QMainWindow>
#include <QPointer>
#include <QTabBar>

class BookWindowController;
class QAction;
class QFontMetrics;
class QMimeData;
class QStackedWidget;
class QToolButton;

class CBookWindow : public QMainWindow {
    Q_OBJECT
public:
    explicit CBookWindow(QWidget* parent = nullptr);
    ~CBookWindow() override;

    // The tabs, in tab order.
    QList<BookWindowController*> tabControllers() const;
    int count() const;
    BookWindowController* currentController() const;
    void setCurrentController(BookWindowController* controller);
    int indexOf(BookWindowController* controller) const;

    void addTabController(BookWindowController* controller);
    // The tab goes to that place of the row (the last place when beyond it).
    void moveTabController(BookWindowController* controller, int index);
    // The tab goes; a window left without tabs hides and is deleted.
    void removeTabController(BookWindowController* controller);
    // The tab's title and icon, and the window's title, from the tab.
    void refreshTab(BookWindowController* controller);
    // What a tab shows: its title, and for titles that two tabs of the
    // window share, the folders that tell the books apart ("Title — folder",
    // as few folders as it takes). A tab without a file, or two tabs of one
    // file, keep the bare title.
    struct TabName {
        QString title;
        QString filePath;
    };
    static QStringList distinctTabTitles(const QList<TabName>& tabs);
    // The labels the tab bar shows for those titles: a title longer than
    // `longest` pixels is cut in its middle, and one that tells books apart
    // by their folders keeps the title's start readable and the folders (or
    // the file name) after it, cutting the title's end first; such a label
    // may be longer than `longest`.
    // Labels that the cut would make the same while their titles differ
    // are shown whole: the row scrolls, and no two tabs look alike.
    static QStringList tabLabels(const QStringList& titles, const QFontMetrics& metrics, int longest);
    // The tab step places to the right (negative: left), round the row.
    void selectNeighbourTab(int step);

    // Raises the window and makes it the one new tabs join.
    void orderFront();
    // Book windows, front first; windows on their way out are left out.
    static QList<CBookWindow*> orderedWindows();
    static CBookWindow* frontWindow();

    QTabBar* tabBar() const { return m_tabBar; }
    // The window's number in this run, from 1.
    int windowNumber() const { return m_windowNumber; }
    // The window's title as shown: the current tab's title and subtitle.
    void refreshTitle();

    // The menu bar and the tab bar out of sight (presentation), or back.
    void setChromeHidden(bool hidden);
    bool isChromeHidden() const { return m_chromeHidden; }

    // Logs which tab was clicked.
    void myCoolAction();

    // "Reopen Closed Tabs" (Ctrl+Shift+T): the newest recently closed group
    // comes back as a window of its tabs.
    QAction* reopenClosedTabsAction() const { return m_reopenClosedTabs; }

    // Book files of a drop (local files of the book formats); they open
    // as tabs of this window.
    static QStringList droppedBookFiles(const QMimeData* data);
    void openDroppedBooks(const QMimeData* data);
    // The size of a new window: the size the user last gave a window
    // (user defaults "BookWindowWidth" and "BookWindowHeight"), else one
    // made for reading on the screen's available area, tall and not too
    // wide; never larger than the available area.
    static inline const QString kWidthKey = QStringLiteral("BookWindowWidth");
    static inline const QString kHeightKey = QStringLiteral("BookWindowHeight");
    static QSize initialSize(const QRect& available);
    // Smaller than this, a remembered size is not taken.
    static constexpr QSize kMinimumSize{640, 480};

signals:
    void currentControllerChanged(BookWindowController* controller);

protected:
    void closeEvent(QCloseEvent* event) override;
    void changeEvent(QEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dropEvent(QDropEvent* event) override;
    // The size of a window in its normal state is remembered for the next.
    void resizeEvent(QResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;

public:
    // The window with its frame (title bar, borders) inside the available
    // area of its screen: a remembered size is the window's inside, and a
    // window as tall as the screen would otherwise end below its edge.
    // A window maximized or full screen is left alone.
    void fitFrameOnScreen();

private:
    void onCurrentChanged(int index);
    void onTabMoved(int from, int to);
    void updateTabBarVisibility();
    void refreshTabTitles();

    // A child: gone before the window's own fields while the window is
    // destroyed, when a tab's book may still hear from its page.
    QPointer<QTabBar> m_tabBar;
    QWidget* m_tabHeader = nullptr;
    QToolButton* m_newTabButton = nullptr;
    QAction* m_reopenClosedTabs = nullptr;
    QStackedWidget* m_pages = nullptr;
    QList<QPointer<BookWindowController>> m_controllers;
    bool m_discarded = false;
    bool m_chromeHidden = false;
    bool m_shownOnce = false;
    int m_windowNumber = 0;
};
