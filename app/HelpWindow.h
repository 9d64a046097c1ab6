#pragma once
// The program's help: short pages compiled into the program (resources/
// help, under ":/help/"), shown in one window of their own with Back,
// Forward and Contents. Links between the pages stay in the window; a web
// or mail link goes to the desktop's browser or mail program. Interface
// thread only; the window deletes itself when closed.
#include <QPointer>
#include <QString>
#include <QUrl>
#include <QWidget>

class QTextBrowser;
class QToolButton;

class HelpWindow : public QWidget {
    Q_OBJECT
public:
    // The pages the menus open.
    static constexpr const char* kContentsPage = "index.html";
    static constexpr const char* kAcknowledgementsPage = "credits.html";

    // The help window (made on first use, one for the run) brought to the
    // front on that page of the help.
    static HelpWindow* showPage(const QString& page);
    // The window while it is open; null otherwise.
    static HelpWindow* current();
    // The address of a help page inside the program.
    static QUrl pageURL(const QString& page);

    QTextBrowser* browser() const { return m_browser; }
    // The page shown.
    QUrl source() const;

private:
    explicit HelpWindow(QWidget* parent = nullptr);
    // Links readable on the palette's ground (also after it changes).
    void followAppearance();

    QTextBrowser* m_browser = nullptr;
    QToolButton* m_back = nullptr;
    QToolButton* m_forward = nullptr;
};
