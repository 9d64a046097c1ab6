#include "app/CPreferenceController.h"

#include "app/MainMenu.h"
#include "app/PreferencePanes.h"
#include "platform/Defaults.h"

#include <QAction>
#include <QApplication>
#include <QActionGroup>
#include <QCloseEvent>
#include <QKeyEvent>
#include <QMenuBar>
#include <QGuiApplication>
#include <QScreen>
#include <QStackedWidget>
#include <QTimer>
#include <QToolBar>

#include <algorithm>

namespace {

const QString kLastPaneKey = QStringLiteral("LastPreferencePane");

} // namespace

// ---- the window ------------------------------------------------------------------------------------

CPreferenceWindow::CPreferenceWindow(QWidget* parent) : QMainWindow(parent)
{
    setObjectName(QStringLiteral("PreferencesWindow"));
}

void CPreferenceWindow::closeWindow(QObject*)
{
    close();
}

void CPreferenceWindow::closeTabWin(QObject*)
{
    close();
}

bool CPreferenceWindow::respondsToAction(QByteArrayView action) const
{
    return action == "closeWindow" || action == "closeTabWin";
}

void CPreferenceWindow::performAction(QByteArrayView action, QAction* item)
{
    wf::ActionRouter::invokeCommand(this, action, item);
}

void CPreferenceWindow::closeEvent(QCloseEvent* event)
{
    // Ordered out, kept for the next showing.
    event->ignore();
    hide();
    emit windowHidden();
}

void CPreferenceWindow::keyPressEvent(QKeyEvent* event)
{
    // Escape puts the window away, as it does every other panel of the
    // application (its settings take effect as they are made). A control
    // that uses Escape itself (an open pop-up) keeps it.
    if (event->key() == Qt::Key_Escape && !(event->modifiers() & ~Qt::KeypadModifier)) {
        closeWindow();
        event->accept();
        return;
    }
    QMainWindow::keyPressEvent(event);
}

// ---- the controller ---------------------------------------------------------------------------------

CPreferenceController::CPreferenceController()
{
    m_panes = {new CGeneralPreferenceController(this), new CShelfPreferenceController(this),
               new CReadPreferenceController(this), new CAnnotationsPreferenceController(this)};
}

CPreferenceController::~CPreferenceController()
{
    // The panes' views belong to the window's stack; the window goes first.
    m_window.reset();
}

QString CPreferenceController::frameKey()
{
    return QStringLiteral("NSWindow Frame PreferencesWindow");
}

CPreferenceWindow* CPreferenceController::window()
{
    if (!m_window)
        windowDidLoad();
    return m_window.get();
}

CPreferencePaneController* CPreferenceController::preferencePaneForItemIdentifier(const QString& identifier) const
{
    for (CPreferencePaneController* p : m_panes)
        if (p->nibName() == identifier)
            return p;
    return nullptr;
}

void CPreferenceController::windowDidLoad()
{
    m_window = std::make_unique<CPreferenceWindow>();
    CPreferenceWindow* w = m_window.get();
    MainMenu::install(w);

    // Not customisable, nothing stored of its layout.
    _toolbar = new QToolBar(w);
    _toolbar->setObjectName(QStringLiteral("PreferencesToolbar"));
    _toolbar->setMovable(false);
    _toolbar->setFloatable(false);
    _toolbar->setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
    _toolbar->toggleViewAction()->setEnabled(false);
    _toolbar->setContextMenuPolicy(Qt::PreventContextMenu);
    w->addToolBar(Qt::TopToolBarArea, _toolbar);
    m_paneActions = new QActionGroup(w);
    m_paneActions->setExclusive(true);

    auto* stack = new QStackedWidget(w);
    w->setCentralWidget(stack);
    for (CPreferencePaneController* pane : m_panes) {
        QAction* item = _toolbar->addAction(pane->toolbarItemIcon(), pane->title());
        item->setObjectName(pane->nibName());
        item->setCheckable(true);
        m_paneActions->addAction(item);
        connect(item, &QAction::triggered, this, [this, pane] { selectPane(pane); });
        QWidget* view = pane->view();
        stack->addWidget(view);
        m_largestWidth = std::max(m_largestWidth, view->sizeHint().width());
    }
    connect(w, &CPreferenceWindow::windowHidden, this, &CPreferenceController::saveFrame);

    // The frame kept from the last run, when it is still on a screen.
    const QStringList frame = wf::Defaults::standard().stringForKey(frameKey()).split(QLatin1Char(' '));
    if (frame.size() == 4) {
        const QPoint at(frame[0].toInt(), frame[1].toInt());
        if (QGuiApplication::screenAt(at)) {
            // The kept place is the frame's; the window's inside goes where
            // the frame of a window already framed puts it. (Asked for the
            // frame's place before its frame exists, a window manager may
            // put the inside there and the title bar above it.)
            QPoint inside = at;
            for (QWidget* other : QApplication::topLevelWidgets())
                if (other != w && other->isVisible() && other->frameGeometry() != other->geometry()) {
                    inside += other->geometry().topLeft() - other->frameGeometry().topLeft();
                    break;
                }
            if (inside != at)
                w->setGeometry(QRect(inside, w->size()));
            else
                w->move(at);
        }
    }

    CPreferencePaneController* first =
        preferencePaneForItemIdentifier(wf::Defaults::standard().stringForKey(kLastPaneKey));
    selectPane(first ? first : m_panes.first());
}

void CPreferenceController::selectPane(CPreferencePaneController* pane)
{
    if (!pane || pane == m_currentPane || !m_window)
        return;
    // A field being edited gives its value before the pane goes.
    if (QWidget* focus = m_window->focusWidget())
        focus->clearFocus();
    m_currentPane = pane;
    auto* stack = static_cast<QStackedWidget*>(m_window->centralWidget());
    stack->setCurrentWidget(pane->view());
    for (QAction* a : m_paneActions->actions())
        a->setChecked(a->objectName() == pane->nibName());
    m_window->setWindowTitle(pane->title());
    wf::Defaults::standard().setString(kLastPaneKey, pane->nibName());
    // The pane's own height below the top edge, the widest pane's width.
    const int width = std::max(m_largestWidth, pane->view()->sizeHint().width());
    const int height = pane->view()->sizeHint().height() + _toolbar->sizeHint().height() +
                       (m_window->menuBar() ? m_window->menuBar()->sizeHint().height() : 0);
    m_window->resize(width, height);
}

namespace {

// Moves the window so that its frame, title bar first, lies on the screen
// it is on (or the primary one): a frame kept from another screen
// arrangement, or a pane taller than the one before, must not leave the
// title bar out of reach.
void keepOnScreen(QWidget* w)
{
    if (!w)
        return;
    const QRect frame = w->frameGeometry();
    QScreen* screen = QGuiApplication::screenAt(frame.center());
    if (!screen)
        screen = QGuiApplication::primaryScreen();
    if (!screen)
        return;
    const QRect available = screen->availableGeometry();
    QPoint at = frame.topLeft();
    if (frame.right() > available.right())
        at.setX(available.right() - frame.width() + 1);
    if (frame.bottom() > available.bottom())
        at.setY(available.bottom() - frame.height() + 1);
    // The top left wins over the bottom right: the title bar stays reachable.
    at.setX(std::max(at.x(), available.left()));
    at.setY(std::max(at.y(), available.top()));
    if (at != frame.topLeft())
        w->move(at);
}

// Once the window manager has framed the window (its frame then differs
// from its inside), the frame, title bar included, is brought onto the
// screen; then it goes. A window manager that places the inside where the
// frame was asked for would otherwise leave the title bar above the top.
class KeepOnScreenWhenFramed : public QObject {
public:
    explicit KeepOnScreenWhenFramed(QWidget* w) : QObject(w), m_window(w) { w->installEventFilter(this); }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        const QEvent::Type type = event->type();
        if (watched != m_window ||
            (type != QEvent::Move && type != QEvent::Resize && type != QEvent::Paint && type != QEvent::Show))
            return false;
        // The frame is known once it differs from the inside; a window
        // manager that frames nothing leaves it as it is after a while.
        if (m_window->frameGeometry() != m_window->geometry() || ++m_seen > 50) {
            keepOnScreen(m_window);
            m_window->removeEventFilter(this);
            deleteLater();
        }
        return false;
    }

private:
    QWidget* m_window;
    int m_seen = 0;
};

} // namespace

void CPreferenceController::showWindow()
{
    CPreferenceWindow* w = window();
    const bool wasShown = w->isVisible();
    if (!wasShown)
        new KeepOnScreenWhenFramed(w);
    w->show();
    keepOnScreen(w);
    // Again once the window manager has put its frame around it, which
    // some do only after a while.
    for (const int ms : {0, 100, 400})
        QTimer::singleShot(ms, w, [w] { keepOnScreen(w); });
    w->raise();
    w->activateWindow();
}

void CPreferenceController::saveFrame()
{
    if (!m_window)
        return;
    const QRect f = m_window->frameGeometry();
    wf::Defaults::standard().setString(frameKey(),
                                       QStringLiteral("%1 %2 %3 %4").arg(f.x()).arg(f.y()).arg(f.width()).arg(f.height()));
}
