/*
 * Builds a tab's window from a registered factory, keeps title, icon and command routing in step
 * with it, and takes it down once on closing. The factory and the main-window provider are
 * process-wide and must be registered before makeWindowControllers or mainWindowController can
 * answer. Window and content controllers are held as raw pointers, each paired with a QPointer to
 * its widget, and are read through accessors that answer null once that widget is gone. Closing
 * runs from close through the virtual closeOnlyMe to platformClose, which detaches the window,
 * leaves the document controller and schedules deletion.
 */
#include "app/CTabDoc.h"

#include "app/AppDelegate.h"
#include "app/CDocumentController.h"
#include "app/IDocContentsViewController.h"
#include "app/ViewCommands.h"
#include "platform/Alerts.h"
#include "platform/Defaults.h"
#include "platform/FileManager.h"

#include <QAction>

#include <QCoreApplication>
#include <QFileInfo>
#include <QLayout>
#include <QPointer>
#include <QTimer>
#include <QVBoxLayout>
#include <QWidget>

namespace {

// The holder is built on first call, so registration works however early it happens. It is
// returned by reference because the setter assigns through it; until then it is empty and tests
// false.
TabWindowControllerFactory& windowControllerFactory()
{
    static TabWindowControllerFactory factory;
    return factory;
}

MainWindowControllerProvider& mainWindowControllerProvider()
{
    static MainWindowControllerProvider provider;
    return provider;
}

// Window systems before this version code show a subtitle inside the title.
constexpr int kSubtitleVersionCode = 4352;

void markTabsChanged()
{
    if (AppDelegate* d = AppDelegate::shared())
        d->setDocsChanged();
}

// The area's child follows the area's size, as a view with flexible width,
// height and margins does.
void fillArea(QWidget* area, QWidget* view)
{
    // The layout is made for the first view and reused afterwards; a second one could not be
    // installed on the same widget.
    QLayout* layout = area->layout();
    if (!layout) {
        layout = new QVBoxLayout(area);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->setSpacing(0);
    }
    layout->addWidget(view);
    // Gives the view its size now instead of when the layout is next activated, so content shown
    // straight afterwards already has the area's dimensions.
    view->setGeometry(area->rect());
}

} // namespace

CTabDoc::CTabDoc(QObject* parent) : QObject(parent), _titleName(QStringLiteral("Untitled"))
{
    // Without a document controller the number stays 0.
    if (CDocumentController* c = CDocumentController::sharedDocumentController())
        m_docIndex = c->getNewDocumentID();
    markTabsChanged();
}

CTabDoc::~CTabDoc()
{
    // A document freed without closing (the controller going away) still
    // takes its tab with it, but never touches widgets once the application
    // object is gone.
    if (!m_closed && m_windowWidget && QCoreApplication::instance()) {
        // Cleared before the call, so anything that reaches back into the document while the
        // window is discarded finds no controller.
        ITabWindowController* wc = m_windowController;
        m_windowController = nullptr;
        wc->discardWindow();
    }
}

QString CTabDoc::displayName() const
{
    if (!_titleName.isEmpty())
        return _titleName;
    if (m_fileURL.isLocalFile())
        return QFileInfo(m_fileURL.toLocalFile()).fileName();
    return QStringLiteral("Untitled");
}

bool CTabDoc::readFromURL(const QUrl& url, const QString& type, wf::Error* error)
{
    Q_UNUSED(type);
    wf::setError(error, wf::NSCocoaErrorDomain, 256,
                 QCoreApplication::translate("Wrenfield", "The document “%1” could not be read.")
                     .arg(url.toDisplayString(QUrl::PreferLocalFile)));
    return false;
}

// ---- the tab's window ---------------------------------------------------------------

void CTabDoc::setWindowControllerFactory(TabWindowControllerFactory factory)
{
    windowControllerFactory() = std::move(factory);
}

bool CTabDoc::hasWindowControllerFactory()
{
    return bool(windowControllerFactory());
}

void CTabDoc::setMainWindowControllerProvider(MainWindowControllerProvider provider)
{
    mainWindowControllerProvider() = std::move(provider);
}

ITabWindowController* CTabDoc::mainWindowController()
{
    const MainWindowControllerProvider& provider = mainWindowControllerProvider();
    return provider ? provider() : nullptr;
}

void CTabDoc::makeWindowControllers()
{
    // A controller whose widget has died counts as none, so an open document can build a new
    // window; a closed one can't.
    if (windowController() || m_closed)
        return;
    const TabWindowControllerFactory& factory = windowControllerFactory();
    if (!factory) {
        qWarning("no window for the tab of %s: the book window is not registered", qUtf8Printable(displayName()));
        return;
    }
    ITabWindowController* wc = factory(this);
    if (!wc)
        return;
    // Both members are set before any content is made, because windowController() answers null
    // until the widget is known and the subclass hooks below may ask for it.
    m_windowController = wc;
    m_windowWidget = wc->widget();

    // Placement asked by the open call, else the user's choice.
    const CDocumentController* controller = CDocumentController::sharedDocumentController();
    // An open call's 1 or 2 overrules the preference; any other value falls through to it. With
    // inTab 0 and CPreferTabs 2 the mode is Disallowed; with both 0 it stays Automatic.
    const int inTab = controller ? controller->inTab() : 0;
    TabbingMode mode = TabbingMode::Automatic;
    if (inTab == 1) {
        mode = TabbingMode::Preferred;
    } else if (inTab == 2) {
        mode = TabbingMode::Disallowed;
    } else {
        const qint64 prefer = wf::Defaults::standard().integerForKey(QStringLiteral("CPreferTabs"));
        if (prefer == 1)
            mode = TabbingMode::Preferred;
        else if (prefer == 2)
            mode = TabbingMode::Disallowed;
    }
    wc->setTabbingMode(mode);

    if (QWidget* area = wc->getContentViewForTab()) {
        if (ITabDocViewController* content = createDocContentView(area)) {
            setTabDocController(content);
            if (QWidget* view = content->view())
                fillArea(area, view);
        }
    }
    wc->setTitle(_titleName);
    wc->setTabTitle();
    // Comes last, when the content controller, its view and the titles are in place.
    showDocumentContent();
}

void CTabDoc::windowControllerGoing(ITabWindowController* wc)
{
    // A notice from a controller the document has already let go, or replaced, must not detach the
    // current one.
    if (!wc || wc != m_windowController)
        return;
    m_windowController = nullptr;
    m_windowWidget = nullptr;
}

QList<ITabWindowController*> CTabDoc::windowControllers() const
{
    // The list holds one controller or none, so the loops over it below simply do nothing for a
    // tab without a window.
    if (ITabWindowController* wc = windowController())
        return {wc};
    return {};
}

ITabWindowController* CTabDoc::windowController() const
{
    // A raw pointer can't show that its object is gone; the QPointer turns null with the widget
    // and answers for both.
    return m_windowWidget ? m_windowController : nullptr;
}

QWidget* CTabDoc::window() const
{
    ITabWindowController* wc = windowController();
    return wc ? wc->hostWindow() : nullptr;
}

void CTabDoc::revealBookFile(const QString& path)
{
    // Held weakly for the callback: if the window is destroyed before a failure is reported, the
    // alert gets a null parent, not a dangling one.
    QPointer<QWidget> parent = window();
    wf::FileManager::revealFile(path, [parent](const QString& reason) {
        wf::AlertRequest request;
        request.message = tr("The book could not be shown in the file manager.");
        request.informativeText = reason;
        request.parent = parent;
        wf::Alerts::run(request);
    });
}

void CTabDoc::showWindows()
{
    if (ITabWindowController* wc = windowController())
        wc->showWindow();
}

// ---- title, subtitle, icon and location ---------------------------------------------

void CTabDoc::setDocTitle(const QString& title)
{
    // Kept even without a window; makeWindowControllers applies it later.
    _titleName = title;
    for (ITabWindowController* wc : windowControllers()) {
        wc->setTitle(title);
        wc->setTabTitle();
    }
    emit titleChanged();
}

void CTabDoc::setDocSubTitle(const QString& subtitle)
{
    for (ITabWindowController* wc : windowControllers()) {
        // At 4352 and above the subtitle is passed separately; at 4351 the title “Atlas” with
        // subtitle “Page 3” becomes “Atlas - Page 3”. The subtitle is not stored, so a window made
        // later doesn't receive it.
        if (AppDelegate::systemVersionCode() >= kSubtitleVersionCode)
            wc->setSubtitle(subtitle);
        else
            wc->setTitle(QStringLiteral("%1 - %2").arg(_titleName, subtitle));
    }
    emit titleChanged();
}

void CTabDoc::setDocIcon(const QIcon& icon)
{
    _titleIcon = icon;
    for (ITabWindowController* wc : windowControllers()) {
        wc->setTitle(_titleName);
        wc->setTabTitle();
    }
    emit titleChanged();
}

QUrl CTabDoc::url() const
{
    return _url.isEmpty() ? m_fileURL : _url;
}

// ---- closing ------------------------------------------------------------------------

void CTabDoc::close()
{
    if (m_closed || m_closing)
        return;
    // Set before the virtual call, since m_closed turns true only in platformClose and a nested
    // close() would otherwise start over.
    m_closing = true;
    closeOnlyMe();
    // A subclass that did not reach the base still leaves.
    platformClose();
}

void CTabDoc::lazyClose()
{
    // With the document as context: the call is dropped if it goes first.
    QTimer::singleShot(0, this, [this] { close(); });
}

void CTabDoc::closeOnlyMe()
{
    // Must precede the reset below, as it marks the entry _history still points to.
    _saveHistory();
    _history.reset();
    _url = QUrl();
    _article = nullptr;
    _titleName.clear();
    _titleIcon = QIcon();
    platformClose();
}

void CTabDoc::platformClose()
{
    if (m_closed)
        return;
    // Set first, so the second call from close(), or one made while the window is being discarded,
    // returns at once.
    m_closed = true;
    if (ITabWindowController* wc = windowController()) {
        // With the members cleared before the discard, a windowControllerGoing call from it
        // matches nothing, and the destructor won't discard the window again.
        m_windowController = nullptr;
        m_windowWidget = nullptr;
        wc->discardWindow();
    }
    m_tabDocController = nullptr;
    m_tabDocView = nullptr;
    if (CDocumentController* c = CDocumentController::sharedDocumentController())
        c->removeDocument(this);
    // Deletion waits for the event loop because callers, close() among them, still run on this
    // object after returning from here.
    deleteLater();
}

void CTabDoc::_saveHistory()
{
    if (_history)
        markVisitedEntryClosed(_history);
    markTabsChanged();
}

// ---- presentation and sidebar --------------------------------------------------------

void CTabDoc::setPresentationMode(bool on)
{
    // The flag is changed by the base enter and exit methods, not here. It is private, so an
    // override has to call its base or the next request sees the old state.
    if (on == _inPresentationMode)
        return;
    if (on)
        enterPresentationMode();
    else
        exitPresentationMode();
}

void CTabDoc::toggleSidebarShowing()
{
    m_isSideBarHidden = !m_isSideBarHidden;
    if (ITabDocViewController* c = tabDocController())
        c->toggleDocSidebarShowing(true);
}

// ---- the document in the responder chain ----------------------------------------------

bool CTabDoc::validateUserInterfaceItem(QAction* item)
{
    // Both 0 and -1 disable the item here, whereas validateAction passes -1 on for the application
    // to decide.
    return item && canDealWithAction(wf::ActionRouter::actionOf(item), item) > 0;
}

bool CTabDoc::respondsToAction(QByteArrayView action) const
{
    // A view command counts while the content has a real view; otherwise it is looked up among the
    // document's own commands.
    if (ViewCommands::isViewCommand(action)) {
        auto* content = dynamic_cast<IDocContentsViewController*>(tabDocController());
        if (content && content->realView())
            return true;
    }
    return wf::ActionRouter::hasCommand(this, action);
}

void CTabDoc::performAction(QByteArrayView action, QAction* item)
{
    // The content is offered every action, not just view commands; when it answers false the
    // document's own command runs.
    if (auto* content = dynamic_cast<IDocContentsViewController*>(tabDocController());
        content && content->performViewCommand(action, item))
        return;
    wf::ActionRouter::invokeCommand(this, action, item);
}

ITabDocViewController* CTabDoc::tabDocController() const
{
    return m_tabDocView ? m_tabDocController : nullptr;
}

void CTabDoc::setTabDocController(ITabDocViewController* controller)
{
    m_tabDocController = controller;
    // The view is read once, here. A controller that has no view yet is stored, but
    // tabDocController() answers null until it is set again with one.
    m_tabDocView = controller ? controller->view() : nullptr;
}
