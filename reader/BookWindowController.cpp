/*
 * Runs one tab of the book window, holding either a book or a library page, with its toolbar,
 * search field, content area, progress sheet and presentation mode. The constructor calls
 * windowDidLoad, which builds the widgets in a fixed order, and isBookDocument decides which
 * toolbar, search menu and commands apply. Toolbar commands go through sendActionToDocument, which
 * lets the document validate them first; the window's own commands arrive through
 * respondsToAction, validateAction and performAction. showWindow finds or creates the CBookWindow
 * that hosts the tab. Closing asks mayCloseTabs, records the tabs for reopening and closes their
 * documents, while discardWindow takes the tab out of its host and deletes it later.
 */
#include "reader/BookWindowController.h"
#include "reader/CDisplayOptionsController.h"
#include "reader/DocContentsViewController.h"
#include "foundation/ButtonCells.h"
#include "foundation/MAAttachedWindow.h"

#include "app/IDocContentsViewController.h"
#include "app/IRealView.h"

#include "app/AppDelegate.h"
#include "app/CTabDoc.h"
#include "app/LibraryLists.h"
#include "app/MainMenu.h"
#include "app/WrenfieldDoc.h"
#include "platform/Defaults.h"
#include "platform/Notify.h"
#include "reader/CBookWindow.h"
#include "reader/CNotePopWindow.h"
#include "reader/CProgressController.h"
#include "platform/StoredNames.h"

#include <QAction>
#include <QActionGroup>
#include <QApplication>
#include <QButtonGroup>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QMenu>
#include <QPainter>
#include <QPixmap>
#include <QStyle>
#include <QToolBar>
#include <QToolButton>
#include <QHideEvent>
#include <QUrl>
#include <QVBoxLayout>

namespace {

// These two identifiers stand for gaps, not commands: makeToolbarItem makes an empty widget for
// each, one that stretches and one of fixed width.
const QString kFlexibleSpaceItem = QStringLiteral("NSToolbarFlexibleSpaceItem");
const QString kSpaceItem = QStringLiteral("NSToolbarSpaceItem");

// The fixed library folders that a closed window's group leaves out.
const QStringList kFixedFolderURLs = {QStringLiteral("channel://localhost/folder/4"),
                                      QStringLiteral("channel://localhost/folder/5"),
                                      QStringLiteral("channel://localhost/folder/6")};

// The lookup gives a null icon when the desktop's theme lacks the name. The style's standard
// picture then steps in, so a button is not left blank.
QIcon themedIcon(const char* name, QStyle::StandardPixmap fallback)
{
    QIcon icon = QIcon::fromTheme(QString::fromLatin1(name));
    if (icon.isNull())
        icon = QApplication::style()->standardIcon(fallback);
    return icon;
}

QToolButton* makeButton(QWidget* parent, const QString& toolTip, const QIcon& icon)
{
    auto* b = new QToolButton(parent);
    b->setAutoRaise(true);
    b->setToolTip(toolTip);
    b->setIcon(icon);
    b->setToolButtonStyle(Qt::ToolButtonIconOnly);
    return b;
}

// Menu actions carry their tag in data(), other objects in a property named "tag". A null sender,
// or one without a tag, gives 0.
int tagOf(QObject* sender)
{
    if (auto* a = qobject_cast<QAction*>(sender))
        return a->data().toInt();
    return sender ? sender->property("tag").toInt() : 0;
}

} // namespace

BookWindowController::BookWindowController(CTabDoc* document, QWidget* parent)
    : QWidget(parent), m_document(document)
{
    // The document pointer is already set by the initializer list, which matters because the
    // set-up asks isBookDocument to choose the toolbar and the menu.
    windowDidLoad();
}

BookWindowController::~BookWindowController()
{
    // Its child views go after this body: a page that still reports in
    // while they do must not reach a controller half destroyed.
    if (m_document)
        m_document->windowControllerGoing(this);
    // The observer registered in buildToolbar captures this, so it has to be gone before the
    // object is.
    wf::Notify::removeObserver(this);
    // The progress sheet may be a child of the host window and not of this tab, in which case it
    // would outlive the tab unless deleted here.
    if (_progressController)
        delete _progressController;
}

void BookWindowController::registerWindowControllers()
{
    // The controller is made without a parent or a window; showWindow places it in one later.
    CTabDoc::setWindowControllerFactory(
        [](CTabDoc* document) -> ITabWindowController* { return new BookWindowController(document); });
    // The main window is the book window in front (the one new tabs join).
    CTabDoc::setMainWindowControllerProvider([]() -> ITabWindowController* {
        // With no book window open there is no main controller, and the caller gets null.
        CBookWindow* front = CBookWindow::frontWindow();
        return front ? front->currentController() : nullptr;
    });
}

bool BookWindowController::isBookDocument() const
{
    // A null document fails the cast, so a tab whose document has gone answers like a library tab.
    return qobject_cast<WrenfieldDoc*>(m_document.data()) != nullptr;
}

// ---- set-up -------------------------------------------------------------------------------

void BookWindowController::windowDidLoad()
{
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    buildOperationsView();

    m_toolbar = new QToolBar(this);
    m_toolbar->setObjectName(toolbarIdentifier());
    m_toolbar->setToolButtonStyle(Qt::ToolButtonIconOnly);
    m_toolbar->setMovable(false);
    m_toolbar->setFloatable(false);
    layout->addWidget(m_toolbar);

    contentAreaView = new QWidget(this);
    contentAreaView->setObjectName(QStringLiteral("contentAreaView"));
    contentAreaView->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    layout->addWidget(contentAreaView, 1);

    buildSearchMenus();
    buildToolbar();
    // The preference is stored the other way round: true means the toolbar is not showing.
    m_toolbar->setVisible(!getPreferenceForToolBar());

    m_lastShelfContWidth = wf::Defaults::standard().doubleForKey(QStringLiteral("LastShelfContentWidth"));

    m_searchMenu = isBookDocument() ? m_bookSearchMenu : m_shelfSearchMenu;
    _searchType = kSearchTypeSearch;
    _shelfSearchTargetType = kSearchTargetFileName;
    // The order counts here. initSearch may replace the file name target set just above with the
    // one in the tab's address, and the hint written by _updateSearchType reads that target. Both
    // need the search field, which buildToolbar has made.
    initSearch();
    _updateSearchType(_searchType);

    // Siblings created later are stacked above earlier ones, so this view is raised once the
    // toolbar and the content area exist.
    operationsView->raise();

    // An action performed anywhere may change what this tab's document allows, so the buttons are
    // checked again after each one.
    connect(&wf::ActionRouter::shared(), &wf::ActionRouter::actionPerformed, this, [this] { validateToolbarItems(); });
    validateToolbarItems();
}

// Brings the buttons in line with what the document allows now. A button stays on unless the
// answer is 0 or kNotOffered; book commands the document does not respond to at all are hidden
// instead of disabled.
void BookWindowController::validateToolbarItems()
{
    if (m_document && !isBookDocument() && m_shelfLayoutGroup) {
        // The library's layouts: one the folder shown has not is off.
        for (QAbstractButton* b : m_shelfLayoutGroup->buttons()) {
            // The document validates a QAction, which a tool button is not. A throwaway action
            // carries the command and the tag, and any change the document makes to it is dropped
            // with it.
            QAction probe;
            // The tag is 100 plus the button's id: Icons, id 0, asks with 100 and Cover Flow, id
            // 3, with 103.
            wf::ActionRouter::setAction(&probe, "changeShelfShowingModeFromMenu", 100 + m_shelfLayoutGroup->id(b));
            const int answer = m_document->validateAction("changeShelfShowingModeFromMenu", &probe);
            b->setEnabled(answer != 0 && answer != wf::kNotOffered);
        }
    }
    if (!m_toolbar || !isBookDocument())
        return;
    updateLayoutButtonPicture();
    CTabDoc* doc = m_document;
    const struct {
        const char* identifier;
        QToolButton* button;
        const char* action;
    } items[] = {{"Bookmark", bookmarkButton, "toggleBookmark"},
                 {"Meta", metaButton, "editMetaInfo"},
                 {"Sidebar", sidebarButton, "toggleSidebarShowing"}};
    for (const auto& item : items) {
        const bool shown = doc && doc->respondsToAction(item.action);
        // A widget placed in a QToolBar is shown and hidden through the action that addWidget
        // returned; hiding the button itself would not hold.
        if (QAction* a = toolbarItem(QString::fromLatin1(item.identifier)))
            a->setVisible(shown);
        if (!shown)
            continue;
        QAction probe;
        wf::ActionRouter::setAction(&probe, item.action, 0);
        const int answer = doc->validateAction(item.action, &probe);
        item.button->setEnabled(answer != 0 && answer != wf::kNotOffered);
    }
    if (QAction* a = toolbarItem(QStringLiteral("Collection")))
        a->setVisible(LibraryLists::services().hasLists());
}

// Shows the reading view's current layout on the button. The view is asked each time, so nothing
// here has to remember the mode.
void BookWindowController::updateLayoutButtonPicture()
{
    auto* picker = qobject_cast<CLayoutButton*>(layoutButton);
    if (!picker)
        return;
    const auto* real = dynamic_cast<IRealView*>(workingRealView());
    const qint64 mode = real ? real->displayMode() : -1;
    // Modes 0 to 3 become tags 100 to 103, so mode 2 selects 102. Anything else, including the -1
    // of a view that is no IRealView, selects no layout.
    picker->selectItemWithTag(mode >= 0 && mode <= 3 ? 100 + mode : -1);
}

// ---- the window in the responder chain -------------------------------------------------------

bool BookWindowController::respondsToAction(QByteArrayView action) const
{
    // The names here have to match those in performAction and validateAction; a command added to
    // only one of the three would be offered without effect or not reached.
    return action == "closeTabWin" || action == "closeWindow" || action == "startToFind" ||
           action == "toggleToolbar" || action == "findNextAction" || action == "findPreviousAction" ||
           action == "togglePresentationMode";
}

// Only startToFind needs the item, because its tag says how to search. The other commands act on
// the tab or the window as a whole.
void BookWindowController::performAction(QByteArrayView action, QAction* item)
{
    if (action == "closeTabWin")
        closeTabWin();
    else if (action == "closeWindow")
        closeWindow();
    else if (action == "startToFind")
        startToFind(item);
    else if (action == "toggleToolbar")
        toggleToolbar();
    else if (action == "findNextAction")
        findAgain(false);
    else if (action == "findPreviousAction")
        findAgain(true);
    else if (action == "togglePresentationMode")
        togglePresentationMode();
}

// Answers 1 for enabled, 0 for disabled and -1 for an action this controller does not know.
int BookWindowController::validateAction(QByteArrayView action, QAction* item)
{
    Q_UNUSED(item);
    // Finding again needs words to find, in a book.
    if (action == "findNextAction" || action == "findPreviousAction")
        return isBookDocument() && !searchField->text().isEmpty() ? 1 : 0;
    // Finding is in a book; the library has its own search field.
    if (action == "startToFind")
        return isBookDocument() ? 1 : 0;
    if (action == "closeTabWin" || action == "closeWindow" || action == "toggleToolbar")
        return 1;
    // Presentation is the reading of a book shown in its view.
    if (action == "togglePresentationMode") {
        // The menu item's title is set while it is validated, so it names the step that choosing
        // it would take.
        if (item)
            item->setText(m_presenting ? tr("Exit Presentation") : tr("Enter Presentation"));
        return isBookDocument() && workingRealView() ? 1 : 0;
    }
    return -1;
}

QString BookWindowController::toolbarIdentifier() const
{
    return isBookDocument() ? QStringLiteral("CToolbar") : QStringLiteral("SToolbar");
}

// The order is the order on screen, left to right. The flexible space pushes what follows it to
// the far end.
QStringList BookWindowController::toolbarDefaultItemIdentifiers() const
{
    if (isBookDocument())
        return {QStringLiteral("Navigation"), kFlexibleSpaceItem, QStringLiteral("Layout"),
                QStringLiteral("Sidebar"),    QStringLiteral("Collection"), QStringLiteral("Bookmark"),
                QStringLiteral("Meta"),       kSpaceItem,                   QStringLiteral("Search")};
    return {QStringLiteral("Navigation"), kFlexibleSpaceItem, QStringLiteral("ShelfLayout"), kSpaceItem,
            QStringLiteral("Search")};
}

void BookWindowController::buildToolbar()
{
    // Every item's view exists in both kinds of tab, as the window's outlets
    // do; only the listed ones go into the toolbar.
    backforwardView = new QWidget(this);
    auto* nav = new QHBoxLayout(backforwardView);
    nav->setContentsMargins(0, 0, 0, 0);
    nav->setSpacing(0);
    backButton = makeButton(backforwardView, tr("Back"), themedIcon("go-previous", QStyle::SP_ArrowBack));
    forwardButton = makeButton(backforwardView, tr("Forward"), themedIcon("go-next", QStyle::SP_ArrowForward));
    nav->addWidget(backButton);
    nav->addWidget(forwardButton);
    connect(backButton, &QToolButton::clicked, this, [this] {
        if (m_document)
            m_document->goBack();
        updateBackForwardButtons();
    });
    connect(forwardButton, &QToolButton::clicked, this, [this] {
        if (m_document)
            m_document->goForward();
        updateBackForwardButtons();
    });

    // The layout button pictures the book's layout; a book shown topic by
    // topic, or not shown yet, has the plain icon.
    auto* layoutPicker = new CLayoutButton(this);
    layoutPicker->setAutoRaise(true);
    layoutPicker->setToolTip(tr("Layout"));
    layoutPicker->setIcon(themedIcon("view-dual", QStyle::SP_FileDialogDetailedView));
    layoutButton = layoutPicker;
    wf::Notify::observe(this, kPDFViewDisplayModeChangedNotification, nullptr,
                        [this](const wf::Notification&) { updateLayoutButtonPicture(); });
    // The display options of the book; a book without a reading view yet
    // (still being read) has none to offer.
    connect(layoutButton, &QToolButton::clicked, this, [this] {
        if (isBookDocument() && workingRealView())
            CDisplayOptionsController::showOptionsPanel(layoutButton, this);
    });

    sidebarButton = makeButton(this, tr("Sidebar"), themedIcon("sidebar-show", QStyle::SP_FileDialogListView));
    connect(sidebarButton, &QToolButton::clicked, this,
            [this] { sendActionToDocument("toggleSidebarShowing", sidebarButton); });

    collectionPop = makeButton(this, tr("Collection"), themedIcon("folder-new", QStyle::SP_DirIcon));
    // A click opens the menu at once; the button has no action of its own.
    collectionPop->setPopupMode(QToolButton::InstantPopup);
    collectionPop->setMenu(new QMenu(collectionPop));
    // The lists to add the book to, filled when it opens.
    MainMenu::makeFilledMenu(collectionPop->menu(), "collection_pop");

    bookmarkButton = makeButton(this, tr("Bookmark"), themedIcon("bookmark-new", QStyle::SP_DialogYesButton));
    connect(bookmarkButton, &QToolButton::clicked, this,
            [this] { sendActionToDocument("toggleBookmark", bookmarkButton); });

    metaButton = makeButton(this, tr("Meta"), themedIcon("document-properties", QStyle::SP_FileDialogInfoView));
    connect(metaButton, &QToolButton::clicked, this, [this] { sendActionToDocument("editMetaInfo", metaButton); });

    shelfLayoutButtons = new QWidget(this);
    auto* segs = new QHBoxLayout(shelfLayoutButtons);
    segs->setContentsMargins(0, 0, 0, 0);
    segs->setSpacing(0);
    m_shelfLayoutGroup = new QButtonGroup(shelfLayoutButtons);
    m_shelfLayoutGroup->setExclusive(true);
    // The position in this table becomes the button's id, which shelfLayout returns and
    // validateToolbarItems turns into a tag. Reordering the rows would change what each button
    // means.
    const struct {
        const char* tip;
        const char* icon;
        QStyle::StandardPixmap fallback;
    } segments[] = {{"Icons", "view-list-icons", QStyle::SP_FileDialogContentsView},
                    {"List", "view-list-details", QStyle::SP_FileDialogDetailedView},
                    {"Notes", "view-list-text", QStyle::SP_FileDialogInfoView},
                    {"Cover Flow", "view-preview", QStyle::SP_DesktopIcon}};
    for (int i = 0; i < 4; ++i) {
        QToolButton* b = makeButton(shelfLayoutButtons, tr(segments[i].tip),
                                    themedIcon(segments[i].icon, segments[i].fallback));
        b->setCheckable(true);
        m_shelfLayoutGroup->addButton(b, i);
        segs->addWidget(b);
    }
    m_shelfLayoutGroup->button(0)->setChecked(true);
    // idClicked comes from the user's clicks and not from setChecked, so setShelfLayout can tick a
    // button without sending the command back to the document.
    connect(m_shelfLayoutGroup, &QButtonGroup::idClicked, this,
            [this](int) { sendActionToDocument("changeShelfLayout", shelfLayoutButtons); });

    searchField = new QLineEdit(this);
    searchField->setObjectName(QStringLiteral("searchField"));
    searchField->setClearButtonEnabled(true);
    searchField->setMinimumWidth(180);
    searchField->setMaximumWidth(280);
    m_searchMenuAction = searchField->addAction(themedIcon("edit-find", QStyle::SP_FileDialogContentsView),
                                                QLineEdit::LeadingPosition);
    connect(m_searchMenuAction, &QAction::triggered, this, [this] {
        if (m_searchMenu)
            m_searchMenu->popup(searchField->mapToGlobal(QPoint(0, searchField->height())));
    });
    // textEdited leaves out changes made with setText, so setSearchContent and the selection taken
    // in startToFind fill the field without starting a search.
    connect(searchField, &QLineEdit::textEdited, this, [this] { runSearch(); });
    // Return on the text already searched steps to the next match (Shift:
    // the previous one); on a new text it searches.
    connect(searchField, &QLineEdit::returnPressed, this, [this] {
        if (m_document && isBookDocument() && !searchField->text().isEmpty()
            && searchField->text() == m_document->searchText())
            findAgain(QGuiApplication::keyboardModifiers() & Qt::ShiftModifier);
        else
            runSearch();
    });
    // Find Next and Find Previous.
    for (const bool backwards : {false, true}) {
        auto* find = new QAction(backwards ? tr("Find Previous") : tr("Find Next"), this);
        find->setShortcuts(MainMenu::findAgainKeys(backwards));
        // Each tab has its own pair of these actions. Limiting the keys to the tab that holds the
        // focus keeps tabs of one window from competing for the same shortcut.
        find->setShortcutContext(Qt::WidgetWithChildrenShortcut);
        connect(find, &QAction::triggered, this, [this, backwards] { findAgain(backwards); });
        addAction(find);
    }

    // Adding a view to the toolbar gives it a new parent. The loop below relies on this: a view
    // whose parent is still this controller was not placed, and would otherwise float over the
    // tab's corner.
    for (const QString& id : toolbarDefaultItemIdentifiers())
        makeToolbarItem(id);
    // Views not in this kind of toolbar stay out of sight.
    for (QWidget* w : {backforwardView, static_cast<QWidget*>(layoutButton), static_cast<QWidget*>(sidebarButton),
                       static_cast<QWidget*>(collectionPop), static_cast<QWidget*>(bookmarkButton),
                       static_cast<QWidget*>(metaButton), shelfLayoutButtons, static_cast<QWidget*>(searchField)})
        if (w->parentWidget() == this)
            w->hide();
    updateBackForwardButtons();
}

// Turns an identifier into a toolbar item, using the ready-made view where there is one. The views
// have to exist by now, so buildToolbar creates all of them first.
QAction* BookWindowController::makeToolbarItem(const QString& identifier)
{
    QWidget* view = nullptr;
    QString label = identifier;
    if (identifier == QLatin1String("Bookmark"))
        view = bookmarkButton;
    else if (identifier == QLatin1String("Meta"))
        view = metaButton;
    else if (identifier == QLatin1String("Collection"))
        view = collectionPop;
    else if (identifier == QLatin1String("Search"))
        view = searchField;
    else if (identifier == QLatin1String("Sidebar"))
        view = sidebarButton;
    else if (identifier == QLatin1String("Layout"))
        view = layoutButton;
    else if (identifier == QLatin1String("Navigation"))
        view = backforwardView;
    else if (identifier == QLatin1String("ShelfLayout")) {
        view = shelfLayoutButtons;
        // Both kinds of tab label this item "Layout", while its object name stays "ShelfLayout".
        label = QStringLiteral("Layout");
    } else if (identifier == kFlexibleSpaceItem) {
        view = new QWidget(m_toolbar);
        view->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
        label.clear();
    } else if (identifier == kSpaceItem) {
        view = new QWidget(m_toolbar);
        view->setFixedWidth(12);
        label.clear();
    }
    QAction* item = nullptr;
    if (view) {
        item = m_toolbar->addWidget(view);
        // QToolBar decides a widget's visibility when it lays out its items; the view is shown
        // explicitly here as it enters the bar.
        view->show();
    } else {
        // Unknown identifiers get a plain item.
        item = m_toolbar->addAction(identifier);
    }
    // toolbarItem finds the item again by this name, so it is the identifier and not the
    // translated or shortened label.
    item->setObjectName(identifier);
    item->setText(label);
    item->setIconText(label);
    return item;
}

// Gives null when the identifier is not in this tab's kind of toolbar, for which
// validateToolbarItems tests.
QAction* BookWindowController::toolbarItem(const QString& identifier) const
{
    for (QAction* a : m_toolbar->actions())
        if (a->objectName() == identifier)
            return a;
    return nullptr;
}

void BookWindowController::toggleToolbar()
{
    const bool show = !m_toolbar->isVisible();
    m_toolbar->setVisible(show);
    // Stored as "not showing", hence the negation. windowDidLoad reads it, so tabs opened later
    // start the same way.
    setPreferenceForToolBar(!show);
}

void BookWindowController::buildSearchMenus()
{
    // The tag travels in the action's data, and the action is handed to the slot as the sender,
    // from which tagOf reads the tag back.
    auto addTagged = [this](QMenu* menu, const QString& title, int tag, void (BookWindowController::*slot)(QObject*)) {
        QAction* a = menu->addAction(title);
        a->setData(tag);
        a->setCheckable(true);
        connect(a, &QAction::triggered, this, [this, a, slot] { (this->*slot)(a); });
        return a;
    };
    m_bookSearchMenu = new QMenu(this);
    addTagged(m_bookSearchMenu, tr("Find in Book"), kSearchTypeFind, &BookWindowController::setSearchType);
    addTagged(m_bookSearchMenu, tr("Search Book"), kSearchTypeSearch, &BookWindowController::setSearchType);

    m_shelfSearchMenu = new QMenu(this);
    addTagged(m_shelfSearchMenu, tr("This Folder"), kSearchTypeFind, &BookWindowController::setSearchType);
    addTagged(m_shelfSearchMenu, tr("Whole Library"), kSearchTypeSearch, &BookWindowController::setSearchType);
    m_shelfSearchMenu->addSeparator();
    addTagged(m_shelfSearchMenu, tr("File Name"), kSearchTargetFileName, &BookWindowController::setShelfSearchTargetType);
    addTagged(m_shelfSearchMenu, tr("Content"), kSearchTargetContent, &BookWindowController::setShelfSearchTargetType);
    addTagged(m_shelfSearchMenu, tr("Title"), kSearchTargetTitle, &BookWindowController::setShelfSearchTargetType);
    addTagged(m_shelfSearchMenu, tr("Author"), kSearchTargetAuthor, &BookWindowController::setShelfSearchTargetType);
    addTagged(m_shelfSearchMenu, tr("Publisher"), kSearchTargetPublisher,
              &BookWindowController::setShelfSearchTargetType);

    for (QMenu* menu : {m_bookSearchMenu, m_shelfSearchMenu})
        connect(menu, &QMenu::aboutToShow, this, [this, menu] {
            // A checkable action flips its own tick when chosen, so choosing the ticked one would
            // clear it. Setting the ticks from the current search type and target each time the
            // menu opens puts that right.
            for (QAction* a : menu->actions())
                if (!a->isSeparator())
                    a->setEnabled(validateMenuItem(a));
        });
}

// Takes over the search field's target from the address of a library tab that shows search
// results. Other tabs keep the file name target from windowDidLoad.
void BookWindowController::initSearch()
{
    if (!m_document || isBookDocument())
        return;
    const QUrl url = m_document->url();
    if (url.scheme() != wf::Scheme::Search.view())
        return;
    // The target is recognised only at the start of the query: one beginning "t=author" selects
    // authors, while one with another parameter first, or with an unlisted target, falls back to
    // file names.
    const QString query = url.query(QUrl::FullyEncoded);
    int target = kSearchTargetFileName;
    if (query.startsWith(QLatin1String("t=content")))
        target = kSearchTargetContent;
    else if (query.startsWith(QLatin1String("t=title")))
        target = kSearchTargetTitle;
    else if (query.startsWith(QLatin1String("t=author")))
        target = kSearchTargetAuthor;
    else if (query.startsWith(QLatin1String("t=publisher")))
        target = kSearchTargetPublisher;
    m_document->setSearchTargetType(target);
    // The field menu ticks what the search looks in, and a search refined
    // in the field looks there again.
    _shelfSearchTargetType = target;
}

// ---- ITabWindowController ----------------------------------------------------------------------

QString BookWindowController::tabTitle() const
{
    // Once the document has gone, the last title set on the controller stands in for its name.
    return m_document ? m_document->displayName() : m_title;
}

void BookWindowController::setTabTitle()
{
    if (m_host)
        m_host->refreshTab(this);
}

void BookWindowController::setTitle(const QString& title)
{
    m_title = title;
    setWindowTitle(title);
    // The window shows the title of its current tab only. Another tab just keeps its new title
    // here, without disturbing the window.
    if (m_host && m_host->currentController() == this)
        m_host->refreshTitle();
}

void BookWindowController::setSubtitle(const QString& subtitle)
{
    m_subtitle = subtitle;
    if (m_host && m_host->currentController() == this)
        m_host->refreshTitle();
}

// Brings the tab to the front, first finding it a window if it has none. A tab that already has a
// host is never moved to another by this call.
void BookWindowController::showWindow()
{
    if (!m_host) {
        CBookWindow* front = CBookWindow::frontWindow();
        BookWindowController* frontTab = front ? front->currentController() : nullptr;
        const bool frontTakesTabs = frontTab && frontTab->tabbingMode() != TabbingMode::Disallowed;
        // The desktop's own tab preference counts as "always".
        const bool wantsTab = m_tabbingMode != TabbingMode::Disallowed;
        // Both sides have to agree: the tab in front must accept company and this one must not
        // refuse it. If either disallows tabs, a new window is made.
        if (frontTakesTabs && wantsTab) {
            m_host = front;
        } else {
            m_host = new CBookWindow;
            if (front) {
                // Cascade from the window in front.
                m_host->resize(front->size());
                m_host->move(front->pos() + QPoint(24, 24));
            }
        }
        m_host->addTabController(this);
        qInfo("tab>>\"%s\" tab %d of %d in window %d", qUtf8Printable(tabTitle()), m_host->indexOf(this) + 1,
              m_host->count(), m_host->windowNumber());
    }
    // The tab is in the host's row by now, either from an earlier call or from addTabController
    // above, so it can be made the current one.
    m_host->setCurrentController(this);
    m_host->orderFront();
}

void BookWindowController::orderFrontWindow()
{
    if (m_host)
        m_host->orderFront();
    else
        showWindow();
}

void BookWindowController::discardWindow()
{
    // This has to come while the host is still known: leaving presentation restores the host's
    // window state and its chrome.
    windowWillClose();
    if (m_host)
        m_host->removeTabController(this);
    m_host = nullptr;
    hide();
    setParent(nullptr);
    // The call may come from one of this tab's own buttons or actions, so deletion waits for the
    // event loop. Until then the tab is hidden and has no parent, and a host that goes away does
    // not take it along.
    deleteLater();
}

QWidget* BookWindowController::hostWindow()
{
    return m_host;
}

// ---- tabs -------------------------------------------------------------------------------------------

bool BookWindowController::mayCloseTabs(const QList<BookWindowController*>& tabs) const
{
    if (AppDelegate* d = AppDelegate::shared(); d && d->isQuiting())
        return true;  // the shut-down has saved what it could
    // Only books can hold up a close; library tabs are passed over, and with no book among the
    // tabs nothing is asked.
    QList<WrenfieldDoc*> books;
    for (BookWindowController* c : tabs)
        if (auto* book = c ? qobject_cast<WrenfieldDoc*>(c->document()) : nullptr)
            books.append(book);
    if (books.isEmpty())
        return true;
    // The question is put as one of quitting when this is the only book window and all its tabs
    // are going. In a lone window of three tabs, closing three counts as quitting and closing one
    // does not.
    const bool last = m_host && CBookWindow::orderedWindows() == QList<CBookWindow*>{m_host.data()} &&
                      tabs.size() >= m_host->count();
    return WrenfieldDoc::mayLeaveBooks(books, last ? WrenfieldDoc::Leaving::Quit : WrenfieldDoc::Leaving::CloseTabs,
                                       m_host);
}

// Closes this tab and returns false when the books may not be left, in which case nothing has
// changed. The record for reopening is taken before the document closes, while the tab still has
// its place in the host.
bool BookWindowController::closeTabWin()
{
    if (!mayCloseTabs({this}))
        return false;
    // The tab can come back from the recently closed ones.
    if (m_host && m_document) {
        QVariantList items = tabFileItems(false, this);
        // Its place in the row, which it takes again.
        if (items.size() == 1) {
            QVariantMap item = items.first().toMap();
            item.insert(wf::History::TabIndex, m_host->indexOf(this));
            items = {item};
        }
        if (AppDelegate* d = AppDelegate::shared(); d && !items.isEmpty())
            d->saveClosedTabs(items);
    }
    // A document is asked to close itself; only a tab without one is discarded directly.
    if (m_document)
        m_document->close();
    else
        discardWindow();
    return true;
}

// Closes every tab of the window, asking once for all of them before the first one goes, so that a
// refusal leaves the window whole. A lone tab is closed as a tab.
bool BookWindowController::closeWindow()
{
    // The host may be deleted while its tabs close, so it is held weakly.
    QPointer<CBookWindow> host = m_host;
    if (!host || host->count() < 2)
        return closeTabWin();
    if (!mayCloseTabs(host->tabControllers()))
        return false;
    // Every tab comes back with the window, the library's too.
    const QVariantList items = getTabFileItems(false);
    if (!items.isEmpty()) {
        if (AppDelegate* d = AppDelegate::shared())
            d->saveClosedTabs(items);
    }
    const QList<BookWindowController*> tabs = host->tabControllers();
    // Closing one document may take others or their controllers with it. The documents are
    // therefore collected up front as weak pointers, and the controllers are not touched once
    // closing begins.
    QList<QPointer<CTabDoc>> docs;
    for (BookWindowController* c : tabs)
        docs.append(c->document());
    for (const QPointer<CTabDoc>& d : docs)
        if (d)
            d->close();
    return true;
}

// Describes the tabs of a window as a group, which takes at least two; a single tab gives an empty
// list, and closeTabWin records that case itself.
QVariantList BookWindowController::getTabFileItems(bool skipFixedFolders) const
{
    if (!m_host || m_host->count() < 2)
        return {};
    return tabFileItems(skipFixedFolders);
}

// Lists the host's tabs in their row order, or just the one given in only. A book is recorded by
// its library id and another page by its address; tabs with neither are left out, so the result
// can be shorter than the row.
QVariantList BookWindowController::tabFileItems(bool skipFixedFolders, BookWindowController* only) const
{
    QVariantList items;
    if (!m_host)
        return items;
    for (BookWindowController* c : m_host->tabControllers()) {
        if (only && c != only)
            continue;
        CTabDoc* doc = c->document();
        if (!doc)
            continue;
        if (auto* book = qobject_cast<WrenfieldDoc*>(doc)) {
            // A book that never reached the library cannot be found again by its id.
            if (book->bookId() > 0)
                items.append(QVariantMap{{wf::History::BookID, book->bookId()}});
            continue;
        }
        const QUrl url = doc->url();
        if (url.isEmpty())
            continue;
        const QString s = url.toString(QUrl::FullyEncoded);
        // The comparison is between whole strings, so the address has to be in the same fully
        // encoded form as the entries of the fixed list.
        if (skipFixedFolders && kFixedFolderURLs.contains(s))
            continue;
        items.append(QVariantMap{{wf::History::Url, s}});
    }
    return items;
}

// ---- search field ---------------------------------------------------------------------------------------

void BookWindowController::_updateSearchType(qint64 type)
{
    _searchType = type;
    updateSearchFieldHint();
}

void BookWindowController::updateSearchFieldHint()
{
    // In a book the hint follows the search type; in the library it follows the target, so both
    // setters of those values end by coming here.
    if (isBookDocument()) {
        searchField->setPlaceholderText(_searchType == kSearchTypeFind ? tr("Find") : tr("Search"));
        searchField->setToolTip(QString());
        return;
    }
    // The library's field says which field of the books it searches: a
    // word of a book's text finds nothing in file names.
    QString field;
    switch (_shelfSearchTargetType) {
    case kSearchTargetContent: field = tr("Search Content"); break;
    case kSearchTargetTitle: field = tr("Search Titles"); break;
    case kSearchTargetAuthor: field = tr("Search Authors"); break;
    case kSearchTargetPublisher: field = tr("Search Publishers"); break;
    default: field = tr("Search File Names"); break;
    }
    searchField->setPlaceholderText(field);
    searchField->setToolTip(field);
}

void BookWindowController::findAgain(bool backwards)
{
    // Only with a text to find.
    if (!m_document || searchField->text().isEmpty())
        return;
    if (backwards)
        m_document->findPreviousAction(searchField->text());
    else
        m_document->findNextAction(searchField->text());
}

void BookWindowController::runSearch()
{
    // The document gets the field itself and not just its text.
    if (m_document)
        m_document->searchInDoc(searchField);
}

void BookWindowController::changeSearchTypeMenu(int type)
{
    // Choosing the type already in use does not run the same search a second time.
    if (type == _searchType)
        return;
    _updateSearchType(type);
    // A text already in the field is searched again under the new type, so the results match the
    // menu's tick.
    if (!searchField->text().isEmpty())
        runSearch();
}

void BookWindowController::setSearchType(QObject* sender)
{
    changeSearchTypeMenu(tagOf(sender));
}

void BookWindowController::setShelfSearchTargetType(QObject* sender)
{
    _shelfSearchTargetType = tagOf(sender);
    updateSearchFieldHint();
    // The results on show belong to the old target, so a text in the field is looked up again in
    // the new one.
    if (!searchField->text().isEmpty())
        runSearch();
}

// The sender's tag decides what happens: kFindWithSelectionTag fills the field from the selected
// text and leaves the search type alone, and any other tag is taken as the search type to switch
// to.
void BookWindowController::startToFind(QObject* sender)
{
    searchField->setFocus(Qt::ShortcutFocusReason);
    const int tag = tagOf(sender);
    if (tag == kFindWithSelectionTag) {
        // The reading view's selected text, whatever the view (a PDF page
        // as well as a web book); lines of it become one line to find.
        QString text;
        if (QWidget* view = workingRealView()) {
            // The interface is tried first. A view without it is asked by method name, after
            // checking that the method exists, because invokeMethod on a missing one fails with a
            // warning.
            if (auto* real = dynamic_cast<IRealView*>(view))
                text = real->textSelection();
            else if (view->metaObject()->indexOfMethod("currentSelectionText()") >= 0)
                QMetaObject::invokeMethod(view, "currentSelectionText", Q_RETURN_ARG(QString, text));
        }
        // Runs of white space, line breaks included, become one blank and the ends are trimmed. An
        // empty selection leaves the field's old text alone.
        text = text.simplified();
        if (!text.isEmpty())
            searchField->setText(text);
        return;
    }
    changeSearchTypeMenu(tag);
}

// Sets the item's tick; the answer is always true, so no search menu item is ever disabled here.
bool BookWindowController::validateMenuItem(QAction* item) const
{
    if (!item)
        return true;
    const int tag = item->data().toInt();
    bool checked = false;
    // Types are matched by name and targets by range, so a new target is ticked only if its value
    // lies between kSearchTargetFileName and kSearchTargetPublisher.
    if (tag == kSearchTypeFind || tag == kSearchTypeSearch)
        checked = tag == _searchType;
    else if (tag >= kSearchTargetFileName && tag <= kSearchTargetPublisher)
        checked = tag == _shelfSearchTargetType;
    if (item->isCheckable() || checked) {
        item->setCheckable(true);
        item->setChecked(checked);
    }
    return true;
}

void BookWindowController::setSearchContent(const QString& text)
{
    // setText does not count as an edit by the user, so showing a text here starts no search.
    searchField->setText(text);
}

void BookWindowController::endEditingForSearchField()
{
    searchField->clear();
    searchField->clearFocus();
}

void BookWindowController::setEditingForSearchField(const QString& text)
{
    // A text already in the field is kept; the given one only fills an empty field.
    if (searchField->text().isEmpty())
        searchField->setText(text);
    searchField->setFocus(Qt::OtherFocusReason);
}

// ---- back and forward ------------------------------------------------------------------------------------

void BookWindowController::updateBackForwardButtons(CTabDoc* document)
{
    // A document passed in takes precedence over the tab's own.
    CTabDoc* doc = document ? document : m_document.data();
    backButton->setEnabled(doc && doc->canGoBack());
    forwardButton->setEnabled(doc && doc->canGoForward());
    validateToolbarItems();
}

// ---- views and sheets ---------------------------------------------------------------------------------------

QWidget* BookWindowController::workingRealView() const
{
    // The result is null when the document has gone, has no content controller, or has no main
    // view yet, so callers treat a missing view as a normal state.
    if (!m_document)
        return nullptr;
    ITabDocViewController* c = m_document->tabDocController();
    return c ? c->docMainView() : nullptr;
}

void BookWindowController::setBookPageLayout(QObject* sender)
{
    if (!m_document)
        return;
    ITabDocViewController* c = m_document->tabDocController();
    QWidget* target = c ? c->view() : nullptr;
    // The content view is reached by method name, so it need not be a type known here. A view
    // without exactly this signature is left alone.
    if (target && target->metaObject()->indexOfMethod("layoutBookPage(QObject*)") >= 0)
        QMetaObject::invokeMethod(target, "layoutBookPage", Q_ARG(QObject*, sender));
}

// Sends a toolbar command to the document and returns whether anything carried it out. The order
// is fixed: the document must know the command, then allow it, then the reading view may take it,
// and only if it does not is the document itself called.
bool BookWindowController::sendActionToDocument(const char* action, QObject* sender)
{
    CTabDoc* doc = m_document;
    if (!doc || !doc->respondsToAction(action))
        return false;
    // Validated as the document validates its menu items: a button never
    // does what the item would not have been enabled for.
    QAction probe;
    wf::ActionRouter::setAction(&probe, action, wf::ActionRouter::tagOf(sender));
    if (const int answer = doc->validateAction(action, &probe); answer == 0 || answer == wf::kNotOffered)
        return false;
    // The reading view's own commands go to it through the tab's content.
    bool done = false;
    if (auto* content = dynamic_cast<IDocContentsViewController*>(doc->tabDocController()))
        done = content->performViewCommand(action, sender);
    if (!done)
        done = wf::ActionRouter::invokeCommand(doc, action, sender);
    // The command may have changed what is allowed, so the buttons are checked again even when
    // nothing took it.
    validateToolbarItems();
    return done;
}

void BookWindowController::showProgress(double maximum, const QString& label)
{
    // One progress sheet is kept and reused until endProgress. It is placed over the host window
    // when there is one, otherwise over the tab.
    if (!_progressController)
        _progressController = new CProgressController(m_host ? static_cast<QWidget*>(m_host) : this);
    _progressController->setMaxValue(maximum);
    _progressController->setMessage(label);
    _progressController->setValue(0.0);
    // A reused sheet may still carry the cancel handler of the task before, which must not be
    // called for this one.
    _progressController->setCancelHandler({});
    _progressController->startAnimation();
    _progressController->open();
}

void BookWindowController::showCancellableProgress(double maximum, const QString& label,
                                                   std::function<void()> cancel)
{
    showProgress(maximum, label);
    // Set after showProgress, which clears the handler; the other way round the sheet would have
    // nothing to call on cancel.
    _progressController->setCancelHandler(std::move(cancel));
}

void BookWindowController::setProgressMessage(const QString& label)
{
    if (_progressController)
        _progressController->setMessage(label);
}

void BookWindowController::setProgressValue(double value)
{
    if (_progressController)
        _progressController->setValue(value);
}

void BookWindowController::endProgress()
{
    if (!_progressController)
        return;
    CProgressController* sheet = _progressController;
    // The member is cleared before the sheet is ended, so anything that done() sets off finds no
    // sheet here and cannot end it twice. The next showProgress makes a new one.
    _progressController = nullptr;
    sheet->stopAnimation();
    sheet->done(1);
    sheet->hide();
    sheet->deleteLater();
}

// ---- library tab support ---------------------------------------------------------------------------------------------

void BookWindowController::setLastShelfContWidth(double width)
{
    m_lastShelfContWidth = width;
    // Written at once under the key windowDidLoad reads, so a tab opened later starts with this
    // width.
    wf::Defaults::standard().setDouble(QStringLiteral("LastShelfContentWidth"), width);
}

void BookWindowController::setShelfLayout(int segment)
{
    // A segment with no button leaves the current choice as it is.
    if (QAbstractButton* b = m_shelfLayoutGroup->button(segment))
        b->setChecked(true);
    validateToolbarItems();
}

int BookWindowController::shelfLayout() const
{
    return m_shelfLayoutGroup->checkedId();
}

void BookWindowController::setAvailableShelfLayouts(const QList<int>& layouts)
{
    // Layouts not in the list are hidden, while validateToolbarItems only disables. Hiding does
    // not change which button is checked.
    for (QAbstractButton* b : m_shelfLayoutGroup->buttons())
        b->setVisible(layouts.contains(m_shelfLayoutGroup->id(b)));
}

// ---- preferences ------------------------------------------------------------------------------------------------------

void BookWindowController::setPreferenceForToolBar(bool notShowing)
{
    wf::Defaults::standard().setBool(QStringLiteral("notShowingToolBar"), notShowing);
}

bool BookWindowController::getPreferenceForToolBar()
{
    return wf::Defaults::standard().boolForKey(QStringLiteral("notShowingToolBar"));
}

void BookWindowController::setPreferenceForSideBar(bool notShowing)
{
    wf::Defaults::standard().setBool(QStringLiteral("notShowingDocSideBar"), notShowing);
}

bool BookWindowController::getPreferenceForSideBar()
{
    return wf::Defaults::standard().boolForKey(QStringLiteral("notShowingDocSideBar"));
}

// Library tabs keep a key of their own, so hiding the sidebar there does not hide it beside a
// book.
void BookWindowController::setPreferenceForShelfSideBar(bool notShowing)
{
    wf::Defaults::standard().setBool(QStringLiteral("notShowingShelfSideBar"), notShowing);
}

bool BookWindowController::getPreferenceForShelfSideBar()
{
    return wf::Defaults::standard().boolForKey(QStringLiteral("notShowingShelfSideBar"));
}

// ---- presentation -----------------------------------------------------------------------------------------------------

void BookWindowController::togglePresentationMode()
{
    if (m_presenting)
        exitPresentation();
    else
        enterPresentation();
}

// Turns the tab into a full screen view of its book and remembers what it hides. It does nothing
// without a book, a reading view and a host window, or when already presenting.
void BookWindowController::enterPresentation()
{
    auto* doc = qobject_cast<WrenfieldDoc*>(m_document.data());
    if (m_presenting || !doc || !workingRealView() || !m_host)
        return;
    // Set before the window changes, so a second call that arrives during the switch returns at
    // once.
    m_presenting = true;
    dismissFlipOverlayWindow();
    // The window and toolbar states are read before anything is altered, since exitPresentation
    // restores from these two values.
    m_stateBeforePresentation = m_host->windowState();
    m_toolbarBeforePresentation = m_toolbar && m_toolbar->isVisible();
    if (m_toolbar)
        m_toolbar->hide();
    // The sidebar goes out of sight for the while, its stored state untouched.
    if (auto* content = dynamic_cast<DocContentsViewController*>(doc->docViewController()))
        if (QWidget* pane = content->sidebarPane(); pane && pane->isVisible()) {
            pane->hide();
            // Only a pane that was showing is remembered. Otherwise leaving presentation would
            // open a sidebar the reader had closed.
            m_sidebarHiddenForPresentation = pane;
        }
    doc->enterPresentationMode();
    doc->enterFullscreenMode();
    m_host->setChromeHidden(true);
    // The earlier state flags are kept beside the full screen one, so a maximized window is still
    // marked as maximized. The document is told before this change and again after it.
    m_host->setWindowState(m_stateBeforePresentation | Qt::WindowFullScreen);
    doc->didEnterFullscreenMode();
    // The action is made once and then only switched on and off, so repeated presentations do not
    // pile up shortcuts.
    if (!m_leavePresentation) {
        m_leavePresentation = new QAction(this);
        // The menu bar is out of sight: its F11 is this one's too.
        m_leavePresentation->setShortcuts({QKeySequence(Qt::Key_Escape), QKeySequence(Qt::Key_F11)});
        m_leavePresentation->setShortcutContext(Qt::WidgetWithChildrenShortcut);
        connect(m_leavePresentation, &QAction::triggered, this, &BookWindowController::exitPresentation);
        addAction(m_leavePresentation);
    }
    m_leavePresentation->setEnabled(true);
    // The leave shortcuts work only while the focus is inside this tab, and the toolbar that may
    // have held it is now hidden, so the focus goes to the reading view.
    if (QWidget* view = workingRealView())
        view->setFocus(Qt::OtherFocusReason);
}

// Undoes enterPresentation. It is harmless to call at any time, which windowWillClose relies on.
void BookWindowController::exitPresentation()
{
    if (!m_presenting)
        return;
    m_presenting = false;
    // Frees Escape and F11 for their ordinary uses while the tab is not presenting.
    if (m_leavePresentation)
        m_leavePresentation->setEnabled(false);
    auto* doc = qobject_cast<WrenfieldDoc*>(m_document.data());
    if (doc)
        doc->cleanBeforeExitFullscreen();
    if (m_host) {
        // Full screen is taken out of the remembered state: a window that was maximized returns
        // maximized, and one that was already full screen leaves it as well.
        m_host->setWindowState(m_stateBeforePresentation & ~Qt::WindowFullScreen);
        m_host->setChromeHidden(false);
    }
    if (m_toolbar && m_toolbarBeforePresentation)
        m_toolbar->show();
    if (m_sidebarHiddenForPresentation)
        m_sidebarHiddenForPresentation->show();
    m_sidebarHiddenForPresentation = nullptr;
    // The document hears of the end last, when the window, toolbar and sidebar have their ordinary
    // sizes back.
    if (doc)
        doc->exitPresentationMode();
}

// Ends what the tab has on screen outside its own area before it goes. discardWindow calls it
// while the host is still set.
void BookWindowController::windowWillClose()
{
    exitPresentation();
    dismissFlipOverlayWindow();
    dismissNotePopWindow();
}
