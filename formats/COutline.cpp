/*
 * Builds a tree of DocOutline nodes and shows it to Qt views as an item model. A generator fills
 * the tree through insertNewItem, shiftIn and shiftOut; the top row a view sees may be a separate
 * cover node standing in front of the real root. Loading, sorting and replacing the tree happen
 * between beginTreeChange and endTreeChange, whose signals make an attached COutlineItemModel
 * reset, since its indexes hold raw node pointers. Bookmark edits travel from setData through
 * shouldEditItem and endEditing to the node, the bookmark, the delegate and a notification.
 */
#include "formats/COutline.h"

#include <QCoreApplication>
#include <QSize>

#include "platform/Notify.h"

namespace wf {

namespace {

const QString kCoverPath = QStringLiteral("#wf_bookcover");

// Empty until setBookmarksGeneratorFactory is called; the bookmark functions then do nothing.
// Being a function's static, it is ready whenever the first caller comes.
COutline::BookmarksGeneratorFactory& bookmarksFactory()
{
    static COutline::BookmarksGeneratorFactory factory;
    return factory;
}

// Takes a share in a node known by raw pointer. The node must already be owned by a shared_ptr, or
// shared_from_this throws.
std::shared_ptr<DocOutline> sharedOf(DocOutline* node)
{
    return node ? node->shared_from_this() : nullptr;
}

} // namespace

// The root and the filters must be set before loadWithGenerator, which starts building at
// rootOutline and reads filters. Here the root is its own top row, and a null title becomes
// "Cover", while an empty one stays empty.
COutline::COutline(std::shared_ptr<ZOduTOCGenerator> generator, const QString& title, bool purge,
                   qint64 filterBits)
{
    rootTitle = title.isNull() ? QStringLiteral("Cover") : title;
    rootOutline = DocOutline::initWithName(rootTitle, kCoverPath);
    _topOutline = rootOutline;
    filters = filterBits;
    loadWithGenerator(generator, purge);
}

COutline::COutline(const QString& title) : COutline(nullptr, title, true) {}

COutline::COutline() : COutline(nullptr, QString(), true) {}

COutline::COutline(std::shared_ptr<DocOutline> root, const QString& title)
{
    // setTopOutline names the cover node after rootTitle, so the title comes first.
    rootTitle = title;
    setTopOutline(std::move(root));
}

std::unique_ptr<COutline> COutline::initForToc()
{
    // The typed null pointer selects the constructor that takes a root. The cover node it makes is
    // replaced at once by an unnamed root that serves as top row and as current item, so
    // insertNewItem can be called straight away.
    std::unique_ptr<COutline> source(new COutline(std::shared_ptr<DocOutline>(), QString()));
    source->rootOutline = DocOutline::initWithName(QStringLiteral(""));
    source->_topOutline = source->rootOutline;
    source->curItem = source->rootOutline;
    return source;
}

// Calls may nest: only the outermost pair emits, so a reload that wraps loadWithGenerator goes
// from depth 1 to 2 and back and gives a view one reset instead of two. Each begin needs its end,
// or the attached models stay in the middle of a reset.
void COutline::beginTreeChange()
{
    if (m_treeChangeDepth++ == 0)
        emit treeAboutToChange();
}

void COutline::endTreeChange()
{
    // An end without a begin is ignored, which keeps the depth from going below zero.
    if (m_treeChangeDepth > 0 && --m_treeChangeDepth == 0)
        emit treeChanged();
}

void COutline::setTopOutline(std::shared_ptr<DocOutline> root)
{
    beginTreeChange();
    rootOutline = std::move(root);
    // A root with a destination can be shown and followed itself. Any other root, null included,
    // gets a cover node as its top row; the root is not shown then, but its children appear under
    // the cover.
    if (rootOutline && rootOutline->destination())
        _topOutline = rootOutline;
    else
        _topOutline = DocOutline::initWithName(rootTitle, kCoverPath);
    endTreeChange();
}

void COutline::setRootOutline(std::shared_ptr<DocOutline> root)
{
    beginTreeChange();
    // This must be compared before rootOutline is overwritten. A top row that was the root follows
    // the new root, while a separate cover node stays in place.
    if (_topOutline == rootOutline)
        _topOutline = root;
    rootOutline = std::move(root);
    endTreeChange();
}

// Adds to whatever rootOutline already holds; the reload functions empty it first. Without a
// generator the tree is left alone, and just the current item goes back to the root.
void COutline::loadWithGenerator(const std::shared_ptr<ZOduTOCGenerator>& generator, bool purge)
{
    curItem = rootOutline;
    if (!generator)
        return;
    beginTreeChange();
    itemStack.clear();
    if (filters != 0)
        generator->doParsingForOutline(*this, filters);
    else
        generator->doParsingForOutline(*this);
    // The stack holds shared pointers, so clearing it lets go of the parents left by a generator
    // that did not shift out to the end. It also comes before purge, which works on the finished
    // tree.
    itemStack.clear();
    if (purge && rootOutline)
        rootOutline->purge();
    endTreeChange();
}

void COutline::sort()
{
    if (!rootOutline)
        return;
    beginTreeChange();
    rootOutline->sort();
    endTreeChange();
}

void COutline::setBookmarkEditingItem(DocOutline* node)
{
    // A node without a bookmark leaves the earlier choice in place. Holding a share keeps the node
    // alive until endEditing, even if the tree is reloaded in between.
    if (node && node->bookmark())
        _editedNode = sharedOf(node);
}

std::unique_ptr<COutline> COutline::newTOCSource(const QString& title, IOutlineDocument* document)
{
    if (!document)
        return nullptr;
    // A root the document already has is used again without parsing. Otherwise the tree is
    // generated once and handed to the document, where a later call finds it through outlineRoot.
    if (auto root = document->outlineRoot())
        return std::make_unique<COutline>(root, title);
    auto generator = document->getTOCGenerator();
    if (!generator) {
        document->setOutlineRoot(nullptr);
        return nullptr;
    }
    auto source = std::make_unique<COutline>(generator, title, true);
    source->setName(QStringLiteral("TOC outline"));
    document->setOutlineRoot(source->rootOutline);
    return source;
}

std::unique_ptr<COutline> COutline::newIndexSource(const QString& title, IOutlineDocument* document)
{
    if (!document)
        return nullptr;
    auto generator = document->getIndexGenerator();
    if (!generator)
        return nullptr;
    auto source = std::make_unique<COutline>(generator, title, true);
    source->setName(QStringLiteral("Index outline"));
    auto root = source->rootOutline;
    document->setIndexRoot(root);
    // The root still carries the cover's path here, so it borrows the path of its first child, and
    // choosing the index heading leads to the first entry. An empty index keeps the cover.
    if (root && root->path() == kCoverPath && root->numberOfChildren() > 0)
        root->setPath(root->childAtIndex(0)->path());
    return source;
}

std::unique_ptr<COutline> COutline::newAnnotationSource(const QString& title, IOutlineDocument* document,
                                                        QObject* docView)
{
    if (!document)
        return nullptr;
    auto generator = document->getAnnotationGenerator();
    if (!generator)
        return nullptr;
    // The view must be known before the source is made, since the constructor already runs the
    // generator.
    generator->setDocView(docView);
    auto source = std::make_unique<COutline>(generator, title, false, AllAnnotationKinds);
    source->setName(QStringLiteral("Annotation outline"));
    source->rootOutline->setPageIndex(0);
    return source;
}

// Refills the same source, so the models attached to it stay connected, and the filters given at
// its creation apply again. Without a generator the old tree stays as it is.
void COutline::reloadAnnotationSource(COutline* source, IOutlineDocument* document, QObject* docView)
{
    if (!source || !document)
        return;
    auto generator = document->getAnnotationGenerator();
    if (!generator)
        return;
    generator->setDocView(docView);
    // The outer pair also covers the emptying of the tree. Without it, a view could follow indexes
    // to nodes that removeAllChildren has just let go.
    source->beginTreeChange();
    if (source->rootOutline)
        source->rootOutline->removeAllChildren();
    source->loadWithGenerator(generator, false);
    source->endTreeChange();
}

void COutline::setBookmarksGeneratorFactory(BookmarksGeneratorFactory factory)
{
    bookmarksFactory() = std::move(factory);
}

std::unique_ptr<COutline> COutline::newBookmarkSource(const QString& title, IOutlineDocument* document,
                                                      QObject* docView)
{
    const auto& factory = bookmarksFactory();
    auto generator = factory ? factory(document, docView) : nullptr;
    if (!generator)
        return nullptr;
    auto source = std::make_unique<COutline>(generator, title, false);
    source->setName(QStringLiteral("Bookmark outline"));
    source->rootOutline->setPageIndex(0);
    return source;
}

void COutline::reloadBookmarkSource(COutline* source, IOutlineDocument* document, QObject* docView)
{
    const auto& factory = bookmarksFactory();
    // The factory is not called when there is no source to fill. The old children are removed
    // after this check, so a missing generator does not empty the list.
    auto generator = source && factory ? factory(document, docView) : nullptr;
    if (!generator)
        return;
    source->beginTreeChange();
    if (source->rootOutline)
        source->rootOutline->removeAllChildren();
    source->loadWithGenerator(generator, false);
    source->endTreeChange();
}

// ---- builder ----

DocOutline* COutline::insertNewItem()
{
    if (itemStack.isEmpty())
        shiftIn();
    auto parent = itemStack.isEmpty() ? nullptr : itemStack.last();
    if (!parent)
        return nullptr;
    auto node = DocOutline::init();
    parent->appendChild(node);
    curItem = node;
    return node.get();
}

void COutline::shiftIn()
{
    // With no current item (after removeCurrentItem) the root takes its place.
    itemStack.append(curItem ? curItem : rootOutline);
}

void COutline::shiftOut()
{
    if (itemStack.isEmpty())
        return;
    // The parent just left becomes current, so a shiftIn right after this goes back into the same
    // parent.
    curItem = itemStack.takeLast();
}

// The stack is not touched, so the next insert still goes under the same parent as before.
void COutline::removeCurrentItem()
{
    if (curItem)
        curItem->removeFromParent();
    curItem.reset();
}

void COutline::setItem(DocOutline* node, const QString& path)
{
    if (node)
        node->setPath(path);
}

// ---- answers to a view ----

qsizetype COutline::numberOfChildrenOfItem(const DocOutline* item, ListKind kind) const
{
    if (!item)
        return _topOutline ? 1 : 0;
    if (isTopOutline(item))
        return rootOutline ? rootOutline->numberOfChildren() : 0;
    if (kind == ListKind::Thumbnails)
        return 0;
    return item->numberOfChildren();
}

DocOutline* COutline::childOfItem(qsizetype index, const DocOutline* item) const
{
    if (!item)
        return index == 0 ? _topOutline.get() : nullptr;
    // The same change from cover to root as in numberOfChildrenOfItem; the two must agree, or a
    // view would ask for rows that give no node.
    const DocOutline* parent = isTopOutline(item) ? rootOutline.get() : item;
    return parent ? parent->childAtIndex(index) : nullptr;
}

bool COutline::isItemExpandable(const DocOutline* item, ListKind kind) const
{
    if (kind == ListKind::Thumbnails)
        return isTopOutline(item);
    if (!item)
        return true;
    return numberOfChildrenOfItem(item, kind) > 0;
}

QVariant COutline::objectValue(const DocOutline* item, const QString& column) const
{
    if (!item)
        return {};
    // The score is not text: a search list gets it from searchRank through RankRole.
    if (column == QLatin1String("scoreColumn"))
        return {};
    // The page label comes from the delegate when there is one, otherwise from the index counted
    // from 1, so index 0 shows "1".
    if (column == QLatin1String("thumb"))
        return m_delegate ? m_delegate->getPageLabelAtIndex(item->pageIndex())
                          : QString::number(item->pageIndex() + 1);
    if (column == QLatin1String("PageIndex"))
        return QString::number(static_cast<quint64>(item->pageIndex()) + 1);
    if (column == QLatin1String("AnnotationType")) {
        if (item->annotation())
            return QCoreApplication::translate("Annotation", item->annotation()->type().toUtf8().constData());
        return item->label();
    }
    if (column == QLatin1String("AnnotationContents") && !item->annotation())
        return {};
    // Both the cover and the root show the title given to the source, whatever label the node has.
    if (isTopOutline(item) || item == rootOutline.get())
        return rootTitle;
    return item->labelClean();
}

bool COutline::isGroupItem(const DocOutline* item) const
{
    // Headings are the top row and nodes without a parent. The row heights and annotationCellInfo
    // depend on this.
    return item && (!item->parent() || isTopOutline(item));
}

double COutline::heightOfRowByItem(const DocOutline* item, ListKind kind, double viewRowHeight,
                                   const std::function<double(const DocOutline*)>& heightForItem) const
{
    switch (kind) {
    case ListKind::Annotation:
        if (isGroupItem(item))
            return 22.0;
        // An annotation with a note is as tall as the callback measures it; without a callback, or
        // with a result of 0 or less, the row gets the plain height.
        if (item && item->annotation() && item->annotation()->hasNoteText()) {
            const double h = heightForItem ? heightForItem(item) : 0.0;
            return h > 0 ? h : 20.0;
        }
        return 20.0;
    case ListKind::Search:
        return isGroupItem(item) ? 20.0 : viewRowHeight;
    default:
        return 20.0;
    }
}

void COutline::selectionDidChange(DocOutline* selected)
{
    if (m_delegate)
        m_delegate->outlineViewSelectionDidChange(this, selected);
}

COutline::AnnotationCellInfo COutline::annotationCellInfo(const DocOutline* item, const QString& column) const
{
    AnnotationCellInfo info;
    info.isGroup = isGroupItem(item);
    // A list without named columns has an empty column name, which counts as the type column
    // except on a heading.
    const bool typeColumn = column == QLatin1String("AnnotationType") || (column.isEmpty() && !info.isGroup);
    if (!typeColumn || !item || !item->annotation())
        return info;
    const auto& annotation = item->annotation();
    constexpr int kFreeText = 103;
    constexpr int kMarkupNoteOffset = 104;  // highlight 106 with a note is 210
    info.type = annotation->annoteMode();
    if (annotation->isMarkupNote()) {
        info.type += kMarkupNoteOffset;
        info.additionalText = annotation->contents();
    }
    // The test uses annoteMode, not info.type, which the note offset may have changed already.
    info.color = annotation->annoteMode() == kFreeText ? annotation->fontColor() : annotation->color();
    return info;
}

// The top row gives the number of the root's children as an integer, a scored hit its relative
// score as a double; other nodes give no value.
QVariant COutline::searchRank(const DocOutline* item) const
{
    if (!item)
        return {};
    if (isTopOutline(item))
        return qlonglong(rootOutline ? rootOutline->numberOfChildren() : 0);
    if (const auto* hit = dynamic_cast<const ScoredDocOutline*>(item))
        return double(hit->relScore());
    return {};
}

QString COutline::searchToolTip(const DocOutline* item) const
{
    if (!item || !m_delegate || !item->destination())
        return {};
    // The cast gives null for a missing selection or one of another class, and the tip is then
    // empty.
    const auto* selection = dynamic_cast<const CDocSelection*>(item->destination()->selection().get());
    return selection ? m_delegate->getContextStringFromSelection(*selection) : QString();
}

// The way back from childOfItem: nodes under the root report the top row as parent, since the root
// itself may not be shown. The top row has no parent in the view, even when its node has one.
DocOutline* COutline::parentInView(const DocOutline* node) const
{
    if (!node || isTopOutline(node))
        return nullptr;
    DocOutline* parent = node->parent();
    if (parent == rootOutline.get())
        return _topOutline.get();
    return parent;
}

// ---- editing ----

bool COutline::shouldEditItem(DocOutline* item, ListKind kind)
{
    if (kind != ListKind::Bookmark || !item || !item->bookmark())
        return false;
    // Remembers the node for endEditing, which has no argument telling which node was edited.
    _editedNode = sharedOf(item);
    return true;
}

bool COutline::endEditing(const QString& text)
{
    // Moving the node out ends the edit whatever follows, so a second call without a new
    // shouldEditItem returns false and changes nothing.
    auto node = std::move(_editedNode);
    _editedNode.reset();
    if (!node || !node->bookmark() || text.isEmpty())
        return false;
    auto bookmark = node->bookmark();
    if (text == bookmark->label())
        return false;
    // Node and bookmark both carry the label, and both are changed before the delegate and the
    // listeners hear of it, so whoever reads either one sees the new text.
    node->setLabel(text);
    bookmark->setLabel(text);
    if (m_delegate)
        m_delegate->updateBookmarkLabel(bookmark);
    Notify::post(CBookViewDidUpdateBookmarkNotification, this,
                 {{QStringLiteral("bookmark"), QVariant::fromValue(bookmark)}});
    return true;
}

// ---- Qt item model ----

COutlineItemModel::COutlineItemModel(COutline* source, QStringList columns, COutline::ListKind kind,
                                     QObject* parent)
    : QAbstractItemModel(parent), m_source(source), m_columns(std::move(columns)), m_kind(kind)
{
    // One nameless column keeps the model from having no columns at all; objectValue answers an
    // empty name with the node's clean label.
    if (m_columns.isEmpty())
        m_columns << QString();
    if (source) {
        // A reset makes views drop their indexes, whose raw node pointers may not outlive the
        // change. It spans the whole change, from before the first node goes until the tree is
        // complete.
        connect(source, &COutline::treeAboutToChange, this, [this] { beginResetModel(); });
        connect(source, &COutline::treeChanged, this, [this] { endResetModel(); });
        // The nodes behind the indexes go with the source.
        connect(source, &QObject::destroyed, this, [this] {
            beginResetModel();
            // Cleared inside the reset, so a view asking again at its end finds no source and gets
            // 0 rows.
            m_source.clear();
            endResetModel();
        });
    }
}

DocOutline* COutlineItemModel::nodeOf(const QModelIndex& index)
{
    // An invalid index gives null, which the source's functions take as the level above the top
    // row.
    return index.isValid() ? static_cast<DocOutline*>(index.internalPointer()) : nullptr;
}

QModelIndex COutlineItemModel::indexOfNode(const DocOutline* node, int column) const
{
    if (!m_source || !node)
        return {};
    // The top row is always row 0, whatever place its node has in a parent. Other nodes use their
    // place among their siblings, and one with a negative place gets no index.
    if (m_source->isTopOutline(node))
        return createIndex(0, column, const_cast<DocOutline*>(node));
    const qsizetype row = node->index();
    if (row < 0)
        return {};
    return createIndex(int(row), column, const_cast<DocOutline*>(node));
}

QModelIndex COutlineItemModel::index(int row, int column, const QModelIndex& parent) const
{
    if (!m_source || row < 0 || column < 0 || column >= m_columns.size())
        return {};
    // Children hang on column 0 alone, as Qt's views expect; rowCount keeps the same rule.
    if (parent.isValid() && parent.column() != 0)
        return {};
    DocOutline* item = nodeOf(parent);
    // The count depends on the list kind, so a thumbnail list gives no index below the children of
    // the top row, even where the nodes have children.
    if (row >= m_source->numberOfChildrenOfItem(item, m_kind))
        return {};
    DocOutline* child = m_source->childOfItem(row, item);
    return child ? createIndex(row, column, child) : QModelIndex();
}

QModelIndex COutlineItemModel::parent(const QModelIndex& child) const
{
    if (!m_source || !child.isValid())
        return {};
    return indexOfNode(m_source->parentInView(nodeOf(child)));
}

int COutlineItemModel::rowCount(const QModelIndex& parent) const
{
    if (!m_source || (parent.isValid() && parent.column() != 0))
        return 0;
    return int(m_source->numberOfChildrenOfItem(nodeOf(parent), m_kind));
}

int COutlineItemModel::columnCount(const QModelIndex&) const
{
    return int(m_columns.size());
}

bool COutlineItemModel::hasChildren(const QModelIndex& parent) const
{
    return rowCount(parent) > 0;
}

QVariant COutlineItemModel::data(const QModelIndex& index, int role) const
{
    DocOutline* node = nodeOf(index);
    if (!m_source || !node)
        return {};
    // The column is not checked here: the index must come from this model, whose index() refuses
    // columns outside the list.
    const QString& column = m_columns.at(index.column());
    switch (role) {
    case Qt::DisplayRole:
    case Qt::EditRole:
        return m_source->objectValue(node, column);
    case IsGroupRole:
        return m_source->isGroupItem(node);
    case AnnotationKindRole:
    case AnnotationTextRole:
    case AnnotationColorRole: {
        // Other lists leave the annotation roles empty, and the cell information is not gathered
        // for them.
        if (m_kind != COutline::ListKind::Annotation)
            return {};
        const COutline::AnnotationCellInfo info = m_source->annotationCellInfo(node, column);
        if (role == AnnotationKindRole)
            return info.type;
        if (role == AnnotationTextRole)
            return info.additionalText;
        return info.color.isValid() ? QVariant(info.color) : QVariant();
    }
    case RankRole:
        return m_kind == COutline::ListKind::Search ? m_source->searchRank(node) : QVariant();
    case Qt::ToolTipRole:
        if (m_kind == COutline::ListKind::Search) {
            const QString tip = m_source->searchToolTip(node);
            return tip.isEmpty() ? QVariant() : QVariant(tip);
        }
        return {};
    case Qt::SizeHintRole:
        if (m_kind == COutline::ListKind::Search)
            return {};  // the view's own row height
        // The 20.0 stands for the view's row height, which heightOfRowByItem uses for search lists
        // alone, and those have returned above.
        return QSize(-1, int(m_source->heightOfRowByItem(node, m_kind, 20.0, m_heightForItem)));
    default:
        return {};
    }
}

bool COutlineItemModel::setData(const QModelIndex& index, const QVariant& value, int role)
{
    DocOutline* node = nodeOf(index);
    if (!m_source || !node || role != Qt::EditRole)
        return false;
    const QString text = value.toString();
    // shouldEditItem comes first because it remembers the node that endEditing changes. An
    // unchanged label makes endEditing return false, so no dataChanged is sent for it.
    if (!m_source->shouldEditItem(node, m_kind) || !COutline::textShouldEndEditing(text))
        return false;
    if (!m_source->endEditing(text))
        return false;
    emit dataChanged(index, index);
    return true;
}

Qt::ItemFlags COutlineItemModel::flags(const QModelIndex& index) const
{
    DocOutline* node = nodeOf(index);
    if (!node)
        return Qt::NoItemFlags;
    Qt::ItemFlags f = Qt::ItemIsEnabled | Qt::ItemIsSelectable;
    // The same condition as in shouldEditItem, so a view opens an editor just where setData can
    // accept the text.
    if (m_kind == COutline::ListKind::Bookmark && node->bookmark())
        f |= Qt::ItemIsEditable;
    // Leaves are marked so that a view need not ask for their children; the count follows the list
    // kind, as in rowCount.
    if (!m_source || m_source->numberOfChildrenOfItem(node, m_kind) == 0)
        f |= Qt::ItemNeverHasChildren;
    return f;
}

// Makes views read everything again although the source announced no change. As with any reset,
// they lose their selection and the rows that were open.
void COutlineItemModel::reload()
{
    beginResetModel();
    endResetModel();
}

} // namespace wf
