#include "app/WrenfieldDocSearch.h"

#include "app/CDocumentController.h"
#include "app/IDocContentsViewController.h"
#include "app/IRealView.h"
#include "app/ReadingFocus.h"
#include "app/ITabWindowController.h"
#include "formats/DocOutline.h"
#include "foundation/OutlineViews.h"
#include "platform/Notify.h"
#include "platform/StoredNames.h"

#include <QAction>
#include <QGuiApplication>
#include <QItemSelectionModel>
#include <QLineEdit>
#include <QMenu>
#include <QTreeView>
#include <QUrl>

#include <vector>

namespace {

const QString kFingerprintRequest = QStringLiteral("_wf_fp");
const QString kPageChanged = QStringLiteral("PDFViewPageChangedNotification");
// The tab group of the sidebar that lists the results, and the contents.
constexpr int kResultsGroup = 2;
constexpr int kContentsGroup = 0;
// findString options: case-insensitive, and backwards.
constexpr int kFindForward = 1;
constexpr int kFindBackward = 5;
double g_typingDelayScale = 1.0;

qint64 orNone(qint64 page)
{
    return page == SearchAction::kNotFound ? -1 : page;
}

bool isStop(const QString& text, qsizetype i)
{
    switch (text.at(i).unicode()) {
    case '.':
        // A full stop ends a sentence before a space (or at the end), not
        // inside "3.5" or "e.g".
        return i + 1 >= text.size() || text.at(i + 1) == QLatin1Char(' ');
    case ';':
    case '!':
    case '?':
    case ':':
    case '"':
    case '\n':
    case '\r':
    case '\t':
        return true;
    default:
        return false;
    }
}

bool isBreak(QChar c)
{
    return c == QLatin1Char(' ') || c == QLatin1Char(',');
}

} // namespace

WrenfieldDocSearch::WrenfieldDocSearch(IBookSearchHost* host, QObject* parent) : QObject(parent), m_doc(host)
{
    wf::Notify::observe(this, kPageChanged, nullptr, [this](const wf::Notification& n) {
        IRealView* v = view();
        if (v && n.sender == v->viewWidget())
            handlePageChanged();
    });
}

WrenfieldDocSearch::~WrenfieldDocSearch()
{
    releaseResults();
}

// ---- what the search reaches --------------------------------------------------------------

wf::IRealDocument* WrenfieldDocSearch::reader() const
{
    return m_doc ? m_doc->searchReader() : nullptr;
}

IRealView* WrenfieldDocSearch::view() const
{
    return m_doc ? m_doc->readingView() : nullptr;
}

IDocContentsViewController* WrenfieldDocSearch::controller() const
{
    return m_doc ? m_doc->contentController() : nullptr;
}

QTreeView* WrenfieldDocSearch::resultsView() const
{
    IDocContentsViewController* c = controller();
    return c ? qobject_cast<QTreeView*>(c->searchView()) : nullptr;
}

bool WrenfieldDocSearch::searchesDisabled() const
{
    // A CHM book without pages (contents without entries) has no find and
    // no search; one too small for annotations is still searched.
    wf::IRealDocument* r = reader();
    return r && r->docType() == QLatin1String("chm") && !r->supportsSearch();
}

// ---- the search field ----------------------------------------------------------------------

int WrenfieldDocSearch::typingDelayMs(const QString& text)
{
    switch (text.size()) {
    case 1:
        return 3400;
    case 2:
        return 2200;
    case 3:
        return 1600;
    default:
        return 1300;
    }
}

void WrenfieldDocSearch::setTypingDelayScaleForTesting(double scale)
{
    g_typingDelayScale = scale;
}

void WrenfieldDocSearch::searchInDoc(QLineEdit* searchField)
{
    if (searchesDisabled() || !searchField)
        return;
    finishSearch();
    const QString text = searchField->text();
    if (text == kFingerprintRequest) {
        searchField->setText(m_doc->bookFingerprint());
        return;
    }
    ITabWindowController* window = m_doc->tabWindow();
    searchForString(text, window ? window->getSearchType() : kSearchFromLibrary);
}

void WrenfieldDocSearch::searchForString(const QString& text, int searchType)
{
    _destroySearchTimer();
    if (text.isEmpty()) {
        _doSearchInDoc(text, searchType);
        return;
    }
    auto* timer = new QTimer(this);
    timer->setSingleShot(true);
    _searchTimer = timer;
    connect(timer, &QTimer::timeout, this, [this, timer, text, searchType] {
        // Stopped meanwhile (another key, the tab closing): nothing.
        if (_searchTimer != timer)
            return;
        _searchTimer = nullptr;
        timer->deleteLater();
        _doSearchInDoc(text, searchType);
    });
    timer->start(int(typingDelayMs(text) * g_typingDelayScale));
}

void WrenfieldDocSearch::_destroySearchTimer()
{
    if (QTimer* timer = std::exchange(_searchTimer, nullptr)) {
        timer->stop();
        timer->deleteLater();
    }
}

void WrenfieldDocSearch::_doSearchInDoc(const QString& text, int searchType)
{
    if (m_closing)
        return;
    m_doc->setSearchText(text);
    if (searchType == kFindInPlace) {
        findAtPlace(text);
        return;
    }
    // The index holds compatibility forms folded: the query is decomposed
    // the same way.
    const QString decomposed = text.normalized(QString::NormalizationForm_KD);
    wf::IRealDocument* r = reader();
    if (r && r->isFinding() && _searchAction && !r->shouldCancelFindString(decomposed)) {
        // Still indexing: the waiting search takes the new text.
        _searchAction->setSearchString(decomposed);
        return;
    }
    releaseResults();
    // A search that waited for the book gives way to this one.
    const bool waitedForBook = std::exchange(m_searchWaitsForBook, false);
    IDocContentsViewController* c = controller();
    // A reader without search (a comic book) lists nothing.
    if (!r || !r->supportsSearch() || decomposed.isEmpty()) {
        _searchAction.reset();
        if (waitedForBook)
            setInSearch(false);
        if (c)
            c->hideFindBar();
        return;
    }
    if (c)
        c->showFindBar();
    m_searchSource = std::make_unique<wf::COutline>(tr("Search results"));
    m_searchSource->getRootOutline()->setPageIndex(0);
    m_searchSource->setDelegate(this);
    attachResults();
    if (c)
        c->selectTabViewGroupItem(kResultsGroup);
    _searchAction = std::make_unique<SearchAction>(decomposed);
    if (!m_doc->bookIsSearchable()) {
        // The reader has no index to search yet (the book still loads, or
        // its pages are counted): the search runs once the book can be
        // searched, and shows it waits meanwhile. A later search or an
        // emptied field takes its place.
        m_searchWaitsForBook = true;
        m_waitingForIndex = true;
        setInSearch(true);
        return;
    }
    if (waitedForBook)
        setInSearch(false);
    beginReaderSearch();
}

bool WrenfieldDocSearch::beginReaderSearch()
{
    wf::IRealDocument* r = reader();
    if (!r || !_searchAction)
        return false;
    SearchAction* started = _searchAction.get();
    QTimer::singleShot(kLongSearchMs, this, [this, started] {
        if (_searchAction.get() == started && reader() && reader()->isFinding())
            setInSearch(true);
    });
    return r->beginFindString(started->searchString(), kSearchOptions);
}

void WrenfieldDocSearch::bookBecameSearchable()
{
    if (!std::exchange(m_searchWaitsForBook, false) || !_searchAction || m_closing)
        return;
    wf::IRealDocument* r = reader();
    // The reader could not start after all: no search goes on.
    if (!r || !r->supportsSearch() || !beginReaderSearch())
        setInSearch(false);
}

void WrenfieldDocSearch::findAtPlace(const QString& text)
{
    if (text.isEmpty())
        return;
    if (!_findAction)
        _findAction = std::make_unique<FindAction>();
    _findAction->setSearchString(text);
    findNextAction(_findAction->searchString());
}

void WrenfieldDocSearch::finishSearch()
{
    if (searchesDisabled())
        return;
    if (IDocContentsViewController* c = controller()) {
        c->hideFindBar();
        if (c->selectedSideGroup() == kResultsGroup)
            c->selectTabViewGroupItem(kContentsGroup);
    }
    if (wf::IRealDocument* r = reader(); r && r->isFinding())
        r->shouldCancelFindString(QString());
    _findAction.reset();
    m_searchWaitsForBook = false;
    if (_searchAction) {
        _searchAction.reset();
        releaseResults();
    }
    if (IRealView* v = view()) {
        v->setHighlightedSelections({});
        v->setCurrentSelection(nullptr);
    }
    setInSearch(false);
}

void WrenfieldDocSearch::releaseResults()
{
    if (m_resultsView) {
        if (m_resultsView->model() == m_resultsModel)
            m_resultsView->setModel(nullptr);
        disconnect(m_resultsView, nullptr, this, nullptr);
    }
    delete m_resultsModel.data();
    m_resultsView = nullptr;
    m_contexts.clear();
    m_searchSource.reset();
    if (m_closing)
        return;
    if (IRealView* v = view()) {
        v->setHighlightedSelections({});
        v->setCurrentSelection(nullptr);
    }
}

void WrenfieldDocSearch::prepareForClosing()
{
    _destroySearchTimer();
    m_closing = true;
}

void WrenfieldDocSearch::attachResults()
{
    QTreeView* list = resultsView();
    if (!list || !m_searchSource)
        return;
    m_resultsView = list;
    m_resultsModel = new wf::COutlineItemModel(m_searchSource.get(), {QStringLiteral("title")},
                                               wf::COutline::ListKind::Search, this);
    // Every hit shows the text around its words, also in a CHM book shown
    // topic by topic (the text is its topic's).
    list->setProperty("resultRowHeight", kResultRowHeight);
    list->setModel(m_resultsModel);
    connect(list->selectionModel(), &QItemSelectionModel::selectionChanged, this,
            [this] { resultSelectionChanged(); });
    // A hit chosen with the pointer or Return: the page shows it and takes
    // the keys. Return leads to the hit again (it may be the one selected),
    // a click has led there by selecting it; hits stepped through with the
    // arrow keys leave the keys in the list.
    disconnect(list, &QAbstractItemView::clicked, this, nullptr);
    disconnect(list, &QAbstractItemView::activated, this, nullptr);
    connect(list, &QAbstractItemView::clicked, this, [this] { resultChosen(false); });
    connect(list, &QAbstractItemView::activated, this, [this] {
        if (QGuiApplication::mouseButtons() == Qt::NoButton)
            resultChosen(true);
    });
}

void WrenfieldDocSearch::resultChosen(bool goAgain)
{
    if (!m_resultsView || !m_searchSource)
        return;
    wf::DocOutline* node = wf::COutlineItemModel::nodeOf(wf::NSOutlineView_ZOdu::selectedItem(m_resultsView));
    if (!node || m_searchSource->isTopOutline(node))
        return;
    if (goAgain)
        resultSelectionChanged();
    ReadingFocus::focusReadingView(view());
}

void WrenfieldDocSearch::setInSearch(bool on)
{
    _inSearch = on;
    if (!on)
        m_waitingForIndex = false;
    if (IDocContentsViewController* c = controller())
        c->setSearchInProgress(on, m_waitingForIndex ? tr("Indexing the book…") : QString());
}

// ---- hits ------------------------------------------------------------------------------------

void WrenfieldDocSearch::documentWaitsForIndex()
{
    if (!_searchAction)
        return;
    // Indexing takes a while: say so at once.
    m_waitingForIndex = true;
    setInSearch(true);
}

void WrenfieldDocSearch::documentStartFind()
{
    if (!_searchAction)
        return;
    if (m_waitingForIndex) {
        m_waitingForIndex = false;
        setInSearch(_inSearch);
    }
    reloadResults();
}

void WrenfieldDocSearch::didMatchString(const std::shared_ptr<wf::CDocSelection>& selection)
{
    if (!_searchAction || !m_searchSource)
        return;
    appendMatchSelection(selection);
    const QDateTime now = QDateTime::currentDateTime();
    const bool first = m_searchSource->rootChildrenCount() == 1;
    if (first || _searchAction->searchTime().msecsTo(now) > kResortIntervalMs) {
        sortResults();
        if (first)
            _searchAction->started = true;
        reloadResults();
        _searchAction->setSearchTime(now);
    }
}

void WrenfieldDocSearch::documentEndFind()
{
    if (!_searchAction)
        return;
    sortResults();
    reloadResults();
    setInSearch(false);
    // The first hit is shown, unless the reader has gone to one of the list
    // while the search ran on: the end of the search never takes them away.
    if (_searchAction->hasHitPages() && !_searchAction->hitChosen)
        findNextAction(m_doc->searchText(), _searchAction->firstHitPage());
}

void WrenfieldDocSearch::appendMatchSelection(const std::shared_ptr<wf::CDocSelection>& selection)
{
    // A hit the reader could not place has no page to show.
    if (!selection || !m_searchSource)
        return;
    QString title = tr("Page") + QLatin1Char(' ') + getPageLabelAtIndex(selection->pageIdx());
    wf::DocOutline* entry = reader() ? reader()->outlineItemForSelection(selection.get()) : nullptr;
    if (entry) {
        title = title + QStringLiteral(" - ") + entry->labelClean();
        if (selection->pageIdx() == -1)
            selection->setPageIdx(entry->pageIndex());
    }
    if (selection->pageIdx() >= 0)
        _searchAction->addHitPage(selection->pageIdx());
    auto item = wf::ScoredDocOutline::initWithName(title, QString(), selection, selection->score());
    m_searchSource->getRootOutline()->appendChild(item);
}

void WrenfieldDocSearch::sortResults()
{
    if (!m_searchSource || !m_searchSource->getRootOutline())
        return;
    const bool byPage = _searchSortKey == kSortByPage;
    m_searchSource->beginTreeChange();
    m_searchSource->getRootOutline()->sortWithComparator(
        [byPage](const wf::DocOutline& a, const wf::DocOutline& b) {
            if (byPage)
                return a.pageIndex() < b.pageIndex();
            const auto* sa = dynamic_cast<const wf::ScoredDocOutline*>(&a);
            const auto* sb = dynamic_cast<const wf::ScoredDocOutline*>(&b);
            return (sa ? sa->relScore() : 0.0f) > (sb ? sb->relScore() : 0.0f);
        });
    m_searchSource->endTreeChange();
}

void WrenfieldDocSearch::reloadResults()
{
    if (!m_searchSource)
        return;
    // The model shows the hits appended since the last time.
    m_searchSource->beginTreeChange();
    m_searchSource->endTreeChange();
    if (m_resultsView && m_resultsModel && _searchAction && _searchAction->started)
        m_resultsView->expand(m_resultsModel->index(0, 0));
    // A hit the reader went to stays chosen in the list (the arrow keys go
    // on from it), though the list was made again.
    if (_searchAction && _searchAction->hitChosen)
        showRowOfPageShown();
}

void WrenfieldDocSearch::showRowOfPageShown()
{
    if (!m_resultsView || !m_resultsModel)
        return;
    IRealView* v = view();
    const QModelIndex row = v ? firstResultRowOfPage(qint64(v->currentPageIndex())) : QModelIndex();
    const bool wasChanging = _locationChanged;
    _locationChanged = true;
    if (row.isValid()) {
        wf::NSOutlineView_ZOdu::selectItem(m_resultsView, row, false);
        wf::NSOutlineView_ZOdu::scrollItemToTop(m_resultsView, row);
    } else {
        m_resultsView->clearSelection();
        m_resultsView->scrollToTop();
    }
    _locationChanged = wasChanging;
}

void WrenfieldDocSearch::setSearchSortType(QObject* sender)
{
    if (!sender)
        return;
    const auto* action = qobject_cast<QAction*>(sender);
    const int tag = action ? action->data().toInt() : sender->property("tag").toInt();
    setSearchSortKey(tag == 0 ? kSortByPage : kSortByRelevance);
}

void WrenfieldDocSearch::setSearchSortKey(const QString& key)
{
    _searchSortKey = key;
    if (!m_searchSource)
        return;
    sortResults();
    reloadResults();
    // A new order of the list is no move of the reader: the list shows the
    // row of the page being read, if any, and the page stays.
    if (m_resultsView && m_resultsModel) {
        m_resultsView->expand(m_resultsModel->index(0, 0));
        showRowOfPageShown();
    }
}

// ---- stepping through hits --------------------------------------------------------------------

void WrenfieldDocSearch::findNextAction(const QString& text)
{
    findNextAction(text, -1);
}

void WrenfieldDocSearch::findPreviousAction(const QString& text)
{
    findPreviousAction(text, -1);
}

void WrenfieldDocSearch::findNextAction(const QString& text, qint64 page)
{
    findStep(text, page, true);
}

void WrenfieldDocSearch::findPreviousAction(const QString& text, qint64 page)
{
    findStep(text, page, false);
}

void WrenfieldDocSearch::findStep(const QString& text, qint64 page, bool forward)
{
    if (searchesDisabled() || (!_searchAction && !_findAction))
        return;
    IRealView* v = view();
    if (!v)
        return;
    if (m_doc->isPdfBook()) {
        findInPdf(text, page, forward);
        return;
    }
    const QStringList words = _searchAction ? _searchAction->searchWords() : _findAction->searchWords();
    const qint64 from = page < 0 ? qint64(v->currentPageIndex()) : page;
    qint64 hitPage = -1;
    if (_searchAction
        && (_searchAction->searchString() == text
            || _searchAction->searchString() == text.normalized(QString::NormalizationForm_KD)))
        hitPage = orNone(forward ? _searchAction->nextHitPage(from) : _searchAction->previousHitPage(from));
    QPointer<WrenfieldDocSearch> self(this);
    auto shown = [self](qint64 shownPage) {
        if (self && self->_searchAction)
            self->_updateSearchSelectedOutlineToPage(shownPage);
    };
    const QString joined = words.join(QStringLiteral("^^"));
    if (forward)
        v->selectNext(hitPage, text, joined, from, shown);
    else
        v->selectPrevious(hitPage, text, joined, from, shown);
}

void WrenfieldDocSearch::findInPdf(const QString& text, qint64 page, bool forward)
{
    IRealView* v = view();
    wf::IRealDocument* r = reader();
    if (!v || !r)
        return;
    const QStringList words = _searchAction ? _searchAction->searchWords() : _findAction->searchWords();
    std::shared_ptr<wf::ZOduSelection> start;
    if (!forward) {
        start = v->currentSelection();
        // Nothing found yet: back from the end of the page shown, as a find
        // forward starts at its beginning.
        if (_findAction && !start)
            start = v->getLastmostAnchorSelection(qint64(v->currentPageIndex()));
        if (_searchAction && start && v->isFirstSelection(*start, words)) {
            const qint64 hit = orNone(_searchAction->previousHitPage(start->pageIdx()));
            if (hit >= 0)
                start = v->getLastmostAnchorSelection(hit);
        }
    } else if (_findAction && !v->currentSelection()) {
        start = v->getFirstmostAnchorSelection(qint64(v->currentPageIndex()));
    } else if (page < 0) {
        start = v->currentSelection();
        if (_searchAction && start && v->isLastSelection(*start, words)) {
            const qint64 hit = orNone(_searchAction->nextHitPage(start->pageIdx()));
            if (hit >= 0)
                start = v->getFirstmostAnchorSelection(hit);
        }
    } else {
        start = v->getFirstmostAnchorSelection(page);
    }
    // The user typed on, or took a character back: the find grows from
    // where it started, not from its last match.
    if (forward && _findAction) {
        const QString& last = _findAction->lastSearchString();
        if (!last.isEmpty() && last.size() != text.size()
            && (text.startsWith(last, Qt::CaseInsensitive) || last.startsWith(text, Qt::CaseInsensitive)))
            start = _findAction->lastSelection();
    }
    const auto findFrom = [&](const std::shared_ptr<wf::ZOduSelection>& from) {
        std::shared_ptr<wf::ZOduSelection> best;
        for (const QString& word : words) {
            auto found = r->findString(word, from, forward ? kFindForward : kFindBackward);
            if (!found)
                continue;
            if (!best || (forward ? v->isBeforeSelection(*found, *best) : v->isBeforeSelection(*best, *found)))
                best = found;
        }
        return best;
    };
    std::shared_ptr<wf::ZOduSelection> best = findFrom(start);
    if (!best && start) {
        // Past the last match (before the first): round the book, from its
        // start (end).
        start = nullptr;
        best = findFrom(start);
    }
    qint64 shown = -1;
    if (best) {
        if (_findAction) {
            _findAction->setLastSelection(start);
            if (!words.isEmpty())
                _findAction->setLastSearchString(words.last());
        }
        if (_searchAction)
            v->gotoSelectionPage(best, words);
        else
            v->showSelectionAtPlace(best, words);
        shown = best->pageIdx();
    }
    if (_searchAction)
        _updateSearchSelectedOutlineToPage(shown);
}

// ---- the results list and the page ----------------------------------------------------------------

void WrenfieldDocSearch::_updateSearchSelectedOutlineToPage(qint64 page)
{
    if (_tocChanged || !m_searchSource || !m_resultsView || !m_resultsModel)
        return;
    _locationChanged = true;
    if (page < 0) {
        if (IRealView* v = view())
            page = qint64(v->currentPageIndex());
    }
    const QModelIndex row = firstResultRowOfPage(page);
    if (row.isValid())
        wf::NSOutlineView_ZOdu::selectItem(m_resultsView, row, true);
    _locationChanged = false;
}

QModelIndex WrenfieldDocSearch::firstResultRowOfPage(qint64 page) const
{
    // The first row of the page, whatever the order of the list.
    wf::DocOutline* root = m_searchSource && m_resultsModel ? m_searchSource->getRootOutline().get() : nullptr;
    for (qsizetype i = 0; root && i < root->numberOfChildren(); ++i) {
        const wf::DocOutline* hit = root->childAtIndex(i);
        if (hit->pageIndex() == page)
            return m_resultsModel->indexOfNode(hit);
    }
    return {};
}

void WrenfieldDocSearch::resultSelectionChanged()
{
    if (_locationChanged || !m_resultsView || !m_searchSource)
        return;
    wf::DocOutline* node = wf::COutlineItemModel::nodeOf(wf::NSOutlineView_ZOdu::selectedItem(m_resultsView));
    IRealView* v = view();
    if (!node || !v || m_searchSource->isTopOutline(node))
        return;
    // The page follows the list, and the page's notices do not move the list back.
    _tocChanged = true;
    if (_searchAction)
        _searchAction->hitChosen = true;
    if (node->destination())
        v->goToDestination(*node->destination());
    else if (node->pageIndex() >= 0)
        v->goToPageByIndex(node->pageIndex());
    if (m_doc->isPdfBook())
        _tocChanged = false;
    else
        QTimer::singleShot(100, this, [this] { _tocChanged = false; });
}

void WrenfieldDocSearch::handlePageChanged()
{
    if (_tocChanged || !m_searchSource || !m_resultsView || !m_resultsModel)
        return;
    IRealView* v = view();
    if (!v)
        return;
    const QModelIndex row = firstResultRowOfPage(qint64(v->currentPageIndex()));
    if (row.isValid())
        wf::NSOutlineView_ZOdu::scrollItemToTop(m_resultsView, row);
}

QString WrenfieldDocSearch::getPageLabelAtIndex(qint64 index) const
{
    return m_doc ? m_doc->pageLabelAtIndex(index) : QString::number(index + 1);
}

QString WrenfieldDocSearch::getContextStringFromSelection(const wf::CDocSelection& selection) const
{
    if (const auto known = m_contexts.constFind(&selection); known != m_contexts.cend())
        return *known;
    IRealView* v = view();
    if (!v)
        return {};
    const QString context =
        contextAroundWords(v->getContextStringFromWords(selection.pageIdx(), selection.words()), selection.words());
    // An empty one may only mean the page's text is not there yet.
    if (!context.isEmpty())
        m_contexts.insert(&selection, context);
    return context;
}

QString WrenfieldDocSearch::contextAroundWords(const QString& text, const QStringList& words)
{
    if (text.isEmpty())
        return {};
    if (words.isEmpty())
        return text;
    qsizetype first = -1;
    qsizetype last = -1;
    for (const QString& word : words) {
        if (word.isEmpty())
            continue;
        const qsizetype at = text.indexOf(word, 0, Qt::CaseInsensitive);
        if (at >= 0 && (first < 0 || at < first))
            first = at;
        const qsizetype lastAt = text.lastIndexOf(word, -1, Qt::CaseInsensitive);
        if (lastAt >= 0)
            last = std::max(last, lastAt + word.size());
    }
    if (first < 0)
        return text;

    // A quotation mark opens a quotation when an even number of them stand
    // before it. One that opens a quotation round the words (before them) or
    // closes it (after them) is part of what they say, not where it ends:
    // a quoted word keeps its sentence, not just its closing mark.
    std::vector<qsizetype> quotesBefore(size_t(text.size()) + 1, 0);
    for (qsizetype i = 0; i < text.size(); ++i)
        quotesBefore[size_t(i) + 1] = quotesBefore[size_t(i)] + (text.at(i) == QLatin1Char('"') ? 1 : 0);
    const auto opensQuotation = [&](qsizetype i) { return quotesBefore[size_t(i)] % 2 == 0; };
    const auto stopsAfter = [&](qsizetype i) {
        return isStop(text, i) && !(text.at(i) == QLatin1Char('"') && !opensQuotation(i));
    };
    const auto stopsBefore = [&](qsizetype i) {
        return isStop(text, i) && !(text.at(i) == QLatin1Char('"') && opensQuotation(i));
    };

    // The end: after the first stop from the last word, else before the
    // partial last word.
    qsizetype end = text.size();
    if (last < text.size()) {
        qsizetype lastBreak = -1;
        bool stopped = false;
        for (qsizetype i = last; i < text.size(); ++i) {
            if (stopsAfter(i)) {
                end = i + 1;
                stopped = true;
                break;
            }
            if (isBreak(text.at(i)))
                lastBreak = i;
        }
        if (!stopped && lastBreak >= 0)
            end = lastBreak + 1;
    }
    // The start: after the first stop before the first word, else after
    // the partial first word; one space after it goes too.
    qsizetype start = 0;
    bool stopped = false;
    for (qsizetype i = first - 1; i >= 0; --i) {
        if (stopsBefore(i)) {
            start = i + 1;
            stopped = true;
            break;
        }
    }
    if (!stopped) {
        for (qsizetype i = 0; i < first; ++i) {
            if (isBreak(text.at(i))) {
                start = i + 1;
                break;
            }
        }
    }
    if (start > 0 && start < text.size() && text.at(start) == QLatin1Char(' '))
        ++start;
    if (start >= end)
        return text;
    return text.mid(start, end - start);
}

// ---- handed over -------------------------------------------------------------------------------

void WrenfieldDocSearch::searchForWords(const QString& text)
{
    _stringToSearch = text;
    if (text.isEmpty())
        return;
    wf::IRealDocument* r = reader();
    if (m_doc->isPdfBook() || (r && r->pageCount() > 0))
        _searchFromShelf();
}

void WrenfieldDocSearch::_searchFromShelf()
{
    if (_stringToSearch.isEmpty())
        return;
    const QString words = std::exchange(_stringToSearch, QString());
    searchForString(words, kSearchFromLibrary);
    if (ITabWindowController* window = m_doc->tabWindow())
        window->setSearchContent(words);
}

void WrenfieldDocSearch::bookPagesReady()
{
    _searchFromShelf();
}

QUrl WrenfieldDocSearch::librarySearchURL(const QString& text)
{
    const QByteArray escaped = QUrl::toPercentEncoding(text.normalized(QString::NormalizationForm_KD));
    return QUrl(wf::Scheme::Search.name() + QStringLiteral("://localhost/") + QString::fromLatin1(escaped)
                    + QStringLiteral("?t=content"),
                QUrl::StrictMode);
}

void WrenfieldDocSearch::searchInLibrary(const QString& text)
{
    if (text.isEmpty())
        return;
    if (CDocumentController* documents = CDocumentController::sharedDocumentController())
        documents->openDocumentWithContentsOfURL2(librarySearchURL(text));
}

void WrenfieldDocSearch::rebuildSearch()
{
    m_doc->setBookPreference(QStringLiteral("no"), wf::BookPreference::Indexing);
    m_doc->closeBookTab();
}

QMenu* WrenfieldDocSearch::contextMenuForSearch(bool withItems, QWidget* parent)
{
    if (withItems)
        return nullptr;
    auto* menu = new QMenu(QStringLiteral("search context menu"), parent);
    QPointer<WrenfieldDocSearch> self(this);
    menu->addAction(tr("Rebuild Search Index of this Book"), this, [self] {
        if (self)
            self->rebuildSearch();
    });
    return menu;
}
