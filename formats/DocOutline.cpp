/*
 * Keeps a tree whose parents own their children through shared pointers while each child holds
 * only a raw pointer back, so every operation that unlinks a node has to clear that pointer too.
 * Nodes are made by the factories, linked through insertChild, and found again by page, by
 * annotation or by a pre-order walk built on sibling lookup. Pointers handed out by the searches
 * do not keep a node alive. The two page searches at the end differ in what they need: the first
 * is a binary search over children sorted by page, the second scans each level and accepts them in
 * any order.
 */
#include "formats/DocOutline.h"

#include "foundation/NSString_ZOdu.h"

#include <algorithm>

namespace wf {

DocOutline::~DocOutline()
{
    for (const auto& child : _children)
        child->_parent = nullptr;
}

// Null and empty differ here: a null label or path leaves the field alone, while an empty non-null
// path still creates a destination and so keeps the selection from supplying one. Without a
// selection the page index stays -1.
void DocOutline::setUp(const QString& label, const QString& path, std::shared_ptr<ZOduSelection> selection)
{
    if (!label.isNull())
        m_label = label;
    if (!path.isNull())
        m_destination = CDestination::initWithPath(path);
    else if (selection)
        m_destination = CDestination::initWithSelection(selection);
    if (selection)
        _pageIdx = selection->pageIdx();
}

std::shared_ptr<DocOutline> DocOutline::initWithName(const QString& label, const QString& path,
                                                     std::shared_ptr<ZOduSelection> selection)
{
    // The node must be owned by a shared pointer from the start, because
    // removeFromParentRecursively calls shared_from_this.
    auto node = std::make_shared<DocOutline>();
    node->setUp(label, path, std::move(selection));
    return node;
}

std::shared_ptr<ScoredDocOutline> ScoredDocOutline::initWithName(const QString& label, const QString& path,
                                                                  std::shared_ptr<ZOduSelection> selection,
                                                                  float score)
{
    auto node = std::make_shared<ScoredDocOutline>();
    node->m_relScore = score;
    node->setUp(label, path, std::move(selection));
    return node;
}

QString DocOutline::labelClean() const
{
    return NSString_ZOdu::cleanedLabel(m_label);
}

void DocOutline::setPath(const QString& path)
{
    m_destination = CDestination::initWithPath(path);
}

void DocOutline::setRawPath(const QString& rawPath)
{
    if (!m_destination)
        m_destination = std::make_shared<CDestination>();
    // Changes the existing destination in place, so anyone else holding that destination sees the
    // new raw path; setPath swaps in a new one instead.
    m_destination->setRawPath(rawPath);
}

DocOutline* DocOutline::childAtIndex(qsizetype index) const
{
    // Out-of-range indexes give nullptr, which nextSibling relies on when it asks for the child
    // after the last.
    if (index < 0 || index >= _children.size())
        return nullptr;
    return _children.at(index).get();
}

qsizetype DocOutline::index() const
{
    if (!_parent)
        return -1;
    const auto& siblings = _parent->_children;
    for (qsizetype i = 0; i < siblings.size(); ++i) {
        if (siblings.at(i).get() == this)
            return i;
    }
    return -1;
}

DocOutline* DocOutline::nextSibling() const
{
    if (!_parent)
        return nullptr;
    const qsizetype i = index();
    return i >= 0 ? _parent->childAtIndex(i + 1) : nullptr;
}

void DocOutline::insertChild(std::shared_ptr<DocOutline> child, qsizetype index)
{
    if (!child)
        return;
    // A node never becomes its own descendant.
    for (const DocOutline* up = this; up; up = up->_parent) {
        if (up == child.get())
            return;
    }
    // A node has one parent at most, so it leaves the old one first; the shared pointer in the
    // parameter keeps it alive meanwhile.
    if (child->_parent)
        child->removeFromParent();
    child->_parent = this;
    // The index counts positions after that removal. Re-appending a child of a three-child parent
    // passes 3, but only two remain by now, and the clamp turns it into 2.
    _children.insert(std::clamp<qsizetype>(index, 0, _children.size()), std::move(child));
}

void DocOutline::appendChild(std::shared_ptr<DocOutline> child)
{
    insertChild(std::move(child), _children.size());
}

void DocOutline::removeFromParent()
{
    DocOutline* parent = _parent;
    if (!parent)
        return;
    // The position has to be read before the parent pointer is cleared, since index() searches
    // through it.
    const qsizetype i = index();
    _parent = nullptr;
    // The parent's list may hold the last reference: let it go last.
    if (i >= 0) {
        auto keep = parent->_children.takeAt(i);
        keep.reset();
    }
}

void DocOutline::removeFromParentRecursively()
{
    DocOutline* parent = _parent;
    if (!parent)
        return;
    // Holds this node until the function returns, as the parent's list may have had the last
    // reference.
    auto self = shared_from_this();
    removeFromParent();
    if (parent->_children.isEmpty())
        parent->removeFromParent();
}

void DocOutline::removeAllChildren()
{
    for (const auto& child : _children)
        child->_parent = nullptr;
    _children.clear();
}

// Looks at direct children only and expects them in ascending page order, because it gives up at
// the first larger page.
DocOutline* DocOutline::findItemByPageIndex(quint64 page) const
{
    for (const auto& child : _children) {
        const quint64 p = static_cast<quint64>(child->_pageIdx);
        if (p == page)
            return child.get();
        if (p > page)
            return nullptr;
    }
    return nullptr;
}

DocOutline* DocOutline::findNearItemByPageIndex(quint64 page) const
{
    for (const auto& child : _children) {
        if (static_cast<quint64>(child->_pageIdx) >= page)
            return child.get();
    }
    return nullptr;
}

DocOutline* DocOutline::findItemByAnnotation(const IOutlineAnnotation* annotation, DocOutline* hint) const
{
    if (!annotation)
        return nullptr;
    // The hint is tried first to save the scan, and need not belong to this tree.
    if (hint && hint->m_annotation.get() == annotation)
        return hint;
    // Matches by identity among grandchildren only, so an annotation on a direct child is found
    // only through the hint.
    for (const auto& child : _children) {
        for (const auto& grandchild : child->_children) {
            if (grandchild->m_annotation.get() == annotation)
                return grandchild.get();
        }
    }
    return nullptr;
}

DocOutline* DocOutline::nextInPreOrder(const DocOutline* root) const
{
    if (!_children.isEmpty())
        return _children.first().get();
    const DocOutline* node = this;
    // Climbs until an ancestor has a next sibling. Stopping at root keeps the walk from running on
    // into root's own siblings.
    while (node && node != root) {
        if (DocOutline* sibling = node->nextSibling())
            return sibling;
        node = node->_parent;
    }
    return nullptr;
}

QStringList DocOutline::getTocFiles() const
{
    QStringList files;
    QString lastLower;
    for (const DocOutline* node = this; node; node = node->nextInPreOrder(this)) {
        const QString raw = node->rawPath();
        if (raw.isEmpty())
            continue;
        const QString file = raw.section(QLatin1Char('#'), 0, 0);
        if (file.isEmpty())
            continue;
        const QString lower = file.toLower();
        // Only runs of the same file collapse, ignoring case: a.htm#x, A.htm#y, b.htm, a.htm gives
        // a.htm, b.htm, a.htm. Nodes without a file do not break a run.
        if (!files.isEmpty() && lower == lastLower)
            continue;
        files.append(file);
        lastLower = lower;
    }
    return files;
}

QList<std::shared_ptr<IOutlineBookmark>> DocOutline::getBookmarks() const
{
    QList<std::shared_ptr<IOutlineBookmark>> result;
    for (const auto& child : _children) {
        if (child->m_bookmark)
            result.append(child->m_bookmark);
    }
    return result;
}

void DocOutline::sort()
{
    // Orders the direct children without regard to case; the stable sort leaves labels that differ
    // only in case in their former order.
    sortWithComparator([](const DocOutline& a, const DocOutline& b) {
        return a.uppercaseName() < b.uppercaseName();
    });
}

void DocOutline::sortWithComparator(const std::function<bool(const DocOutline&, const DocOutline&)>& less)
{
    std::stable_sort(_children.begin(), _children.end(),
                     [&](const std::shared_ptr<DocOutline>& a, const std::shared_ptr<DocOutline>& b) {
                         return less(*a, *b);
                     });
}

void DocOutline::purge()
{
    for (qsizetype i = 0; i < _children.size();) {
        DocOutline* child = _children.at(i).get();
        // Tested before the child is purged itself. After a removal the index stays put, since the
        // next child has moved into that slot.
        if (child->m_label.isEmpty() && child->path().isEmpty() && child->_children.isEmpty()) {
            child->_parent = nullptr;
            _children.removeAt(i);
            continue;
        }
        child->purge();
        ++i;
    }
}

QString DocOutline::description() const
{
    QStringList parts;
    for (const auto& child : _children)
        parts.append(child->description());
    const QString children = QStringLiteral("(\n%1\n)").arg(parts.join(QStringLiteral(",\n")));
    return QStringLiteral("{\n\tname:%1\n\tpath:%2\n\tchildren:%3\n}").arg(m_label, path(), children);
}

void DocOutline::enumerateItems(const std::function<void(DocOutline*)>& visit)
{
    if (path() != QLatin1String("/"))
        visit(this);
    // The copy keeps the children alive and the loop valid if the visitor changes this list. A
    // node whose path is "/" is not visited, but its children are.
    const auto children = _children;
    for (const auto& child : children)
        child->enumerateItems(visit);
}

DocOutline* outlineItemForPageIndex(qint64 page, DocOutline* root)
{
    if (!root)
        return nullptr;
    DocOutline* node = root;
    if (node->numberOfChildren() == 0)
        return node;
    // The root's own page (the book's home, which is the first page of text
    // in a book without a cover page) never stands for its entries.
    while (node == root || node->pageIndex() != page) {
        const auto& children = node->children();
        qsizetype lo = 0;
        qsizetype hi = children.size() - 1;
        while (lo < hi) {
            // Rounds up so that lo = mid always advances when two candidates are left. With pages
            // 0, 4, 9 and page 6, it probes 4, then 9, and settles on 4. Child 0 is never probed,
            // so a page before it still leads there.
            const qsizetype mid = (lo + hi + 1) / 2;
            const qint64 p = children.at(mid)->pageIndex();
            if (p < 0)
                return nullptr;
            if (p == page)
                return children.at(mid).get();
            if (p < page)
                lo = mid;
            else
                hi = mid - 1;
        }
        node = children.at(lo).get();
        if (node->numberOfChildren() == 0)
            return node;
    }
    return node;
}

namespace {

// Where an entry starts: its page, or for an entry without one (a heading
// that only groups others) where the first of its entries starts; -1 when
// nothing under it has a page.
qint64 startPageOf(const DocOutline* node, int depth = 0)
{
    // The depth limit bounds the recursion; beyond it a node without a page counts as having no
    // start.
    if (node->pageIndex() >= 0 || depth > 64)
        return node->pageIndex();
    qint64 first = -1;
    for (const auto& child : node->children()) {
        const qint64 p = startPageOf(child.get(), depth + 1);
        if (p >= 0 && (first < 0 || p < first))
            first = p;
    }
    return first;
}

} // namespace

// Goes down one level per pass, following the last child to start by the page. With rows at 0, 12,
// 5 and page 8, the row at 5 wins.
DocOutline* contentsEntryForPageIndex(qint64 page, DocOutline* root)
{
    if (!root || page < 0)
        return nullptr;
    DocOutline* node = root;
    for (;;) {
        DocOutline* before = nullptr;
        qint64 beforeStart = -1;
        for (const auto& child : node->children()) {
            const qint64 p = startPageOf(child.get());
            if (p < 0 || p > page)
                continue;
            // A heading that merely takes its start from an entry below is not returned here; it
            // stays a candidate, so the search goes down to that entry.
            if (p == page && child->pageIndex() == page)
                return child.get();
            // Of entries that start on one page, the reader is in the last.
            if (!before || p >= beforeStart) {
                before = child.get();
                beforeStart = p;
            }
        }
        // With a chapter at 10 and sections at 12 and 15, page 11 gives the chapter.
        if (!before)
            return node == root ? nullptr : node;
        if (before->numberOfChildren() == 0)
            return before;
        node = before;
    }
}

} // namespace wf
