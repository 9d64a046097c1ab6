/*
 * Shows the library's books in a list with a pane beside it that follows the selected row: a quick
 * view in one arrangement, a page of the book's notes in the other. Selection changes, from the
 * user or from code, end in refreshArticlePane, which picks the pane by m_columnLayout. A notes
 * page is built on a worker, queued back to the interface thread, and dropped if m_notesGeneration
 * has moved on meanwhile. It is then put into an in-memory document, which the web view loads
 * through the content scheme. Code that changes the selection itself sets m_blockSelectionHandler,
 * so the signal does not run the handler halfway through.
 */
#include "shelf/ChannelViewController.h"

#include "annotations/NotesStore.h"
#include "app/CDocumentController.h"
#include "app/IRealView.h"
#include "formats/OPEBProtocol.h"
#include "formats/OpenEBookDoc.h"
#include "library/Article.h"
#include "platform/Notify.h"
#include "platform/StoredNames.h"
#include "shelf/CBookQuickView.h"
#include "annotations/ChannelNotesPage.h"
#include "shelf/ShelfCells.h"

#include <QCoreApplication>
#include <QHeaderView>
#include <QSplitter>
#include <QStackedWidget>
#include <QVBoxLayout>
#include <QWebEngineProfile>
#include <QWebEngineSettings>
#include <QtConcurrent/QtConcurrentRun>

#include <mutex>

namespace {

// A divider goes no nearer than this to the list's edge, nor than the
// pane's width to the other.
constexpr int kListMinimumWidth = 300;
// In a split 1000 wide with a handle of 1, the list can be from 300 to 549 wide.
constexpr int kPaneMinimumWidth = 450;

// The notes page as the content scheme serves it: the page and its style
// sheet, from memory.
class NotesPageDoc : public wf::OpenEBookDoc {
public:
    void setPage(const QByteArray& page)
    {
        // The same lock guards the reads below, so a request gets either the old page or the new
        // one whole, even when it is answered on another thread.
        std::lock_guard lock(readLock());
        m_page = page;
    }
    std::optional<QByteArray> getDataFromInternalFile(const QString& path) override
    {
        std::lock_guard lock(readLock());
        // The address set by setNotesPage has a leading slash and the name constants have none, so
        // one slash is dropped before comparing.
        const QString name = path.startsWith(u'/') ? path.mid(1) : path;
        if (name == wf::ChannelNotesPage::kPageName)
            return m_page;
        if (name == wf::ChannelNotesPage::kStyleSheetName) {
            // Built on the first request and then shared by every notes page of the run.
            static const QByteArray css = wf::ChannelNotesPage::styleSheet();
            return css;
        }
        // The base class is not asked, so any name but the two above has no data here.
        return std::nullopt;
    }

private:
    QByteArray m_page;
};

} // namespace

// ---- NotePage / NoteWebView -----------------------------------------------------------------

bool NotePage::acceptNavigationRequest(const QUrl& url, NavigationType type, bool isMainFrame)
{
    // A link of this scheme never loads in the pane. Even a click is handed to the document
    // controller and the navigation itself refused, so the notes stay where they are.
    if (url.scheme() == wf::Scheme::Wfbook.view()) {
        // A page link: the book opens at that page, through the handler of
        // links between books. Only the user's click gets there.
        if (type == NavigationTypeLinkClicked)
            if (CDocumentController* c = CDocumentController::sharedDocumentController())
                c->openDocumentWithContentsOfURL2(url);
        return false;
    }
    Q_UNUSED(isMainFrame);
    // The page itself and its style sheet; nothing from outside.
    return wf::OPEBProtocol::canInitWithRequest(url) || url.scheme() == QLatin1String("about");
}

NoteWebView::NoteWebView(QWidget* parent) : QWebEngineView(parent)
{
    // The document is shared by m_doc and the profile's delegate. It stays the same object for the
    // life of the view; a new page only replaces its content.
    auto doc = std::make_shared<NotesPageDoc>();
    m_doc = doc;
    m_profile = wf::OPEBProtocol::newProfile(wf::MyDocDelegate::retainingHolder(doc, QStringLiteral("utf-8")), this);
    auto* page = new NotePage(m_profile, this);
    QWebEngineSettings* s = page->settings();
    s->setAttribute(QWebEngineSettings::JavascriptEnabled, false);
    s->setAttribute(QWebEngineSettings::LocalContentCanAccessFileUrls, false);
    s->setAttribute(QWebEngineSettings::LocalContentCanAccessRemoteUrls, false);
    setPage(page);
    // This colours the current page, so it has to come after setPage; earlier it would reach the
    // default page that is being replaced.
    setScrollElasticColor(QColor::fromRgbF(0.8f, 0.8f, 0.8f));
    setContextMenuPolicy(Qt::NoContextMenu);
}

// Page and profile are both children of the view. Left to the clean-up of children, the profile
// could go while the page still uses it.
NoteWebView::~NoteWebView()
{
    // The page goes before its profile.
    delete page();
}

void NoteWebView::setScrollElasticColor(const QColor& color)
{
    page()->setBackgroundColor(color);
}

void NoteWebView::setNotesPage(const QString& html)
{
    m_html = html;
    // The cast holds because the constructor puts nothing but a NotesPageDoc in m_doc. The text
    // must be in the document before load below, which reads it back through the scheme.
    static_cast<NotesPageDoc*>(m_doc.get())->setPage(html.toUtf8());
    // Each page has an address of its own, so a new book is never taken
    // for the page shown.
    QUrl url;
    url.setScheme(wf::Scheme::Opeb.view());
    url.setHost(QStringLiteral("localhost"));
    url.setPath(u'/' + wf::ChannelNotesPage::kPageName);
    // The first page loads with n=1, the next with n=2, and so on, also when the same text is set
    // twice. The path stays the same.
    url.setQuery(QStringLiteral("n=%1").arg(++m_loadCount));
    load(url);
}

// ---- ChannelListModel ----------------------------------------------------------------------

ChannelListModel::ChannelListModel(QObject* parent) : ShelfOutlineModel(parent)
{
    // A changed row can alter how others are drawn, since a second book of the same title gives
    // both a second line. The signals only drop the flag; the count is made again when a title is
    // next asked for.
    const auto stale = [this] { m_titleCountsValid = false; };
    connect(this, &QAbstractItemModel::modelReset, this, stale);
    connect(this, &QAbstractItemModel::rowsInserted, this, stale);
    connect(this, &QAbstractItemModel::rowsRemoved, this, stale);
    connect(this, &QAbstractItemModel::rowsMoved, this, stale);
    connect(this, &QAbstractItemModel::layoutChanged, this, stale);
    connect(this, &QAbstractItemModel::dataChanged, this, stale);
}

void ChannelListModel::setShowsTitles(bool titles)
{
    if (m_titles == titles)
        return;
    m_titles = titles;
    refreshAll();
}

QVariant ChannelListModel::data(const QModelIndex& index, int role) const
{
    if (index.column() == TitleColumn && (role == Qt::DisplayRole || role == Qt::ToolTipRole)) {
        const ShelfItemPtr item = itemAt(index.row());
        Article* book = item ? item->article() : nullptr;
        if (!book)
            return ShelfOutlineModel::data(index, role);
        if (!m_titles)
            return book->fileName();
        // One pass counts the titles of the whole list, and each row is then a single lookup.
        // Counting anew for each row would make the cost grow with the square of the list.
        if (!m_titleCountsValid) {
            m_titleCounts.clear();
            for (const ShelfItemPtr& other : items())
                if (Article* a = other ? other->article() : nullptr)
                    ++m_titleCounts[a->title()];
            m_titleCountsValid = true;
        }
        const QString title = book->title();
        // Two books titled "Dune" show "Dune" over "dune.epub" and "Dune" over "dune.pdf". When
        // the file name equals the title, the second line would only repeat the first and is left
        // out.
        if (m_titleCounts.value(title) > 1 && book->fileName() != title)
            return QStringLiteral("%1\n%2").arg(title, book->fileName());
        return title;
    }
    return ShelfOutlineModel::data(index, role);
}

// ---- ChannelViewController ------------------------------------------------------------------

ChannelViewController::ChannelViewController(QWidget* parent, QObject* owner) : ShelfItemsViewer(owner)
{
    m_container = new QWidget(parent);
    m_container->setObjectName(QStringLiteral("ShelfChannelView"));
    auto* layout = new QVBoxLayout(m_container);
    layout->setContentsMargins(0, 0, 0, 0);
    m_split = new QSplitter(Qt::Horizontal, m_container);
    m_split->setChildrenCollapsible(false);
    m_split->setHandleWidth(1);
    layout->addWidget(m_split);

    m_list = new ShelfOutlineView(m_split);
    m_list->setObjectName(QStringLiteral("ArticleListView"));
    m_model = new ChannelListModel(this);
    m_list->setModel(m_model);
    setItemsView(m_model, m_list);
    auto* titleCell = new ImageAndTextCell(m_list);
    titleCell->setIconIndentation(5.0);
    m_list->setItemDelegateForColumn(ShelfOutlineModel::TitleColumn, titleCell);
    m_list->setSelectionMode(QAbstractItemView::SingleSelection);
    // A repeated title's row has two lines.
    m_list->setUniformRowHeights(false);
    m_list->header()->setSortIndicatorShown(false);
    m_list->header()->setSectionsClickable(false);
    for (int c = 1; c < ShelfOutlineModel::ColumnCount; ++c)
        m_list->setColumnHidden(c, true);
    m_list->setMinimumWidth(kListMinimumWidth);
    m_split->addWidget(m_list);

    m_pane = new QStackedWidget(m_split);
    m_pane->setMinimumWidth(kPaneMinimumWidth);
    m_quickView = new CBookQuickView(m_pane);
    m_pane->addWidget(m_quickView);
    m_textView = new NoteWebView(m_pane);
    m_pane->addWidget(m_textView);
    m_split->addWidget(m_pane);
    // With stretch 0 for the list and 1 for the pane, a wider window gives the extra room to the
    // pane.
    m_split->setStretchFactor(0, 0);
    m_split->setStretchFactor(1, 1);
    m_split->setSizes({kListMinimumWidth + 60, 700});

    // Setting a model gives the view a new selection model, so this connection has to follow
    // setModel.
    connect(m_list->selectionModel(), &QItemSelectionModel::selectionChanged, this,
            &ChannelViewController::handleSelectionChange);
    // Notes saved by an open book: its page is built again when shown.
    wf::Notify::observe(this, kCBookDidChangeAnnotationNotification, nullptr, [this](const wf::Notification& n) {
        // The details arrangement has no notes page to renew, and switching to the notes
        // arrangement builds one anyway.
        if (m_columnLayout != 1)
            return;
        auto* book = qobject_cast<Article*>(n.userInfo.value(QStringLiteral("article")).value<QObject*>());
        const ShelfItemPtr item = selectedArticle();
        if (book && item && item->article() == book)
            refreshNotePane();
    });
}

ChannelViewController::~ChannelViewController()
{
    ++m_notesGeneration;
    // The observer holds a bare pointer to this controller, so it must be gone before the
    // controller is.
    wf::Notify::removeObserver(this);
}

QWidget* ChannelViewController::mainView()
{
    if (delegate())
        m_list->setViewerDelegate(delegate());
    return m_container;
}

void ChannelViewController::setColumnLayout(int layout)
{
    // Anything but 1 counts as the details arrangement: 2 and -1 both become 0.
    const int l = layout == 1 ? 1 : 0;
    const bool changed = l != m_columnLayout;
    m_columnLayout = l;
    m_model->setShowsTitles(l == 1);
    m_pane->setCurrentWidget(l == 1 ? static_cast<QWidget*>(m_textView) : static_cast<QWidget*>(m_quickView));
    if (changed) {
        // The pane of the other arrangement lets its book go.
        if (l == 1)
            m_quickView->setBookInfo(nullptr, nullptr);
        else
            m_textView->setNotesPage(wf::ChannelNotesPage::pageHTML(QString()));
        refreshArticlePane();
    }
}

void ChannelViewController::setContent(const ShelfItemList& items)
{
    // Replacing the items can change the selection while m_currentSelectedRow still belongs to the
    // old list, so the handler is held off until both agree.
    m_blockSelectionHandler = true;
    m_model->setItems(items);
    m_currentSelectedRow = -1;
    m_blockSelectionHandler = false;
    setContDirty(false);
    makeRowSelected(0, false);
}

void ChannelViewController::makeRowSelected(int row, bool visible)
{
    const int count = m_model->rowCount();
    if (count == 0) {
        m_currentSelectedRow = -1;
        m_blockSelectionHandler = true;
        m_list->selectionModel()->clearSelection();
        m_blockSelectionHandler = false;
        refreshArticlePane();
        return;
    }
    // A row outside the list goes to the nearest end: in a list of 5, row 12 becomes 4 and row -3
    // becomes 0.
    row = std::clamp(row, 0, count - 1);
    const QModelIndex index = m_model->index(row, 0);
    if (m_list->selectionModel()->isRowSelected(row, {}) && m_currentSelectedRow == row) {
        refreshArticlePane();
    } else {
        // The selection signal comes during setCurrentIndex, before m_currentSelectedRow is
        // updated. Without the block the handler would also tell the delegate of a change it did
        // not ask about.
        m_blockSelectionHandler = true;
        m_list->selectionModel()->setCurrentIndex(index, QItemSelectionModel::ClearAndSelect
                                                              | QItemSelectionModel::Rows);
        m_blockSelectionHandler = false;
        m_currentSelectedRow = row;
        refreshArticlePane();
    }
    if (visible)
        m_list->scrollTo(index, QAbstractItemView::PositionAtCenter);
}

void ChannelViewController::setSelectionIndexes(const QList<int>& rows)
{
    if (m_model->rowCount() == 0 || rows.isEmpty())
        return;
    // The list takes a single selection, so only the first of the rows counts.
    makeRowSelected(rows.first(), true);
}

void ChannelViewController::handleSelectionChange()
{
    if (m_blockSelectionHandler)
        return;
    const QModelIndexList rows = m_list->selectionModel()->selectedRows();
    if (rows.isEmpty()) {
        // The list never stands without a selection while it has rows.
        if (m_currentSelectedRow >= 0 && m_currentSelectedRow < m_model->rowCount()) {
            // Deselecting row 4 selects row 4 again. That runs with the handler blocked, so it
            // neither recurses nor tells the delegate.
            makeRowSelected(int(m_currentSelectedRow), false);
            return;
        }
        m_currentSelectedRow = -1;
    } else {
        m_currentSelectedRow = rows.first().row();
    }
    refreshArticlePane();
    if (delegate())
        delegate()->selectionChanged();
}

ShelfItemPtr ChannelViewController::selectedArticle() const
{
    if (m_currentSelectedRow < 0)
        return nullptr;
    return m_model->itemAt(int(m_currentSelectedRow));
}

void ChannelViewController::handleMetaChanged(const ShelfItem* item)
{
    const ShelfItemPtr selected = selectedArticle();
    // Items are compared by address, so only a change to the very item of the selected row renews
    // the pane. The base class is told in either case.
    if (item && selected && selected.get() == item)
        refreshArticlePane();
    ShelfItemsViewer::handleMetaChanged(item);
}

void ChannelViewController::refreshArticlePane()
{
    if (m_columnLayout == 1) {
        refreshNotePane();
        return;
    }
    const ShelfItemPtr item = selectedArticle();
    m_quickView->setBookInfo(item ? item->article() : nullptr, item.get());
}

void ChannelViewController::refreshNotePane()
{
    // Raised before anything else, so that an empty selection also outdates a running build. If
    // book A starts as 5 and book B as 6, A's page is dropped even when it arrives after B's.
    const quint64 generation = ++m_notesGeneration;
    const ShelfItemPtr item = selectedArticle();
    Article* book = item ? item->article() : nullptr;
    // Without a fingerprint there is no notes file to look up. The empty page is set at once and
    // the signal still sent, so listeners hear of it on both paths.
    if (!book || book->fingerprint().isEmpty()) {
        m_building = false;
        m_textView->setNotesPage(wf::ChannelNotesPage::pageHTML(QString()));
        emit notesPaneRefreshed();
        return;
    }
    const bool isPDF = book->type() == QLatin1String("pdf");
    const QString path = wf::noteFilePath(book->fingerprint(), isPDF);
    // The worker gets copies of the path, the kind and the id, never the Article, which may be
    // gone before the build ends.
    const qint64 bookId = book->itemId();
    m_building = true;
    QPointer<ChannelViewController> self(this);
    (void)QtConcurrent::run([self, path, isPDF, bookId, generation] {
        const QString page = wf::ChannelNotesPage::buildBookNotesPage(path, isPDF, bookId);
        // Queued to the application object, because the controller may be deleted while the worker
        // runs. The pointer is looked at only back on the interface thread.
        QMetaObject::invokeMethod(
            QCoreApplication::instance(),
            [self, page, generation] {
                if (!self || generation != self->m_notesGeneration)
                    return;
                // An outdated result has returned above, so the flag stays set until the newest
                // build is in.
                self->m_building = false;
                self->m_textView->setNotesPage(page);
                emit self->notesPaneRefreshed();
            },
            Qt::QueuedConnection);
    });
}
