/*
 * Builds one book tab's content as a splitter: a sidebar with five tabbed groups first, the
 * reading view of the book's kind second. The constructor makes the sidebar before the view and
 * the reading session after both, so what depends on the view is settled again later. Notices
 * posted by the view come back here and become the tab's subtitle, the history buttons and
 * refreshed page pictures. Menu and button commands travel the other way, as integer tags turned
 * into calls on m_realView. The picture lists share one thumbnail store, which is replaced when
 * the view starts to picture other pages.
 */
#include "reader/DocContentsViewController.h"

#include "reader/CAnnotationOutlineView.h"
#include "reader/CFindBarViewController.h"
#include "reader/CNoteButtons.h"
#include "reader/COutlineView.h"

#include "annotations/CAnnotationAttributes.h"
#include "app/BookBookmarks.h"
#include "app/CTabDoc.h"
#include "app/IOutlineCommandDelegate.h"
#include "app/IRealView.h"
#include "app/PageBookmarks.h"
#include "reader/BookContentSession.h"
#include "formats/COutline.h"
#include "formats/IRealDocument.h"
#include "formats/XMLBook.h"
#include "foundation/BackgroundViews.h"
#include "foundation/ColorStrings.h"
#include "platform/Defaults.h"
#include "platform/Notify.h"
#include "app/WrenfieldDoc.h"
#include "formats/chm/CHMDocument.h"
#include "platform/Paths.h"
#include "platform/StoredNames.h"
#include "reader/BookWindowController.h"
#include "reader/BookmarkPictures.h"
#include "reader/CBookThumbView.h"
#include "reader/PageThumbnailStore.h"
#include "reader/CBookThumbsLoader.h"
#include "reader/PageFlipController.h"
#include "platform/ActionRouter.h"
#include "platform/Appearance.h"
#include "reader/CHMSheetController.h"
#include "reader/CWebView.h"
#include "reader/ComicContentSession.h"
#include "reader/ComicView.h"

#include <QAction>
#include <QHBoxLayout>
#include <QHash>
#include <QHeaderView>
#include <QIcon>
#include <QLabel>
#include <QLineEdit>
#include <QStackedWidget>
#include <QTimer>
#include <QToolButton>
#include <QStyledItemDelegate>
#include <QMenu>
#include <QShowEvent>
#include <QTabBar>
#include <QTabWidget>
#include <QToolButton>
#include <QTreeView>
#include <QVBoxLayout>

#include <algorithm>

namespace {

constexpr wf::BookPreferenceKey kSidebarWidthKey = wf::BookPreference::SidebarWidth;
constexpr wf::BookPreferenceKey kSidebarHiddenKey = wf::BookPreference::SidebarHidden;

// The table sits inside a function so that it exists at its first use, even when a kind registers
// itself during static initialization. Keys are the integer values of BookViewKind.
QHash<int, DocContentsViewController::RealViewFactory>& realViewFactories()
{
    static QHash<int, DocContentsViewController::RealViewFactory> factories;
    return factories;
}

QHash<int, DocContentsViewController::ContentFactory>& contentFactories()
{
    static QHash<int, DocContentsViewController::ContentFactory> factories;
    return factories;
}

// Menu actions carry their tag in data(), widgets in a dynamic property named "tag". A sender
// without one, or no sender, gives 0, which the commands here treat as carrying no choice.
int senderTagOf(QObject* sender)
{
    if (auto* a = qobject_cast<QAction*>(sender))
        return a->data().toInt();
    return sender ? sender->property("tag").toInt() : 0;
}

// Closes the menu a command came from: the menus of an action, or the menu
// a button sits in.
void closeMenuOf(QObject* sender)
{
    if (auto* a = qobject_cast<QAction*>(sender)) {
        for (QObject* o : a->associatedObjects())
            if (auto* menu = qobject_cast<QMenu*>(o))
                menu->close();
        return;
    }
    // A button is not linked to its menu as an action is, so the parent chain is climbed to the
    // nearest QMenu. A button sitting elsewhere, as in a pop-over, reaches the end of the chain
    // and nothing is closed.
    for (QObject* o = sender ? sender->parent() : nullptr; o; o = o->parent()) {
        if (auto* menu = qobject_cast<QMenu*>(o)) {
            menu->close();
            return;
        }
    }
}

// Round buttons take both colours. Square ones take the background alone, so callers pass an empty
// QColor as their border. Buttons of other classes are left as they are.
void setButtonColors(QAbstractButton* button, const QColor& background, const QColor& border)
{
    if (auto* round = qobject_cast<CColorNoteButton*>(button)) {
        round->setBackgroundColor(background);
        round->setBorderColor(border);
    } else if (auto* square = qobject_cast<CNoteButton*>(button)) {
        square->setBackgroundColor(background);
    }
}

// The sidebar's groups: icon-only tabs that share the sidebar's width, like
// the segments of a segmented control, however narrow the sidebar.
class SidebarTabBar : public QTabBar {
public:
    using QTabBar::QTabBar;

protected:
    QSize tabSizeHint(int index) const override
    {
        QSize hint = QTabBar::tabSizeHint(index);
        // The width depends on the icon alone: with the 16-pixel icons set in buildSidebar() each
        // tab asks for 16 + 16 = 32 pixels. The bar is set to expand, so the tabs then grow evenly
        // into the sidebar's width.
        hint.setWidth(iconSize().width() + 16);
        return hint;
    }
    QSize minimumTabSizeHint(int index) const override { return tabSizeHint(index); }
};

class SidebarTabs : public QTabWidget {
public:
    // QTabWidget::setTabBar() is protected, which is why a subclass is needed, and it has to run
    // before the first tab is added. The constructor is the one place that guarantees both.
    explicit SidebarTabs(QWidget* parent) : QTabWidget(parent) { setTabBar(new SidebarTabBar(this)); }
};

QTreeView* makeList(const QString& name, QWidget* parent)
{
    auto* tree = new QTreeView(parent);
    tree->setObjectName(name);
    tree->setHeaderHidden(true);
    tree->setUniformRowHeights(false);
    tree->setEditTriggers(QAbstractItemView::NoEditTriggers);
    tree->setFrameShape(QFrame::NoFrame);
    return tree;
}

// Edits a bookmark row's label as the bookmark has it (a row of a page the
// book doesn't have shows more than the label).
class BookmarkLabelDelegate : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;
    // Fills the editor from the bookmark itself instead of the row's display text, so that text
    // added for display does not end up in the label when the edit is committed. Rows without a
    // bookmark fall back to the standard behaviour.
    void setEditorData(QWidget* editor, const QModelIndex& index) const override
    {
        const wf::DocOutline* node = wf::COutlineItemModel::nodeOf(index);
        auto* line = qobject_cast<QLineEdit*>(editor);
        if (line && node && node->bookmark()) {
            line->setText(node->bookmark()->label());
            line->selectAll();
            return;
        }
        QStyledItemDelegate::setEditorData(editor, index);
    }
};

// The bookmark list: the document's menu and Delete key, labels edited in place.
QTreeView* makeBookmarkList(QWidget* parent, IOutlineCommandDelegate* commands)
{
    // Must stay a COutlineView although the return type is QTreeView: buildSidebar() casts the
    // result back with static_cast, which checks nothing.
    auto* tree = new COutlineView(parent);
    tree->setObjectName(QStringLiteral("bookmarkView"));
    tree->setHeaderHidden(true);
    tree->setFrameShape(QFrame::NoFrame);
    tree->setCommandDelegate(commands);
    tree->setItemDelegate(new BookmarkLabelDelegate(tree));
    tree->setEditTriggers(QAbstractItemView::EditKeyPressed);
    return tree;
}

} // namespace

void DocContentsViewController::registerContentControllers()
{
    // The cast to IDocContentsViewController sits inside the lambda so that its return type is the
    // interface pointer. The class has several bases, so the pointer has to be converted while the
    // full type is known.
    DocContentsControllers::setFactory([](CTabDoc* doc, BookViewKind kind, QWidget* area) {
        return static_cast<IDocContentsViewController*>(new DocContentsViewController(doc, kind, area));
    });
}

// Has to run before a controller of that kind is built, because buildRealView() looks the factory
// up once, in the constructor. A second registration for a kind replaces the first. Web and Comic
// are built directly and never consult this table.
void DocContentsViewController::setRealViewFactory(BookViewKind kind, RealViewFactory factory)
{
    realViewFactories().insert(int(kind), std::move(factory));
}

// The companion of setRealViewFactory() for the reading session, looked up at the end of the
// constructor. As there, entries for Web and Comic have no effect, since those kinds take their
// own branches.
void DocContentsViewController::setContentFactory(BookViewKind kind, ContentFactory factory)
{
    contentFactories().insert(int(kind), std::move(factory));
}

// The order of the steps matters: the sidebar and the view must exist before they are added as
// panes 0 and 1, the width is read before the first positioning, and the session comes last
// because it is handed this controller with its views in place.
DocContentsViewController::DocContentsViewController(CTabDoc* doc, BookViewKind kind, QWidget* parent)
    : CSplitView(Qt::Horizontal, parent), m_doc(doc)
{
    setObjectName(QStringLiteral("DocContentsViewController"));
    setChildrenCollapsible(false);
    setHandleWidth(1);
    buildSidebar();
    buildRealView(kind);
    // buildSidebar() ran before there was a view, so it could not tell that the book is a comic.
    // The annotations tab is decided again now that m_comicView is known.
    m_tabView->setTabVisible(1, isSideGroupShown(1));
    if (kind != BookViewKind::Comic)
        initNoteMenu();
    addWidget(m_sidebarPane);
    addWidget(m_mainContentView);
    // Stretch 0 against 1 lets the reading view take up the change when the window is resized,
    // while the sidebar keeps its width.
    setStretchFactor(0, 0);
    setStretchFactor(1, 1);
    selectTabViewGroupItem(0);
    if (m_webView)
        m_webView->setDisplayModeOnly(kDisplaySinglePageContinuous);

    const QVariant stored = preference(kSidebarWidthKey);
    // A missing preference counts as 0 and so ends up as the minimum, as does a stored width
    // smaller than the minimum.
    m_storedWidth = std::max(kMinSidebarWidth, stored.isValid() ? int(stored.toDouble()) : 0);
    bool hidden = preference(kSidebarHiddenKey).toBool();
    // The application-wide default can only add hiding: when it is off, the book's own preference
    // still decides.
    if (wf::Defaults::standard().boolForKey(QStringLiteral("CDocHideSidebar")))
        hidden = true;
    // The document's flag is set before the toggle below, because toggleDocSidebarShowing() reads
    // that flag to learn which way to go.
    if (m_doc)
        m_doc->setIsSideBarHidden(hidden);
    if (hidden)
        toggleDocSidebarShowing(false);
    _adjustSidebarPosition();
    registerDocViewNotifications();
    // A reflowable book is read through its web reading session, which
    // lives as long as this tab's content.
    if (kind == BookViewKind::Web) {
        // A tab whose document is missing or does not host content gets no session. The view is
        // still there, so uses of m_content have to allow for null.
        if (auto* host = dynamic_cast<IBookContentHost*>(m_doc.data())) {
            m_content = new BookContentSession(host, this);
            m_content->setContentController(this);
            // Pages made anew (a relayout) are pictured anew.
            connect(m_content, &BookContentSession::pagesReady, this, [this] {
                updateThumbnailsGroup();
                // The tab is brought up to date first, then the loader is told, since new pages
                // can change both whether pictures are offered and what they show.
                if (CBookThumbsLoader* loader = m_webView ? m_webView->thumbsLoader() : nullptr)
                    loader->layoutMayHaveChanged();
            });
        }
    } else if (kind == BookViewKind::Comic && m_comicView) {
        if (auto* host = dynamic_cast<IBookContentHost*>(m_doc.data()))
            m_comicContent = new ComicContentSession(host, this, m_comicView, this);
    } else if (auto factory = contentFactories().value(int(kind))) {
        if (auto* host = dynamic_cast<IBookContentHost*>(m_doc.data())) {
            m_kindContent = factory(host, this);
            // The content is an interface pointer, which cannot tell that its object is gone. The
            // object behind it is kept beside it, and bookContent() hands the interface out only
            // while that object is set.
            m_kindContentObject = m_kindContent ? m_kindContent->contentObject() : nullptr;
        }
    }
}

// At most one of the three sessions is made for a tab, following the branches at the end of the
// constructor, so the order of the tests does not choose between rivals. Null means that the kind
// has no session or the document cannot host one.
IBookContent* DocContentsViewController::bookContent()
{
    if (m_comicContent)
        return m_comicContent;
    if (m_content)
        return m_content;
    return m_kindContentObject ? m_kindContent : nullptr;
}

DocContentsViewController::~DocContentsViewController()
{
    // The observers were registered with this object as their owner, so they are withdrawn
    // together here.
    wf::Notify::removeObserver(this);
}

// Makes the five groups in the fixed order 0 contents, 1 annotations, 2 search, 3 bookmarks, 4
// thumbnails. These numbers are also the tab indexes and the values of m_sideGroup, so a change of
// order has to be carried into currentSideView(), isSideGroupShown() and the code that names a
// group by number.
void DocContentsViewController::buildSidebar()
{
    m_sidebarPane = new QWidget(this);
    m_sidebarPane->setObjectName(QStringLiteral("rightBackView"));
    m_sidebarPane->setMinimumWidth(kMinSidebarWidth);
    auto* paneLayout = new QVBoxLayout(m_sidebarPane);
    paneLayout->setContentsMargins(0, 0, 0, 0);

    m_tabView = new SidebarTabs(m_sidebarPane);
    m_tabView->setObjectName(QStringLiteral("tabView"));
    m_tabView->setDocumentMode(true);
    m_tabView->setUsesScrollButtons(false);
    m_tabView->setElideMode(Qt::ElideRight);
    paneLayout->addWidget(m_tabView);

    m_tocView = makeList(QStringLiteral("tocView"), m_tabView);
    m_annotationView = new CAnnotationOutlineView(m_tabView);
    m_annotationView->setObjectName(QStringLiteral("annotationView"));
    m_searchTabView = new QWidget(m_tabView);
    m_searchTabView->setObjectName(QStringLiteral("searchTabView"));
    m_searchLayout = new QVBoxLayout(m_searchTabView);
    m_searchLayout->setContentsMargins(0, 0, 0, 0);
    m_searchLayout->setSpacing(0);
    auto* results = new CSearchOutlineView(m_searchTabView);
    results->setObjectName(QStringLiteral("searchView"));
    results->setCommandDelegate(dynamic_cast<IOutlineCommandDelegate*>(m_doc.data()));
    m_searchView = results;
    m_searchThumbsView = new CBookThumbView(m_searchTabView);
    m_searchThumbsView->setObjectName(QStringLiteral("searchThumbsView"));
    m_searchLayout->addWidget(
        makeThumbsFace(results, m_searchThumbsView, &m_searchThumbsButton, true, false));
    auto* bookmarkList = static_cast<COutlineView*>(
        makeBookmarkList(m_tabView, dynamic_cast<IOutlineCommandDelegate*>(m_doc.data())));
    m_bookmarkView = bookmarkList;
    m_bookmarkThumbsView = new CBookThumbView(m_tabView);
    m_bookmarkThumbsView->setObjectName(QStringLiteral("bookmarkThumbsView"));
    QWidget* bookmarkFace =
        makeThumbsFace(bookmarkList, m_bookmarkThumbsView, &m_bookmarkThumbsButton, false, true);
    // Takes a function instead of a store because there is no view yet, hence no store, and
    // because thumbnailStore() may later replace the one it gave out.
    m_bookmarkPictures = new BookmarkPictures(m_doc.data(), [this] { return thumbnailStore(); }, this);
    m_sideThumbsView = new CBookThumbView(m_tabView);
    // While the sidebar slides, its width changes every frame: the thumbnails
    // wait for the last width instead of being made for each.
    connect(this, &CSplitView::slidingChanged, m_sideThumbsView, &CBookThumbView::setFreeze);
    m_sideThumbsView->setPageMenuMaker([this](const QList<qint64>& pages) -> QMenu* {
        auto* book = qobject_cast<WrenfieldDoc*>(m_doc.data());
        QMenu* menu = book ? book->contextMenuForThumbItems(pages) : nullptr;
        if (menu) {
            // Setting a parent resets a widget's window flags. Without Qt::Popup the menu would
            // turn into an ordinary child drawn inside the thumbnail list.
            menu->setParent(m_sideThumbsView, Qt::Popup);
            wf::ActionRouter::shared().validateMenu(menu);
        }
        return menu;
    });

    // Five labels never fit the sidebar's width: the groups are icons, as
    // in a segmented control, named by their tool tips.
    const struct {
        QWidget* view;
        const char* icon;
        QString name;
    } groups[] = {{m_tocView, "contents", tr("Contents")},
                  {m_annotationView, "annotations", tr("Annotations")},
                  {m_searchTabView, "search", tr("Search Results")},
                  {bookmarkFace, "bookmarks", tr("Bookmarks")},
                  {m_sideThumbsView, "thumbnails", tr("Page Thumbnails")}};
    m_tabView->setIconSize(QSize(16, 16));
    m_tabView->tabBar()->setExpanding(true);
    for (int i = 0; i < 5; ++i) {
        const QIcon icon = wf::templateIcon(
            wf::Paths::resourcePath(QStringLiteral("images/sidebar/%1.svg").arg(QLatin1String(groups[i].icon))));
        m_tabView->addTab(groups[i].view, icon, QString());
        m_tabView->setTabToolTip(i, groups[i].name);
        m_tabView->tabBar()->setAccessibleTabName(i, groups[i].name);
        // First answer only. Bookmarks are asked about again in showEvent(), annotations in the
        // constructor and thumbnails in updateThumbnailsGroup(), when there is more to go by.
        m_tabView->setTabVisible(i, isSideGroupShown(i));
    }
    // Connected after the tabs were added, so that adding them does not select a group. The
    // comparison stops the echo when selectTabViewGroupItem() itself moved the tab.
    connect(m_tabView, &QTabWidget::currentChanged, this, [this](int index) {
        if (index != m_sideGroup)
            selectTabViewGroupItem(index);
    });
}

// Wraps a list in a two-page stack, the list and its pages as pictures, with a toggle in a bar
// underneath. The picture side mirrors the list's model through a timer and keeps no data of its
// own. The new toggle is handed back through button, since updateThumbnailsGroup() has to show,
// hide and release it later.
QWidget* DocContentsViewController::makeThumbsFace(COutlineView* list, CBookThumbView* thumbs, QToolButton** button,
                                                   bool ranks, bool choosingActivates)
{
    auto* face = new QWidget(m_tabView);
    auto* layout = new QVBoxLayout(face);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    auto* stack = new QStackedWidget(face);
    list->setParent(stack);
    stack->addWidget(list);
    thumbs->setParent(stack);
    stack->addWidget(thumbs);
    thumbs->setShowRank(ranks);
    connect(this, &CSplitView::slidingChanged, thumbs, &CBookThumbView::setFreeze);
    layout->addWidget(stack, 1);

    auto* bar = new CGradientBarView(face);
    bar->setObjectName(QStringLiteral("thumbsBar"));
    auto* barLayout = new QHBoxLayout(bar);
    barLayout->setContentsMargins(4, 2, 4, 2);
    auto* toggle = new QToolButton(bar);
    toggle->setObjectName(QStringLiteral("thumbsToggle"));
    toggle->setCheckable(true);
    toggle->setAutoRaise(true);
    toggle->setIcon(wf::templateIcon(wf::Paths::resourcePath(QStringLiteral("images/sidebar/thumbnails.svg"))));
    toggle->setToolTip(tr("Show Page Thumbnails"));
    barLayout->addWidget(toggle);
    bar->setVisible(false);  // until the view pictures its pages
    barLayout->addStretch(1);
    layout->addWidget(bar);
    *button = toggle;

    // The rows are the list's items, depth first under its top row, each
    // remembered to hand a chosen row back to the list.
    auto items = std::make_shared<QList<QPersistentModelIndex>>();
    // A zero-interval single shot gathers a burst of model signals into one rebuild, made when
    // control returns to the event loop. Inserting a hundred search results in one go therefore
    // walks the model once.
    auto* refresh = new QTimer(thumbs);
    refresh->setSingleShot(true);
    refresh->setInterval(0);
    connect(refresh, &QTimer::timeout, thumbs, [list, thumbs, items] {
        QList<CBookThumbView::OutlineRow> rows;
        items->clear();
        QAbstractItemModel* model = list->model();
        // The model's first row is a root that is not pictured itself; the walk begins with its
        // children. Without a model or a first row the picture list is emptied.
        const QModelIndex top = model ? model->index(0, 0) : QModelIndex();
        std::function<void(const QModelIndex&)> walk = [&](const QModelIndex& parent) {
            for (int i = 0; model && i < model->rowCount(parent); ++i) {
                const QModelIndex index = model->index(i, 0, parent);
                const wf::DocOutline* node = wf::COutlineItemModel::nodeOf(index);
                // Skipped before either list is appended to, so rows and items stay the same
                // length. The children of such a row are left out with it.
                if (!node)
                    continue;
                CBookThumbView::OutlineRow row;
                row.page = node->pageIndex();
                row.title = index.data(Qt::DisplayRole).toString();
                row.group = index.data(wf::COutlineItemModel::IsGroupRole).toBool();
                const QVariant rank = index.data(wf::COutlineItemModel::RankRole);
                // Here -1 stands for a row that has no rank, which keeps it apart from a real rank
                // of 0.
                row.rank = rank.isValid() ? rank.toDouble() : -1;
                rows.append(row);
                // Row n of the pictures is entry n of items. If the root holds A with children a1
                // and a2, then B, the entries are A, a1, a2, B, and choosing picture 2 leads to
                // a2. Persistent indexes follow their rows when the model changes before the next
                // rebuild.
                items->append(QPersistentModelIndex(index));
                walk(index);
            }
        };
        if (top.isValid())
            walk(top);
        thumbs->setOutlineRows(rows);
    });
    // Runs at once and again whenever the list is given a model. Unique connections keep a model
    // that is set twice from starting the timer twice per change. A model set earlier may still
    // start it, which does no harm because the rebuild reads the list's current model.
    auto follow = [list, refresh] {
        refresh->start();
        if (QAbstractItemModel* model = list->model()) {
            connect(model, &QAbstractItemModel::modelReset, refresh, qOverload<>(&QTimer::start),
                    Qt::UniqueConnection);
            connect(model, &QAbstractItemModel::layoutChanged, refresh, qOverload<>(&QTimer::start),
                    Qt::UniqueConnection);
            connect(model, &QAbstractItemModel::rowsInserted, refresh, qOverload<>(&QTimer::start),
                    Qt::UniqueConnection);
            connect(model, &QAbstractItemModel::rowsRemoved, refresh, qOverload<>(&QTimer::start),
                    Qt::UniqueConnection);
            connect(model, &QAbstractItemModel::dataChanged, refresh, qOverload<>(&QTimer::start),
                    Qt::UniqueConnection);
        }
    };
    connect(list, &COutlineView::modelSet, thumbs, follow);
    follow();
    thumbs->setRowChosen([list, items, choosingActivates](int row) {
        // An entry can have become invalid when its row was removed and the rebuild has not yet
        // run, so a click in that interval is dropped.
        if (row < 0 || row >= items->size() || !items->at(row).isValid())
            return;
        const QModelIndex index = items->at(row);
        list->selectionModel()->setCurrentIndex(index, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
        list->scrollTo(index);
        // Bookmarks are set up to act as if the row had been activated. For search results moving
        // the list's current row is all that is done here.
        if (choosingActivates)
            emit list->activated(index);
    });
    connect(toggle, &QToolButton::toggled, this, [this, list, thumbs, stack, toggle](bool on) {
        showThumbsFace(list, thumbs, on);
        // The pictures come to the front only if showThumbsFace() managed to bind them to a view.
        // Otherwise the list stays, so the user does not face an empty pane.
        stack->setCurrentWidget(on && thumbs->bookView() ? static_cast<QWidget*>(thumbs) : list);
        toggle->setToolTip(on ? tr("Show List") : tr("Show Page Thumbnails"));
    });
    return face;
}

void DocContentsViewController::showThumbsFace(COutlineView* list, CBookThumbView* thumbs, bool on)
{
    Q_UNUSED(list);
    // Binding waits until the pictures are first asked for, and is not repeated for the same view.
    // Nothing is undone when the list comes back, so switching again is cheap.
    if (on && m_realView && thumbs->bookView() != m_realView)
        if (std::shared_ptr<wf::PageThumbnailStore> store = thumbnailStore())
            thumbs->setBookView(m_realView, store);
}

// Makes the store on first demand and shares it among the side lists and the bookmark pictures.
// Null is returned while the view has no thumbnail source and no store was made before. Callers
// should ask each time instead of keeping the result, because a change of source replaces the
// store.
std::shared_ptr<wf::PageThumbnailStore> DocContentsViewController::thumbnailStore()
{
    // The other layout of a CHM book pictures other pages: its own store.
    std::shared_ptr<wf::IPageThumbnailSource> now = m_realView ? m_realView->pageThumbnailSource() : nullptr;
    // Sources are compared by address. The old store is dropped here only when there is a new
    // source to take its place.
    if (m_thumbStore && now && m_thumbStore->source() != now.get())
        m_thumbStore.reset();
    if (!m_thumbStore && m_realView)
        if (std::shared_ptr<wf::IPageThumbnailSource> source = now) {
            m_thumbStore = std::make_shared<wf::PageThumbnailStore>(source);
            // A web book's pages are pictured from the book's own page,
            // bookmark marks and all.
            if (m_webView) {
                // The lambda lives as long as the store, which others may hold through their
                // shared pointers beyond this controller. It therefore watches the document weakly
                // and does not capture this.
                QPointer<CTabDoc> doc = m_doc;
                m_thumbStore->setExtraStamp([doc](qint64 page) {
                    auto* book = qobject_cast<WrenfieldDoc*>(doc.data());
                    // The stamp differs between a page with a bookmark and one without, so adding
                    // or removing a bookmark changes it for that page and leaves the other pages'
                    // stamps alone.
                    return book && book->bookmarks() && book->bookmarks()->bookmarkedPages().contains(page)
                               ? QStringLiteral("bookmark")
                               : QString();
                });
            }
        }
    return m_thumbStore;
}

void DocContentsViewController::pageMarksChanged()
{
    if (!m_marksTimer) {
        m_marksTimer = new QTimer(this);
        m_marksTimer->setSingleShot(true);
        // After the page scripts drew the change: a web book's pictures are
        // copies of its page.
        m_marksTimer->setInterval(100);
        connect(m_marksTimer, &QTimer::timeout, this, [this] {
            if (m_thumbStore)
                m_thumbStore->notesChanged();
        });
    }
    // Starting a running timer sets it back to the full 100 ms. Marks at 0, 40 and 80 ms thus
    // cause one refresh, at about 180 ms.
    m_marksTimer->start();
}

// Sets two pointers to the same object: m_realViewWidget for layout and notices, m_realView for
// commands. With the placeholder label, m_realView stays null while the widget does not, which is
// why the commands test m_realView first.
void DocContentsViewController::buildRealView(BookViewKind kind)
{
    m_mainContentView = new QWidget(this);
    m_mainContentView->setObjectName(QStringLiteral("mainContentView"));
    m_mainContentView->setMinimumWidth(kMinContentWidth);
    auto* layout = new QVBoxLayout(m_mainContentView);
    layout->setContentsMargins(0, 0, 0, 0);
    if (kind == BookViewKind::Web) {
        m_webView = new CWebView(m_mainContentView);
        m_webView->setDocViewController(this);
        m_realViewWidget = m_webView;
        m_realView = m_webView;
    } else if (kind == BookViewKind::Comic) {
        m_comicView = new ComicView(m_mainContentView);
        m_comicView->setDocViewController(this);
        m_realViewWidget = m_comicView;
        m_realView = m_comicView;
    } else if (auto factory = realViewFactories().value(int(kind))) {
        m_realViewWidget = factory(m_doc, m_mainContentView);
        // The factory returns a plain widget, so the reading interface is looked for at run time.
        // A widget without it is still shown but takes no commands.
        m_realView = dynamic_cast<IRealView*>(m_realViewWidget);
    }
    if (!m_realViewWidget) {
        auto* label = new QLabel(tr("This kind of book cannot be shown yet."), m_mainContentView);
        label->setAlignment(Qt::AlignCenter);
        m_realViewWidget = label;
    }
    layout->addWidget(m_realViewWidget);
}

void DocContentsViewController::registerDocViewNotifications()
{
    if (!m_realViewWidget)
        return;
    // The callbacks hold a guarded pointer and test it, so one that runs after the controller is
    // gone does nothing.
    QPointer<DocContentsViewController> self(this);
    // The widget is the object filter: several books can be open, and only the page changes of
    // this tab's own view may touch its subtitle. A view has to post with this same widget as the
    // object, as ComicView does with itself.
    wf::Notify::observe(this, kPDFViewPageChangedNotification, m_realViewWidget,
                        [self](const wf::Notification&) {
                            if (self)
                                self->handlePageChangedNotification();
                        });
    wf::Notify::observe(this, kPDFViewChangedHistoryNotification, m_realViewWidget,
                        [self](const wf::Notification&) {
                            if (self)
                                self->handleChangedHistoryNotification();
                        });
    // Pictures of pages show the marks on them. (A bookmark of another book
    // changes no stamp here: its pictures stay.)
    for (const QString& name : {kCBookViewDidAddAnnotationNotification, kCBookViewDidRemoveAnnotationNotification})
        wf::Notify::observe(this, name, m_realViewWidget, [self](const wf::Notification&) {
            if (self)
                self->pageMarksChanged();
        });
    for (const QString& name :
         {PageBookmarks::kDidAddBookmarkNotification, PageBookmarks::kDidRemoveBookmarkNotification,
          PageBookmarks::kDidRemoveBookmarksNotification, PageBookmarks::kDidRemoveAllBookmarksNotification})
        wf::Notify::observe(this, name, nullptr, [self](const wf::Notification&) {
            if (self)
                self->pageMarksChanged();
        });
}

// An invalid QVariant answers both a missing document and one without preference services. Callers
// convert it, which gives false or 0, or test isValid() where a default is needed.
QVariant DocContentsViewController::preference(const QString& key) const
{
    auto* services = dynamic_cast<wf::IBookDocumentServices*>(m_doc.data());
    return services ? services->getPreferenceWithKey(key) : QVariant();
}

void DocContentsViewController::setPreference(const QVariant& value, const QString& key)
{
    if (auto* services = dynamic_cast<wf::IBookDocumentServices*>(m_doc.data()))
        services->setPreference(value, key);
}

// ---- ITabDocViewController -----------------------------------------------------------------------------

QWidget* DocContentsViewController::docMainView()
{
    return m_realViewWidget;
}

QWidget* DocContentsViewController::getSourceOutlineView()
{
    return m_tocView;
}

void DocContentsViewController::enterPresentationMode()
{
    if (m_realView)
        m_realView->enterPresentationMode();
}

void DocContentsViewController::exitPresentationMode()
{
    if (m_realView)
        m_realView->exitPresentationMode();
}

void DocContentsViewController::cleanBeforeExitFullscreen()
{
    if (m_realView)
        m_realView->cleanBeforeExitFullscreen();
}

// ---- sidebar ----------------------------------------------------------------------------------------------

QWidget* DocContentsViewController::tocView()
{
    return m_tocView;
}

QWidget* DocContentsViewController::annotationView()
{
    return m_annotationView;
}

QWidget* DocContentsViewController::bookmarkView()
{
    return m_bookmarkView;
}

QWidget* DocContentsViewController::searchView()
{
    return m_searchView;
}

QWidget* DocContentsViewController::currentSideView()
{
    switch (m_sideGroup) {
    case 0:
        return m_tocView;
    case 1:
        return m_annotationView;
    case 2:
        return m_searchView;
    case 3:
        return m_bookmarkView;
    case 4:
        return m_sideThumbsView;
    default:
        return nullptr;
    }
}

// The single rule for which groups a book offers; the tabs' visibility and
// selectTabViewGroupItem() both go by it. The answers change during the tab's life as the session,
// the bookmarks and the view's pages become available, so a result should not be kept.
bool DocContentsViewController::isSideGroupShown(int group) const
{
    // The annotation list serves every book that takes annotations: all
    // but comics. The bookmarks are shown where the book keeps them. The
    // page thumbnails are there for a book whose view pictures its pages
    // (not a CHM book topic by topic).
    if (group == 1)
        return !m_comicView && (!m_content || m_content->takesAnnotations());
    if (group == 3) {
        auto* host = dynamic_cast<IBookContentHost*>(m_doc.data());
        return host && host->canKeepBookmarks();
    }
    if (group == 4)
        return m_realView && m_realView->pageThumbnailSource() != nullptr;
    return group == 0 || group == 2;
}

QWidget* DocContentsViewController::sideThumbsView()
{
    return m_sideThumbsView;
}

// Brings the thumbnails tab, the two picture toggles and the lists' stores in line with what the
// view can picture now. It runs on every page-changed notice and must be cheap when nothing
// changed: the tab is touched only when the answer differs, and lists that already hold the right
// store are not bound again.
void DocContentsViewController::updateThumbnailsGroup()
{
    const bool shown = isSideGroupShown(4);
    if (shown != m_thumbsGroupShown) {
        m_thumbsGroupShown = shown;
        m_tabView->setTabVisible(4, shown);
    }
    // The lists' picture faces are offered while the pages are pictured.
    for (QToolButton* toggle : {m_bookmarkThumbsButton, m_searchThumbsButton}) {
        // Unchecking sends the toggled signal, which puts the plain list back in front. Hiding the
        // bar alone would leave the user on pictures with no button to leave them.
        if (!shown && toggle->isChecked())
            toggle->setChecked(false);
        // The toggle's parent is the whole bar under the list, so no empty strip remains when
        // pictures are not offered.
        toggle->parentWidget()->setVisible(shown);
    }
    if (!shown && m_sideGroup == 4)
        selectTabViewGroupItem(0);
    if (shown && m_sideGroup == 4 && m_realView && m_sideThumbsView->bookView() != m_realView) {
        m_sideThumbsView->setBookView(m_realView, thumbnailStore());
    }
    // Lists already showing pictures follow a new store (a CHM book laid
    // out the other way pictures other pages: the store of the view's
    // source now, not the one kept from the layout before).
    const auto showsThisView = [this](CBookThumbView* thumbs) { return thumbs->bookView() == m_realView; };
    const QList<CBookThumbView*> lists{m_sideThumbsView, m_bookmarkThumbsView, m_searchThumbsView};
    // The store is asked for only if some list already shows this view, so a book whose pictures
    // were never opened does not get a store from here.
    if (shown && m_realView && std::any_of(lists.begin(), lists.end(), showsThisView))
        if (std::shared_ptr<wf::PageThumbnailStore> store = thumbnailStore())
            for (CBookThumbView* thumbs : lists) {
                if (!showsThisView(thumbs))
                    continue;
                if (thumbs->store() != store.get()) {
                    thumbs->setBookView(m_realView, store);
                    continue;
                }
                // Pages counted after the list took the store (the topics
                // of a book just shown topic by topic): its rows follow.
                const QAbstractItemModel* rows = thumbs->tableView() ? thumbs->tableView()->model() : nullptr;
                // Lists in outline mode are excluded because their rows stand for bookmarks or
                // results, whose number need not match the page count.
                if (!thumbs->outlineMode() && rows && store->source()
                    && rows->rowCount() != store->source()->pageCount())
                    thumbs->reloadPages();
            }
}

// A group the book does not offer is replaced by the contents, and a number outside 0 to 4 is
// ignored. Asking for 4 in a book without page pictures selects 0, or does nothing if the contents
// are already chosen.
void DocContentsViewController::selectTabViewGroupItem(int group)
{
    if (group >= 0 && group <= 4 && !isSideGroupShown(group))
        group = 0;
    if (group < 0 || group > 4 || group == m_sideGroup)
        return;
    // Recorded before the tab is moved: setCurrentIndex() emits currentChanged at once, and the
    // handler compares its index with this value to know there is nothing left to do.
    m_sideGroup = group;
    if (m_doc)
        m_doc->setProperty("sidebarTabGroup", group);
    if (m_tabView->currentIndex() != group)
        m_tabView->setCurrentIndex(group);
    // The side thumbnails are bound to the view when their group is first opened, so a reader who
    // never looks at them does not pay for them.
    if (group == 4 && m_realView && m_sideThumbsView->bookView() != m_realView)
        m_sideThumbsView->setBookView(m_realView, thumbnailStore());
}

void DocContentsViewController::changeToThumbView()
{
    // The group is offered once the view has its book's pages.
    updateThumbnailsGroup();
    selectTabViewGroupItem(4);
}

int DocContentsViewController::sidebarWidth() const
{
    return m_sidebarPane->isVisible() || m_sidebarPane->width() > 0 ? m_sidebarPane->width() : 0;
}

bool DocContentsViewController::isSidebarShown() const
{
    // Asks whether the pane was hidden explicitly, not whether it is on screen, so the answer is
    // right before the window is shown as well.
    return !m_sidebarPane->isHidden();
}

void DocContentsViewController::saveDocSideWidth()
{
    // A hidden pane's width says nothing about what the user chose, so the stored one is kept. The
    // same goes for a width below the minimum, as the pane can have while it slides.
    if (m_sidebarPane->isHidden())
        return;
    const int width = m_sidebarPane->width();
    if (width < kMinSidebarWidth)
        return;
    m_storedWidth = width;
    setPreference(double(width), kSidebarWidthKey);
}

void DocContentsViewController::saveDocSidebarSettings()
{
    saveDocSideWidth();
    setPreference(m_doc ? m_doc->isSideBarHidden() : false, kSidebarHiddenKey);
}

// Gives the remembered width, cut down where the reading view would fall below its minimum. If the
// minimums were 200 and 600, a remembered 400 in a splitter 900 wide would become 300.
// m_storedWidth itself is not changed, so the full width returns when the window is widened.
int DocContentsViewController::sidebarWidthToShow() const
{
    // Before the first layout width() can be tiny. Taking at least the sum of both minimums keeps
    // the upper bound of the clamp from falling below the lower one, which std::clamp does not
    // allow.
    const int total = std::max(width(), kMinSidebarWidth + kMinContentWidth);
    return std::clamp(std::max(kMinSidebarWidth, m_storedWidth), kMinSidebarWidth,
                      std::max(kMinSidebarWidth, total - kMinContentWidth));
}

void DocContentsViewController::_adjustSidebarPosition()
{
    if (m_sidebarPane->isHidden())
        return;
    const int total = std::max(width(), kMinSidebarWidth + kMinContentWidth);
    const int side = sidebarWidthToShow();
    // The 1-pixel handle is part of the total: in a splitter 1000 wide a sidebar of 250 leaves 749
    // for the reading view.
    setSizes({side, std::max(kMinContentWidth, total - side - handleWidth())});
}

// Despite its name it follows the document's hidden flag, so the caller changes that flag first
// and then calls this. Only without a document does it really flip the present state.
void DocContentsViewController::toggleDocSidebarShowing(bool animate)
{
    const bool hide = m_doc ? m_doc->isSideBarHidden() : !m_sidebarPane->isHidden();
    if (hide) {
        saveDocSideWidth();
        hideSideviewWithAnimation(animate);
    } else {
        // Sliding makes sense only for a pane that is hidden now, in a splitter that is on screen.
        // In the other cases the sizes are set directly below; during a slide that would interfere
        // with the animation, which is given its target width.
        const bool slide = animate && isVisible() && m_sidebarPane->isHidden();
        restoreSideviewWithAnimation(slide, sidebarWidthToShow());
        if (!slide)
            _adjustSidebarPosition();
    }
}

void DocContentsViewController::showEvent(QShowEvent* e)
{
    QSplitter::showEvent(e);
    // Whether the book keeps bookmarks is known once it is read.
    m_tabView->setTabVisible(3, isSideGroupShown(3));
    // The first real width is known only now.
    if (!m_placed) {
        // Done once only. Showing the tab again later must not undo a width the user has dragged
        // since.
        m_placed = true;
        _adjustSidebarPosition();
    }
}

// Takes over the bar: it becomes a child of the search group, hidden until showFindBar(), and the
// bar it replaces is deleted. deleteLater() is used because the old bar may still be handling the
// event that led here. Null just removes the present bar.
void DocContentsViewController::setFindBar(QWidget* bar)
{
    if (m_findBar == bar)
        return;
    if (m_findBar)
        m_findBar->deleteLater();
    m_findBar = bar;
    if (bar) {
        bar->setParent(m_searchTabView);
        bar->hide();
    }
}

bool DocContentsViewController::isFindBarShown() const
{
    // Both tests are needed, since the bar can exist without being in the layout. isHidden() keeps
    // the answer true while another sidebar group is in front, when the bar is not visible on
    // screen.
    return m_findBar && m_searchLayout->indexOf(m_findBar) >= 0 && !m_findBar->isHidden();
}

void DocContentsViewController::showFindBar()
{
    // The standard bar is made on first use; one set earlier through setFindBar() is used as it
    // is.
    if (!m_findBar)
        setFindBar(new CFindBarViewController(m_doc.data(), m_searchTabView));
    if (!m_findBar || isFindBarShown())
        return;
    m_searchLayout->insertWidget(0, m_findBar);
    m_findBar->show();
}

void DocContentsViewController::setSearchInProgress(bool on, const QString& status)
{
    if (auto* bar = qobject_cast<CFindBarViewController*>(m_findBar.data()))
        bar->setBusy(on, status);
}

void DocContentsViewController::hideFindBar()
{
    if (!m_findBar)
        return;
    // Removing the bar from the layout does not delete it. It stays a child of the search group
    // and showFindBar() puts the same bar back on top.
    m_searchLayout->removeWidget(m_findBar);
    m_findBar->hide();
}

// ---- page label and history ---------------------------------------------------------------------------------

QString DocContentsViewController::getBookPageLabel() const
{
    wf::IRealDocument* document = m_realView ? m_realView->document() : nullptr;
    // Pages being cut again are counted anew: the total of the old cut
    // would be wrong.
    const bool counting = m_content && m_content->isCountingPages();
    // While pages are being counted the count is taken as 0, which leads past the numbered label
    // to the texts for a book that is not ready.
    const quint64 count = document && !counting ? document->pageCount() : 0;
    if (count > 0) {
        // A book with page labels of its own (PDF) shows its label.
        // (A comic's spread has one label, however it was reached.)
        const IBookContent* content = m_comicContent ? static_cast<const IBookContent*>(m_comicContent.data())
                                      : m_kindContentObject ? m_kindContent
                                                            : nullptr;
        QString label = content ? content->currentPageOwnLabel() : QString();
        // Page indexes start at 0 and labels at 1: index 11 in a book of 340 pages reads "Page 12
        // (340)" in English. A label supplied by the book's session takes the place of the 12, not
        // of the total.
        if (label.isEmpty())
            label = QString::number(m_realView->currentPageIndex() + 1);
        return QStringLiteral("%1 %2 (%3)").arg(tr("Page"), label).arg(count);
    }
    if (m_webView && m_webView->isInXMLOrgMode())
        return QStringLiteral("");
    // Pages that show while they are counted (a large book takes a while)
    // leave the title to the book's name; the page's footer says the count
    // is coming.
    if (m_content && m_content->showsPages())
        return QStringLiteral("");
    return tr("Loading Document ...");
}

void DocContentsViewController::handlePageChangedNotification()
{
    if (m_doc)
        m_doc->setDocSubTitle(getBookPageLabel());
    updateThumbnailsGroup();
}

void DocContentsViewController::handlePageChangedTitle(const QString& text)
{
    // A null string is passed on as an empty one, so the document always receives a real string.
    if (m_doc)
        m_doc->setDocSubTitle(text.isNull() ? QStringLiteral("") : text);
}

void DocContentsViewController::handleChangedHistoryNotification()
{
    if (!m_doc)
        return;
    if (auto* window = dynamic_cast<BookWindowController*>(m_doc->windowController()))
        window->updateBackForwardButtons(m_doc);
}

void DocContentsViewController::toggleOperationsWindow(QWidget* view, const QPoint& location)
{
    if (!m_doc)
        return;
    if (auto* window = dynamic_cast<BookWindowController*>(m_doc->windowController()))
        window->toggleOperationsWindow(view, location);
}

// ---- layout commands -----------------------------------------------------------------------------------------

void DocContentsViewController::startPageController()
{
    // The flip controller is made at the first start and then kept; closePageController() merely
    // disables it. A view such as ComicView can therefore call the pair on each mode change
    // without piling up controllers.
    m_pageControllerOn = true;
    if (!m_pageController && m_realView && m_realViewWidget)
        m_pageController = new PageFlipController(m_realView, m_realViewWidget, this);
    if (m_pageController)
        m_pageController->setEnabled(true);
}

void DocContentsViewController::closePageController()
{
    m_pageControllerOn = false;
    if (m_pageController)
        m_pageController->setEnabled(false);
}

// Layout tags 100 to 103 stand for display modes 0 to 3, so tag 102 sets mode 2, two pages. Other
// tags are ignored.
void DocContentsViewController::changeLayoutByTag(int tag)
{
    if (tag < 100 || tag > 103 || !m_realView)
        return;
    m_realView->setDisplayMode(tag - 100);
}

// Serves menu items, which carry a layout tag, and plain toolbar buttons, which do not and get the
// menu instead. The menu's items come back through here with their tag, so both ways pass the
// check for topic-by-topic CHM books.
void DocContentsViewController::layoutBookPage(QObject* sender)
{
    const int tag = senderTagOf(sender);
    auto* book = qobject_cast<WrenfieldDoc*>(m_doc.data());
    wf::CHMDocument* chm = book ? book->chmDoc() : nullptr;
    if (chm && chm->isInXMLOrgMode()) {
        // Topic pages have no page layouts: the book is merged first. A
        // book limited to its topics shows why nothing can be chosen.
        auto* anchor = qobject_cast<QWidget*>(sender);
        // The chosen mode goes along with the sheet, so tag 101 passes 1. When no layout was
        // named, -1 is passed.
        if (!chm->onlyTraditional())
            CHMSheetController::makeCHMSheet(window(), book, tag >= 100 && tag <= 103 ? qint64(tag - 100) : -1);
        else if (anchor && tag < 100)
            popLayoutMenu(anchor);
        return;
    }
    if (tag >= 100) {
        changeLayoutByTag(tag);
        return;
    }
    // A plain toolbar button carries no layout: it offers the four.
    if (auto* anchor = qobject_cast<QWidget*>(sender))
        popLayoutMenu(anchor);
}

void DocContentsViewController::popLayoutMenu(QWidget* anchor)
{
    if (!m_realView)
        return;
    auto* menu = new QMenu(this);
    // The menu is made anew for each opening, so its ticks show the present mode. It has to delete
    // itself on closing, or the menus would collect as children of this controller.
    menu->setAttribute(Qt::WA_DeleteOnClose);
    const QString titles[4] = {tr("Single Page"), tr("Single Page Continuous"), tr("Two Pages"),
                               tr("Two Pages Continuous")};
    for (int mode = 0; mode < 4; ++mode) {
        QAction* a = menu->addAction(titles[mode]);
        a->setData(100 + mode);
        a->setCheckable(true);
        a->setChecked(m_realView->displayMode() == mode);
        connect(a, &QAction::triggered, this, [this, a] { layoutBookPage(a); });
    }
    // A CHM book: the switch between one page and topic by topic.
    auto* book = qobject_cast<WrenfieldDoc*>(m_doc.data());
    if (wf::CHMDocument* chm = book ? book->chmDoc() : nullptr) {
        const bool org = chm->isInXMLOrgMode();
        // Runs before the traditional item is added, so it reaches just the four layouts. In
        // topic-by-topic mode none of them is ticked, and a book limited to topics has them greyed
        // out.
        for (QAction* a : menu->actions()) {
            a->setChecked(!org && a->isChecked());
            a->setEnabled(!chm->onlyTraditional());
        }
        menu->addSeparator();
        QAction* traditional = menu->addAction(tr("Traditional CHM Layout"));
        traditional->setObjectName(QStringLiteral("toggleCHMTraditionalLayout"));
        traditional->setCheckable(true);
        traditional->setChecked(org);
        traditional->setEnabled(!chm->onlyTraditional());
        connect(traditional, &QAction::triggered, this, [this] { toggleCHMTraditionalLayout(); });
    }
    // popup() returns at once, unlike exec(), so nothing after it could rely on a choice having
    // been made.
    menu->popup(anchor->mapToGlobal(QPoint(0, anchor->height())));
}

void DocContentsViewController::toggleCHMTraditionalLayout()
{
    auto* book = qobject_cast<WrenfieldDoc*>(m_doc.data());
    wf::CHMDocument* chm = book ? book->chmDoc() : nullptr;
    if (!chm || chm->onlyTraditional())
        return;
    CHMSheetController::makeCHMSheet(window(), book);
}

void DocContentsViewController::changeNotationToolWithTag(int tag)
{
    if (!m_realView)
        return;
    // Tool mode 5 is annotating, the value the other note commands test for. A tag of 1 or more
    // enters it and is passed on as the annotation kind; 0 and negative tags go to mode 2 with
    // kind 0.
    m_realView->setToolMode(tag >= 1 ? 5 : 2);
    // A view that does not take the kind leaves annotating.
    if (!m_realView->setAnnotationMode(std::max(tag, 0)))
        m_realView->setToolMode(2);
}

// ---- note tools ------------------------------------------------------------------------------------------

void DocContentsViewController::initNoteMenu()
{
    if (m_highlightView)
        return;
    // Kept aside (a child of the splitter would become a pane) until a menu
    // or pop-over takes it.
    m_highlightView = makeHighlightRow(m_mainContentView);
    // The row is in no layout of the main view, so it would be drawn over the page if it were left
    // visible.
    m_highlightView->hide();
    m_highlightButton = m_highlightView->findChild<QAbstractButton*>(QStringLiteral("highlightButton"));
    // The square highlight button is kept out of the colour list because its colour changes with
    // the last highlight, while the others keep the fixed colours given to them.
    for (QAbstractButton* b : m_highlightView->findChildren<QAbstractButton*>())
        if (b != m_highlightButton)
            m_noteColorButtons.append(b);
}

// Builds a new row each time it is called, so more than one can exist; initNoteMenu() keeps the
// one whose highlight button is recoloured later. Each button's tag is 100 plus its colour tag,
// and every click goes to createHighlightNoteFromContext().
QWidget* DocContentsViewController::makeHighlightRow(QWidget* parent)
{
    auto* row = new QWidget(parent);
    row->setObjectName(QStringLiteral("highlightView"));
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(6, 4, 6, 4);
    layout->setSpacing(4);
    // The highlight button is square, the colours round.
    const auto makeButton = [this, layout, row](int tag, const QString& name) {
        QToolButton* b = tag == 100 ? static_cast<QToolButton*>(new CNoteButton(row))
                                    : static_cast<QToolButton*>(new CColorNoteButton(row));
        b->setObjectName(name);
        b->setProperty("tag", tag);
        b->setFixedSize(22, 22);
        layout->addWidget(b);
        connect(b, &QToolButton::clicked, this, [this, b] { createHighlightNoteFromContext(b); });
        return b;
    };
    QAbstractButton* highlight = makeButton(100, QStringLiteral("highlightButton"));
    highlight->setToolTip(tr("Highlight"));
    // The colour its click gives, also before the first highlight of the book.
    if (const QColor next = m_realView ? m_realView->nextHighlightColor() : QColor(); next.isValid())
        setButtonColors(highlight, next, QColor());
    const char* names[6] = {"red", "orange", "yellow", "green", "blue", "purple"};
    for (int i = 0; i < 6; ++i) {
        QAbstractButton* b = makeButton(101 + i, QStringLiteral("%1Button").arg(QLatin1String(names[i])));
        setButtonColors(b, CAnnotationAttributes::noteColorByTag(1 + i), CAnnotationAttributes::colorByTag(1 + i));
    }
    for (int i = 0; i < 6; ++i) {
        // The light colours start at colour tag 9, not 7: light green, the fourth, has button tag
        // 109 + 3 = 112 and colour tag 12. Its border is the full colour of tag 4, the same border
        // the plain green button has.
        QAbstractButton* b = makeButton(109 + i, QStringLiteral("%1ButtonLight").arg(QLatin1String(names[i])));
        setButtonColors(b, CAnnotationAttributes::noteColorByTag(9 + i), CAnnotationAttributes::colorByTag(1 + i));
    }
    return row;
}

void DocContentsViewController::createHighlightNoteFromContext(QObject* sender)
{
    if (!m_realView)
        return;
    const int tag = senderTagOf(sender);
    // Tag 100 passes no colour and leaves the choice to the view. The others drop the offset: 104
    // gives note colour 4, 112 gives 12.
    const QColor color = tag == 100 ? QColor() : CAnnotationAttributes::noteColorByTag(tag - 100);
    m_realView->addAnnotationWithType(106, color);
    m_realView->clearSelection();
    closeMenuOf(sender);
}

// Handles three ranges of tags: 1 to 10 a thickness, 20 the dashing, the rest from 11 up a line
// style. A change goes to the tool while annotating and also to the active annotation, if there is
// one. 20 must be tested before the styles, or it would be taken for style 9.
void DocContentsViewController::changeNotationWithLineThickness(QObject* sender)
{
    if (!m_realView)
        return;
    const int tag = senderTagOf(sender);
    IRealAnnotation* active = m_realView->activeAnnotation();
    const bool annotating = m_realView->toolMode() == 5;
    if (tag >= 1 && tag <= 10) {
        if (annotating)
            m_realView->setNotationLineThickness(tag);
        if (active)
            active->setLineWidth(tag);
    } else if (tag == 20) {
        // The opposite of what the menu shows: the active annotation's
        // dashing, else the tool's.
        const bool dashed = !(active ? active->dashed() : m_realView->notationDashed());
        if (annotating)
            m_realView->setNotationDashed(dashed);
        if (active)
            active->setDashed(dashed);
    } else if (tag >= 11) {
        if (annotating)
            m_realView->setNotationLineStyle(CAnnotationAttributes::lineStyleByTag(tag - 11));
        // The annotation gets the tag number, whereas the tool above gets the style looked up from
        // it. Both use the tag less 11, so tag 12 means style tag 1 for each.
        if (active)
            active->setLineStyleByTag(tag - 11);
    } else {
        return;
    }
    // The setters above change just the annotation's values. The redraw and the notice to the
    // delegate are separate steps, made once after whichever setter ran.
    if (active) {
        m_realView->setNeedsDisplayForAnnotation(active);
        if (IRealViewDelegate* d = m_realView->delegate())
            d->CBookView_didUpdateAnnotation(m_realView, active);
    }
}

void DocContentsViewController::changeNotationWithColor(const QColor& color)
{
    // No colour is no change: the tool and the annotation keep theirs.
    if (!m_realView || !color.isValid())
        return;
    if (m_realView->toolMode() == 5)
        m_realView->setNotationColor(color);
    // Skipped when the annotation already has this colour, so choosing the ticked colour again
    // does not count as an edit.
    if (IRealAnnotation* active = m_realView->activeAnnotation(); active && !active->useAsNotationColor(color))
        m_realView->setAnnotationColor(active, color);
    // Read back from the view after the change instead of using color, since the change may have
    // concerned something other than a highlight. The button keeps its colour while the view has
    // none to report.
    const QColor last = m_realView->getLastHighlightColor();
    if (last.isValid() && m_highlightButton)
        setButtonColors(m_highlightButton, last, QColor());
}

void DocContentsViewController::changeNotationWithColorTag(int tag)
{
    if (!m_realView)
        return;
    IRealAnnotation* active = m_realView->activeAnnotation();
    // The same tag can mean a different colour for different kinds, so the kind is settled first,
    // with the active annotation before the tool. Kind 0 means there is nothing to colour.
    const qint64 kind = active ? active->annoteMode() : m_realView->annotationMode();
    if (kind == 0)
        return;
    changeNotationWithColor(CAnnotationAttributes::colorByTag(tag, kind));
}

namespace {
// Sets the item's state and returns enabled, so that validators can end with a single return. The
// item is made checkable only when it needs a tick; setChecked(false) on a plain item has no
// effect and leaves it plain.
bool answerItem(QAction* item, bool enabled, bool ticked)
{
    if (item) {
        if (ticked)
            item->setCheckable(true);
        item->setChecked(ticked);
        item->setEnabled(enabled);
    }
    return enabled;
}
} // namespace

// Describes what changeNotationWithLineThickness() would act on: the active annotation, or the
// tool while annotating. With neither, the item is disabled. The starting values 0 and -1 mean
// that there is no line or no style to speak of.
bool DocContentsViewController::validateNoteLineMenuItem(QAction* item)
{
    if (!item || !m_realView)
        return answerItem(item, false, false);
    double width = 0.0;
    qint64 style = -1;
    bool dashed = false;
    if (IRealAnnotation* active = m_realView->activeAnnotation()) {
        width = active->lineWidth();
        style = active->lineStyle();
        dashed = active->dashed();
    } else if (m_realView->toolMode() == 5) {
        width = m_realView->notationLineThickness();
        style = m_realView->notationLineStyle();
        dashed = m_realView->notationDashed();
    } else {
        return answerItem(item, false, false);
    }
    const int tag = senderTagOf(item);
    if (tag >= 1 && tag <= 10) {
        if (!(width > 0))
            return answerItem(item, false, false);
        // Widths are fractional but the items are whole numbers: 3.0 ticks item 3, while 2.5
        // leaves the items enabled with none ticked.
        return answerItem(item, true, width == double(tag));
    }
    if (tag >= 11 && tag <= 13) {
        if (style < 0)
            return answerItem(item, false, false);
        return answerItem(item, true, CAnnotationAttributes::lineStyleByTag(tag - 11) == style);
    }
    if (tag == 20) {
        if (!(width > 0))
            return answerItem(item, false, false);
        return answerItem(item, true, dashed);
    }
    return answerItem(item, false, false);
}

// Enables and ticks a colour item for the active annotation or, failing that, the tool while
// annotating. With neither, color stays invalid and kind stays 0, so the item ends up disabled.
bool DocContentsViewController::validateNoteColorMenuItem(QAction* item)
{
    if (!item || !m_realView)
        return answerItem(item, false, false);
    IRealAnnotation* active = m_realView->activeAnnotation();
    QColor color;
    qint64 kind = 0;
    if (active) {
        color = active->notationColor();
        kind = active->annoteMode();
    } else if (m_realView->toolMode() == 5) {
        color = m_realView->notationColor();
        kind = m_realView->annotationMode();
    }
    const int tag = senderTagOf(item);
    // The light colours are for notes and highlights only.
    if (tag >= 9 && kind != 104 && kind != 106)
        return answerItem(item, false, false);
    if (tag >= 1 && tag <= 14) {
        if (!color.isValid())
            return answerItem(item, false, false);
        const QColor ofTag = CAnnotationAttributes::colorByTag(tag, kind);
        // An annotation is asked itself whether the colour counts as its own, the same test
        // changeNotationWithColor() uses to skip a needless change. The tool's colour is compared
        // directly.
        const bool ticked = active ? active->useAsNotationColor(ofTag)
                                   : wf::NSColor_ZOdu::isEqualWithColor(ofTag, color);
        return answerItem(item, true, ticked);
    }
    if (tag == 15)
        return answerItem(item, color.isValid(), false);
    return answerItem(item, false, false);
}
