#pragma once
// The preferences window: a toolbar of four panes (General, Library,
// Reading, Annotations) above the pane shown. The pane shown last is
// remembered ("LastPreferencePane") and the window's frame is kept under
// "PreferencesWindow". The window carries the application's menu bar like
// every window; while it is in front only "New Window" of the application's
// commands is offered (AppDelegate), and closing it only hides it.
//
// The application delegate makes the controller on first use and keeps it
// for the run; the controller owns the window and the panes.
// Interface thread.
#include <QList>
#include <QMainWindow>
#include <QObject>
#include <QPointer>

#include <memory>

#include "platform/ActionRouter.h"

class CPreferencePaneController;
class QActionGroup;
class QToolBar;

// The window: closing orders it out.
class CPreferenceWindow : public QMainWindow, public wf::IActionResponder {
    Q_OBJECT
public:
    explicit CPreferenceWindow(QWidget* parent = nullptr);
    Q_INVOKABLE void closeWindow(QObject* sender = nullptr);
    Q_INVOKABLE void closeTabWin(QObject* sender = nullptr);

    bool respondsToAction(QByteArrayView action) const override;
    void performAction(QByteArrayView action, QAction* item) override;

signals:
    void windowHidden();

protected:
    void closeEvent(QCloseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
};

class CPreferenceController : public QObject {
    Q_OBJECT
public:
    CPreferenceController();
    ~CPreferenceController() override;

    CPreferenceWindow* window();
    // Makes the window on first use, selects the pane shown last and brings it up.
    void showWindow();

    QList<CPreferencePaneController*> preferencePanes() const { return m_panes; }
    CPreferencePaneController* currentPane() const { return m_currentPane; }
    // The first pane whose name is the identifier; null for none.
    CPreferencePaneController* preferencePaneForItemIdentifier(const QString& identifier) const;
    // Shows the pane (nothing when it is shown already): its title becomes
    // the window's, its name is remembered, the window takes its height.
    void selectPane(CPreferencePaneController* pane);
    QToolBar* toolbar() const { return _toolbar; }

    // Where the frame is kept ("NSWindow Frame PreferencesWindow": "x y w h").
    static QString frameKey();

private:
    void windowDidLoad();
    void saveFrame();

    std::unique_ptr<CPreferenceWindow> m_window;
    QToolBar* _toolbar = nullptr;
    QActionGroup* m_paneActions = nullptr;
    QList<CPreferencePaneController*> m_panes;
    CPreferencePaneController* m_currentPane = nullptr;
    int m_largestWidth = 0;
};
