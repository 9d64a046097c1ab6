#include "reader/CBookWindow.h"

#include "app/AppDelegate.h"
#include "app/CDocumentController.h"
#include "app/CTabDoc.h"
#include "app/MainMenu.h"
#include "formats/DroppedFiles.h"
#include "platform/Defaults.h"
#include "platform/WindowCompositing.h"
#include "reader/BookWindowController.h"

#include <algorithm>

#include <QAction>
#include <QCoreApplication>
#include <QCloseEvent>
#include <QDir>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFontMetrics>
#include <QFileInfo>
#include <QMenuBar>
#include <QMimeData>
#include <QGuiApplication>
#include <QResizeEvent>
#include <QScreen>
#include <QHBoxLayout>
#include <QStackedWidget>
#include <QTabBar>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>
#include <QLoggingCategory>

namespace {
Q_LOGGING_CATEGORY(lcTabs, "wf.tabs", QtInfoMsg)
}

namespace {

// Front first. Kept by us: window activation is not reported on every
// platform (offscreen, some window managers), and new tabs must still find
// the window the user last brought forward.
QList<QPointer<CBookWindow>>& windowOrder()
{
    static QList<QPointer<CBookWindow>> order;
    return order;
}

// The tabs of a window's books. The labels are cut by the window itself
// (tabLabels), so that no two books look alike; the bar never squeezes them
// further: a row of more tabs than the window holds scrolls.
class BookTabBar : public QTabBar {
public:
    using QTabBar::QTabBar;

protected:
    QSize minimumTabSizeHint(int index) const override { return tabSizeHint(index); }
};

// In average characters: a title is never shown longer (unless it takes
// more to tell it from another).
constexpr int kLongestTabLabel = 32;
// In average characters: the least of a title's start that a label of a
// title told apart by its folders shows.
constexpr int kTitleStartShown = 16;
// The separator distinctTabTitles puts between a title and its folders.
const QString kFolderSeparator = QStringLiteral(" \u2014 ");

} // namespace

CBookWindow::CBookWindow(QWidget* parent) : QMainWindow(parent)
{
    setAttribute(Qt::WA_DeleteOnClose);
    setWindowTitle(QStringLiteral("Wrenfield"));
    setAcceptDrops(true);
    MainMenu::install(this);

    auto* central = new QWidget(this);
    auto* layout = new QVBoxLayout(central);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    m_tabHeader = new QWidget(central);
    auto* header = new QHBoxLayout(m_tabHeader);
    header->setContentsMargins(0, 0, 0, 0);
    header->setSpacing(0);
    m_tabBar = new BookTabBar(m_tabHeader);
    m_tabBar->setDocumentMode(true);
    m_tabBar->setTabsClosable(true);
    m_tabBar->setMovable(true);
    m_tabBar->setExpanding(true);
    m_tabBar->setElideMode(Qt::ElideNone);
    m_tabBar->setIconSize(QSize(14, 14));
    m_tabBar->setUsesScrollButtons(true);
    m_newTabButton = new QToolButton(m_tabHeader);
    m_newTabButton->setText(QStringLiteral("+"));
    m_newTabButton->setAutoRaise(true);
    m_newTabButton->setToolTip(tr("New Tab"));
    header->addWidget(m_tabBar, 1);
    header->addWidget(m_newTabButton);

    m_pages = new QStackedWidget(central);
    layout->addWidget(m_tabHeader);
    layout->addWidget(m_pages, 1);
    setCentralWidget(central);

    connect(m_tabBar, &QTabBar::currentChanged, this, &CBookWindow::onCurrentChanged);
    connect(m_tabBar, &QTabBar::tabMoved, this, &CBookWindow::onTabMoved);
    connect(m_tabBar, &QTabBar::tabCloseRequested, this, [this](int index) {
        if (BookWindowController* c = m_controllers.value(index))
            c->closeTabWin();
    });
    connect(m_tabBar, &QTabBar::tabBarClicked, this, [this](int index) {
        if (index >= 0)
            myCoolAction();
    });
    connect(m_newTabButton, &QToolButton::clicked, this, [this] {
        // The new library tab joins this window.
        orderFront();
        if (CDocumentController* c = CDocumentController::sharedDocumentController())
            c->newDocumentInTab();
    });

    // Until the application has its menus, the window carries the command
    // that brings closed tabs back.
    m_reopenClosedTabs = new QAction(tr("Reopen Closed Tabs"), this);
    m_reopenClosedTabs->setObjectName(QStringLiteral("reopenClosedTabs"));
    m_reopenClosedTabs->setShortcut(QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_T));
    m_reopenClosedTabs->setShortcutContext(Qt::WindowShortcut);
    addAction(m_reopenClosedTabs);
    connect(m_reopenClosedTabs, &QAction::triggered, this, [] {
        if (AppDelegate* d = AppDelegate::shared())
            d->openHistoryTabs(closedTabGroups().value(0));
    });

    // The neighbouring tabs, round the row: Ctrl+Tab and Ctrl+Page Down go
    // right, Ctrl+Shift+Tab and Ctrl+Page Up left.
    const auto tabStep = [this](const QString& name, QList<QKeySequence> keys, int step) {
        auto* action = new QAction(this);
        action->setObjectName(name);
        action->setShortcuts(keys);
        action->setShortcutContext(Qt::WindowShortcut);
        addAction(action);
        connect(action, &QAction::triggered, this, [this, step] { selectNeighbourTab(step); });
    };
    tabStep(QStringLiteral("selectNextTab"),
            {QKeySequence(Qt::CTRL | Qt::Key_Tab), QKeySequence(Qt::CTRL | Qt::Key_PageDown)}, 1);
    tabStep(QStringLiteral("selectPreviousTab"),
            {QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_Backtab), QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_Tab),
             QKeySequence(Qt::CTRL | Qt::Key_PageUp)},
            -1);

    static int windowsMade = 0;
    m_windowNumber = ++windowsMade;
    const QScreen* screen = QGuiApplication::primaryScreen();
    const QRect available = screen ? screen->availableGeometry() : QRect(0, 0, 1280, 800);
    resize(initialSize(available));
    if (windowsMade == 1) {
        // The first window stands in the middle of the screen.
        QRect frame(QPoint(), size());
        frame.moveCenter(available.center());
        move(frame.topLeft());
    }
    windowOrder().prepend(this);
    updateTabBarVisibility();
}

CBookWindow::~CBookWindow()
{
    // The tabs go first, while the window is whole. As children they would
    // go after its members: a page going answers its pending script calls at
    // once, and another tab's page, still loading, reporting in meanwhile
    // reached lists and widgets already gone.
    const QList<QPointer<BookWindowController>> tabs = m_controllers;
    for (const auto& controller : tabs)
        delete controller.data();
    windowOrder().removeAll(this);
    windowOrder().removeAll(nullptr);
}

QList<BookWindowController*> CBookWindow::tabControllers() const
{
    QList<BookWindowController*> out;
    for (const auto& c : m_controllers)
        if (c)
            out.append(c);
    return out;
}

int CBookWindow::count() const
{
    return int(tabControllers().size());
}

BookWindowController* CBookWindow::currentController() const
{
    return m_tabBar ? m_controllers.value(m_tabBar->currentIndex()) : nullptr;
}

int CBookWindow::indexOf(BookWindowController* controller) const
{
    for (int i = 0; i < m_controllers.size(); ++i)
        if (m_controllers.at(i) == controller)
            return i;
    return -1;
}

void CBookWindow::setCurrentController(BookWindowController* controller)
{
    const int i = indexOf(controller);
    if (i >= 0 && m_tabBar)
        m_tabBar->setCurrentIndex(i);
}

void CBookWindow::addTabController(BookWindowController* controller)
{
    if (!controller || indexOf(controller) >= 0)
        return;
    m_controllers.append(controller);
    m_pages->addWidget(controller);
    // The new tab goes last; the tab bar makes the first one current.
    const int index = m_tabBar->addTab(QString());
    refreshTab(controller);
    m_tabBar->setCurrentIndex(index);
    updateTabBarVisibility();
}

void CBookWindow::moveTabController(BookWindowController* controller, int index)
{
    const int from = indexOf(controller);
    if (from < 0 || index < 0 || !m_tabBar)
        return;
    const int to = std::min(index, int(m_controllers.size()) - 1);
    if (to != from)
        m_tabBar->moveTab(from, to);
}

void CBookWindow::removeTabController(BookWindowController* controller)
{
    const int i = indexOf(controller);
    if (i < 0)
        return;
    m_controllers.removeAt(i);
    // The window going: its children, the tab bar among them, went first.
    if (!m_tabBar)
        return;
    m_pages->removeWidget(controller);
    m_tabBar->removeTab(i);
    refreshTabTitles();
    updateTabBarVisibility();
    refreshTitle();
    if (m_controllers.isEmpty() && !m_discarded) {
        m_discarded = true;
        windowOrder().removeAll(this);
        hide();
        deleteLater();
        // The last window gone, the application goes, as readers do on
        // this desktop. (Looked at once the turn is over: a tab moving to a
        // window of its own leaves its old window first.)
        QTimer::singleShot(0, QCoreApplication::instance(), [] {
            if (orderedWindows().isEmpty())
                if (AppDelegate* d = AppDelegate::shared())
                    d->lastWindowClosed();
        });
    }
}

void CBookWindow::selectNeighbourTab(int step)
{
    const int n = m_tabBar ? m_tabBar->count() : 0;
    if (n < 2)
        return;
    m_tabBar->setCurrentIndex(((m_tabBar->currentIndex() + step) % n + n) % n);
}

void CBookWindow::refreshTab(BookWindowController* controller)
{
    const int i = indexOf(controller);
    if (i < 0 || !m_tabBar)
        return;
    CTabDoc* doc = controller->document();
    const QString title = controller->tabTitle();
    refreshTabTitles();
    // Books of the same name are told apart by where they are.
    const QUrl file = doc ? doc->fileURL() : QUrl();
    m_tabBar->setTabToolTip(i, file.isLocalFile() ? QStringLiteral("%1\n%2").arg(title, QDir::toNativeSeparators(file.toLocalFile()))
                                                  : title);
    m_tabBar->setTabIcon(i, doc ? doc->getDocIcon() : QIcon());
    if (i == m_tabBar->currentIndex())
        refreshTitle();
}

QStringList CBookWindow::distinctTabTitles(const QList<TabName>& tabs)
{
    QStringList shown;
    for (const TabName& t : tabs)
        shown.append(t.title);
    // The folders of a file, nearest first.
    const auto foldersOf = [](const QString& path) {
        QStringList parts = QDir::cleanPath(QDir::fromNativeSeparators(path)).split(QLatin1Char('/'), Qt::SkipEmptyParts);
        if (!parts.isEmpty())
            parts.removeLast();
        std::reverse(parts.begin(), parts.end());
        return parts;
    };
    for (qsizetype i = 0; i < tabs.size(); ++i) {
        if (tabs[i].filePath.isEmpty())
            continue;
        // The other files of this title.
        QList<QStringList> others;
        for (qsizetype j = 0; j < tabs.size(); ++j)
            if (j != i && tabs[j].title == tabs[i].title && !tabs[j].filePath.isEmpty()
                && QDir::cleanPath(tabs[j].filePath) != QDir::cleanPath(tabs[i].filePath))
                others.append(foldersOf(tabs[j].filePath));
        if (others.isEmpty())
            continue;
        const QStringList mine = foldersOf(tabs[i].filePath);
        // The fewest nearest folders that no other file of the title
        // shares; books of one folder, by their file names.
        QString apart = QFileInfo(tabs[i].filePath).fileName();
        for (qsizetype depth = 1; depth <= mine.size(); ++depth) {
            const QStringList tail = mine.mid(0, depth);
            if (std::none_of(others.begin(), others.end(),
                             [&](const QStringList& o) { return o.mid(0, depth) == tail; })) {
                QStringList names = tail;
                std::reverse(names.begin(), names.end());
                apart = names.join(QLatin1Char('/'));
                break;
            }
        }
        shown[i] = tabs[i].title + kFolderSeparator + apart;
    }
    return shown;
}

QStringList CBookWindow::tabLabels(const QStringList& titles, const QFontMetrics& metrics, int longest)
{
    const auto cut = [&](const QString& title) {
        if (metrics.horizontalAdvance(title) <= longest)
            return title;
        // "Title \u2014 folder": the folders (or the file name) are what tell
        // the book apart, and the title's start is what the reader knows it
        // by. Both are kept: the start of the title, as much as the room
        // leaves but never less than a few words, then what tells it apart,
        // cut in its middle only when it alone would be wider than a label.
        if (const qsizetype at = title.lastIndexOf(kFolderSeparator); at > 0) {
            const QString own = title.left(at);
            const QString apart = title.mid(at + kFolderSeparator.size());
            const int least = std::min(metrics.horizontalAdvance(own), metrics.averageCharWidth() * kTitleStartShown);
            const int separator = metrics.horizontalAdvance(kFolderSeparator);
            const QString apartShown = metrics.elidedText(apart, Qt::ElideMiddle, longest - separator);
            const int room = std::max(least, longest - separator - metrics.horizontalAdvance(apartShown));
            return metrics.elidedText(own, Qt::ElideRight, room) + kFolderSeparator + apartShown;
        }
        return metrics.elidedText(title, Qt::ElideMiddle, longest);
    };
    QStringList labels;
    labels.reserve(titles.size());
    for (const QString& title : titles)
        labels.append(cut(title));
    QList<bool> whole(titles.size(), false);
    for (qsizetype i = 0; i < labels.size(); ++i)
        for (qsizetype j = i + 1; j < labels.size(); ++j)
            if (labels[i] == labels[j] && titles[i] != titles[j])
                whole[i] = whole[j] = true;
    for (qsizetype i = 0; i < labels.size(); ++i)
        if (whole[i])
            labels[i] = titles[i];
    return labels;
}

void CBookWindow::refreshTabTitles()
{
    if (!m_tabBar)
        return;
    QList<TabName> names;
    for (int i = 0; i < m_tabBar->count(); ++i) {
        BookWindowController* c = m_controllers.value(i);
        CTabDoc* doc = c ? c->document() : nullptr;
        const QUrl file = doc ? doc->fileURL() : QUrl();
        names.append({c ? c->tabTitle() : QString(), file.isLocalFile() ? file.toLocalFile() : QString()});
    }
    const QFontMetrics metrics = m_tabBar->fontMetrics();
    const QStringList shown =
        tabLabels(distinctTabTitles(names), metrics, metrics.averageCharWidth() * kLongestTabLabel);
    for (int i = 0; i < m_tabBar->count() && i < shown.size(); ++i)
        if (m_tabBar->tabText(i) != shown[i])
            m_tabBar->setTabText(i, shown[i]);
}

void CBookWindow::refreshTitle()
{
    BookWindowController* c = currentController();
    if (!c)
        return;
    const QString title = c->title();
    const QString subtitle = c->subtitle();
    const QString shown = subtitle.isEmpty() ? title : QStringLiteral("%1 \u2014 %2").arg(title, subtitle);
    setWindowTitle(shown.isEmpty() ? QStringLiteral("Wrenfield") : shown);
    // (The window keeps the program's icon, by which task bars and window
    // lists know it; the book's own icon is its tab's.)
}

void CBookWindow::orderFront()
{
    if (m_discarded)
        return;
    auto& order = windowOrder();
    order.removeAll(this);
    order.removeAll(nullptr);
    order.prepend(this);
    if (!isVisible()) {
        // Its first frame can be a while coming: the window's colour, not
        // black, until it does.
        wf::setNativeWindowBackground(this, palette().color(QPalette::Window));
        show();
    }
    // A window brought forward (a second start, a book opened into it) comes
    // out of the dock too.
    if (isMinimized())
        showNormal();
    raise();
    activateWindow();
}

QList<CBookWindow*> CBookWindow::orderedWindows()
{
    QList<CBookWindow*> out;
    for (const auto& w : windowOrder())
        if (w && !w->m_discarded)
            out.append(w);
    return out;
}

CBookWindow* CBookWindow::frontWindow()
{
    return orderedWindows().value(0);
}

void CBookWindow::myCoolAction()
{
    // A trace for whoever follows the tabs (QT_LOGGING_RULES="wf.tabs.debug=true"),
    // not a line on every reader's terminal.
    qCDebug(lcTabs, "Tab clicked: %s", qUtf8Printable(windowTitle()));
}

void CBookWindow::closeEvent(QCloseEvent* event)
{
    if (m_discarded) {
        event->accept();
        return;
    }
    // Closing because the application quits: the shut-down has saved the
    // books and the tab history already. The tabs of the last run are no
    // closed group, and the documents go with the application, unclosed.
    if (AppDelegate* d = AppDelegate::shared(); d && d->isQuiting()) {
        event->accept();
        return;
    }
    // The window's close button: every tab goes, and several of them are
    // remembered together. Each closed tab leaves the window; the last one
    // takes the window away.
    if (BookWindowController* c = currentController()) {
        // The last window's close quits the application.
        const bool last = orderedWindows() == QList<CBookWindow*>{this};
        AppDelegate* d = AppDelegate::shared();
        if (d && last)
            d->setClosingLastWindow(true);
        // A book whose notes can't be saved may keep the window open.
        const bool closed = c->closeWindow();
        if (d && last)
            d->setClosingLastWindow(false);
        if (closed)
            event->accept();
        else
            event->ignore();
        return;
    }
    QMainWindow::closeEvent(event);
}

QSize CBookWindow::initialSize(const QRect& available)
{
    const wf::Defaults& defaults = wf::Defaults::standard();
    QSize size(qRound(defaults.doubleForKey(kWidthKey)), qRound(defaults.doubleForKey(kHeightKey)));
    if (size.width() < kMinimumSize.width() || size.height() < kMinimumSize.height()) {
        // A reader's window: most of the height, and a width that keeps
        // lines and two pages side by side comfortable.
        const int height = available.height() * 9 / 10;
        size = QSize(std::min(available.width() * 4 / 5, height * 5 / 4), height);
        size = size.expandedTo(kMinimumSize);
    }
    return size.boundedTo(available.size());
}

void CBookWindow::resizeEvent(QResizeEvent* event)
{
    QMainWindow::resizeEvent(event);
    if (!isVisible() || m_discarded || (windowState() & (Qt::WindowMaximized | Qt::WindowFullScreen | Qt::WindowMinimized)))
        return;
    wf::Defaults& defaults = wf::Defaults::standard();
    defaults.setDouble(kWidthKey, width());
    defaults.setDouble(kHeightKey, height());
}

void CBookWindow::showEvent(QShowEvent* event)
{
    QMainWindow::showEvent(event);
    if (m_shownOnce)
        return;
    m_shownOnce = true;
    // The frame's size is known once the window system framed the window:
    // at once on some systems, a moment later on others.
    QTimer::singleShot(0, this, [this] { fitFrameOnScreen(); });
    QTimer::singleShot(300, this, [this] { fitFrameOnScreen(); });
}

void CBookWindow::fitFrameOnScreen()
{
    if (windowState() & (Qt::WindowMaximized | Qt::WindowFullScreen | Qt::WindowMinimized))
        return;
    const QScreen* shown = screen() ? screen() : QGuiApplication::primaryScreen();
    if (!shown)
        return;
    const QRect available = shown->availableGeometry();
    const QRect frame = frameGeometry();
    const QSize extra = frame.size() - size();
    QSize inside = size();
    if (frame.width() > available.width())
        inside.setWidth(std::max(minimumWidth(), available.width() - extra.width()));
    if (frame.height() > available.height())
        inside.setHeight(std::max(minimumHeight(), available.height() - extra.height()));
    if (inside != size())
        resize(inside);
    QRect fitted(frame.topLeft(), inside + extra);
    if (fitted.right() > available.right())
        fitted.moveRight(available.right());
    if (fitted.bottom() > available.bottom())
        fitted.moveBottom(available.bottom());
    if (fitted.left() < available.left())
        fitted.moveLeft(available.left());
    if (fitted.top() < available.top())
        fitted.moveTop(available.top());
    if (fitted.topLeft() != frame.topLeft())
        move(fitted.topLeft());
}

void CBookWindow::changeEvent(QEvent* event)
{
    if (event->type() == QEvent::ActivationChange && isActiveWindow() && !m_discarded) {
        auto& order = windowOrder();
        order.removeAll(this);
        order.prepend(this);
    }
    QMainWindow::changeEvent(event);
}

void CBookWindow::onCurrentChanged(int index)
{
    BookWindowController* c = m_controllers.value(index);
    if (c) {
        m_pages->setCurrentWidget(c);
        c->validateToolbarItems();
    }
    refreshTitle();
    emit currentControllerChanged(c);
}

void CBookWindow::onTabMoved(int from, int to)
{
    if (from < 0 || to < 0 || from >= m_controllers.size() || to >= m_controllers.size())
        return;
    m_controllers.move(from, to);
}

void CBookWindow::updateTabBarVisibility()
{
    m_tabHeader->setVisible(m_controllers.size() > 1 && !m_chromeHidden);
}

void CBookWindow::setChromeHidden(bool hidden)
{
    if (hidden == m_chromeHidden)
        return;
    m_chromeHidden = hidden;
    if (QMenuBar* bar = menuWidget() ? qobject_cast<QMenuBar*>(menuWidget()) : nullptr)
        bar->setVisible(!hidden);
    updateTabBarVisibility();
}

// ---- books dropped on the window ----------------------------------------------------------------

QStringList CBookWindow::droppedBookFiles(const QMimeData* data)
{
    return wf::DroppedFiles::bookFiles(data);
}

void CBookWindow::openDroppedBooks(const QMimeData* data)
{
    const QStringList files = droppedBookFiles(data);
    if (files.isEmpty())
        return;
    // The books join this window.
    orderFront();
    if (AppDelegate* d = AppDelegate::shared())
        d->openItems(files);
}

void CBookWindow::dragEnterEvent(QDragEnterEvent* event)
{
    if (!droppedBookFiles(event->mimeData()).isEmpty())
        event->acceptProposedAction();
    else
        QMainWindow::dragEnterEvent(event);
}

void CBookWindow::dropEvent(QDropEvent* event)
{
    if (droppedBookFiles(event->mimeData()).isEmpty()) {
        QMainWindow::dropEvent(event);
        return;
    }
    event->acceptProposedAction();
    openDroppedBooks(event->mimeData());
}
