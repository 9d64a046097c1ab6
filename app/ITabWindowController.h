#pragma once
// What a tab document asks of the window controller that shows it. The book
// window implements it and registers its maker at start-up, so the
// application shell never reaches up into the window code.
#include <QString>

#include <functional>

class CTabDoc;
class QWidget;
namespace wf {
class IActionResponder;
}

// Whether a new tab's window may join the tabs of the front window:
// Automatic follows the desktop's preference (on Linux: always), Preferred
// joins, Disallowed keeps a window of its own. A front window that is
// Disallowed takes no new tabs either.
enum class TabbingMode { Automatic = 0, Preferred = 1, Disallowed = 2 };

class ITabWindowController {
public:
    virtual ~ITabWindowController() = default;

    // The controller's widget: the tab's page, with its toolbar.
    virtual QWidget* widget() = 0;
    // The area into which the document's own view is placed.
    virtual QWidget* getContentViewForTab() = 0;
    // Refreshes the tab's title and icon from the document.
    virtual void setTabTitle() = 0;
    // The title and subtitle of the tab's window.
    virtual void setTitle(const QString& title) = 0;
    virtual QString title() const = 0;
    virtual void setSubtitle(const QString& subtitle) = 0;
    virtual QString subtitle() const = 0;
    virtual TabbingMode tabbingMode() const = 0;
    virtual void setTabbingMode(TabbingMode mode) = 0;
    // Puts the tab into a window when it has none yet (a new window, or the
    // front window's tabs, by the tabbing modes) and brings it to the front.
    virtual void showWindow() = 0;
    // Brings the tab's window to the front as it stands: the tab the reader
    // has in front stays in front. A tab without a window is shown.
    virtual void orderFrontWindow() { showWindow(); }
    // The document goes away: the tab leaves its window, and a window left
    // without tabs closes. Nothing is recorded in the tab history here.
    virtual void discardWindow() = 0;
    // The top-level window the tab is in now (null before it is shown).
    virtual QWidget* hostWindow() = 0;
    // The search field: the search type chosen (10 find in place, 20
    // search), and text put into it from elsewhere.
    virtual int getSearchType() const { return 20; }
    virtual void setSearchContent(const QString& text) {}
    // The library layout buttons of the toolbar show layout 0-3 (a library
    // tab's icon, list, cover-flow or notes view); nothing for windows
    // without them.
    virtual void setShelfLayout(int layout) {}
    // The window's progress sheet of long work (printing, export): shown
    // with a maximum and a message, moved on, and ended.
    virtual void showProgress(double maximum, const QString& label) {}
    // The same for work the reader may stop: the sheet offers Cancel, which
    // calls cancel once; the work still ends the sheet.
    virtual void showCancellableProgress(double maximum, const QString& label, std::function<void()> cancel)
    {
        showProgress(maximum, label);
    }
    virtual void setProgressValue(double value) {}
    // A new message under way (what is left, a count).
    virtual void setProgressMessage(const QString& label) {}
    virtual void endProgress() {}
    // The window in the responder chain (closing tabs and windows, the
    // search field, the toolbar); null for none.
    virtual wf::IActionResponder* actionResponder() { return nullptr; }
};

using TabWindowControllerFactory = std::function<ITabWindowController*(CTabDoc* document)>;
// The controller of the tab in front in the main window; null when there is none.
using MainWindowControllerProvider = std::function<ITabWindowController*()>;
