#pragma once
// The contract of a tab's content controller: the object a tab document
// makes for the content area of its window (the book's sidebar and reading
// view, or the library's side bar and content area).
class QWidget;

class ITabDocViewController {
public:
    virtual ~ITabDocViewController() = default;

    // The controller's own view, placed into the tab's content area. The
    // area's window owns it; the document only keeps a guarded reference.
    virtual QWidget* view() = 0;
    // The view that takes the keyboard when the tab comes to the front.
    virtual QWidget* docMainView() = 0;
    virtual void toggleDocSidebarShowing(bool animate) = 0;
    virtual void enterPresentationMode() {}
    virtual void exitPresentationMode() {}
    virtual void cleanBeforeExitFullscreen() {}
    virtual QWidget* getSourceOutlineView() { return nullptr; }
    virtual QWidget* baseView() = 0;
    virtual void setBaseView(QWidget* view) = 0;
    virtual int sideBarType() const { return 0; }
};
