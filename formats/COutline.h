#pragma once
// The source behind one sidebar list: it owns a DocOutline tree, lets a
// generator build it through a small stack-based builder, and answers an
// outline view's questions. COutlineItemModel shows it in a Qt item view.
#include <QAbstractItemModel>
#include <QColor>
#include <QObject>
#include <QPointer>
#include <QStringList>
#include <functional>
#include <memory>

#include "formats/DocOutline.h"

namespace wf {

class COutline;

// Builds a tree through the builder operations of the source it is given.
class ZOduTOCGenerator {
public:
    virtual ~ZOduTOCGenerator() = default;
    virtual void doParsingForOutline(COutline& outline) = 0;
    // Generators of annotation lists honour the kind filters.
    virtual void doParsingForOutline(COutline& outline, qint64 filters) { doParsingForOutline(outline); }
    // The view whose annotations or bookmarks the generator reads.
    virtual void setDocView(QObject* view) {}
};

// What the source factories ask of a book's reader.
class IOutlineDocument {
public:
    virtual ~IOutlineDocument() = default;
    virtual std::shared_ptr<DocOutline> outlineRoot() const = 0;
    virtual void setOutlineRoot(std::shared_ptr<DocOutline> root) = 0;
    virtual std::shared_ptr<ZOduTOCGenerator> getTOCGenerator() { return nullptr; }
    virtual std::shared_ptr<ZOduTOCGenerator> getIndexGenerator() { return nullptr; }
    virtual void setIndexRoot(std::shared_ptr<DocOutline> root) {}
    virtual std::shared_ptr<ZOduTOCGenerator> getAnnotationGenerator() { return nullptr; }
};

// The book document, which the lists consult and inform.
class IOutlineDelegate {
public:
    virtual ~IOutlineDelegate() = default;
    virtual QString getPageLabelAtIndex(qint64 index) const { return QString::number(index + 1); }
    virtual void outlineViewSelectionDidChange(COutline* source, DocOutline* selected) {}
    virtual QString getContextStringFromSelection(const CDocSelection& selection) const { return {}; }
    // Stores a renamed bookmark in the library.
    virtual void updateBookmarkLabel(const std::shared_ptr<IOutlineBookmark>& bookmark) {}
};

inline const QString CBookViewDidUpdateBookmarkNotification =
    QStringLiteral("CBookViewDidUpdateBookmarkNotification");

class COutline : public QObject {
    Q_OBJECT
signals:
    // Around every rebuild, sort or replacement of the tree.
    void treeAboutToChange();
    void treeChanged();

public:
    // Which list of the sidebar a view is; the answers differ per list.
    enum class ListKind { Contents, Annotation, Search, Bookmark, Thumbnails };

    static constexpr qint64 AllAnnotationKinds = 0x11111;

    COutline(std::shared_ptr<ZOduTOCGenerator> generator, const QString& rootTitle, bool purge,
             qint64 filters = 0);
    explicit COutline(const QString& title);
    COutline();
    COutline(std::shared_ptr<DocOutline> root, const QString& title);
    // A builder-only source for a generator that builds a stand-alone tree.
    static std::unique_ptr<COutline> initForToc();

    // Factories; nullptr when there is nothing to make (no document, no
    // entries).
    static std::unique_ptr<COutline> newTOCSource(const QString& title, IOutlineDocument* document);
    static std::unique_ptr<COutline> newIndexSource(const QString& title, IOutlineDocument* document);
    static std::unique_ptr<COutline> newAnnotationSource(const QString& title, IOutlineDocument* document,
                                                         QObject* docView);
    static void reloadAnnotationSource(COutline* source, IOutlineDocument* document, QObject* docView);
    // The bookmark generator lives above this layer and is registered at start-up.
    using BookmarksGeneratorFactory =
        std::function<std::shared_ptr<ZOduTOCGenerator>(IOutlineDocument* document, QObject* view)>;
    static void setBookmarksGeneratorFactory(BookmarksGeneratorFactory factory);
    static std::unique_ptr<COutline> newBookmarkSource(const QString& title, IOutlineDocument* document,
                                                       QObject* docView);
    // Builds the bookmark tree again (bookmarks added or removed, pages counted).
    static void reloadBookmarkSource(COutline* source, IOutlineDocument* document, QObject* docView);

    void setTopOutline(std::shared_ptr<DocOutline> root);
    bool isTopOutline(const DocOutline* node) const { return node && node == _topOutline.get(); }
    DocOutline* topOutline() const { return _topOutline.get(); }
    void loadWithGenerator(const std::shared_ptr<ZOduTOCGenerator>& generator, bool purge);
    void doParsing() {}
    qsizetype rootChildrenCount() const { return rootOutline ? rootOutline->numberOfChildren() : 0; }
    void sort();

    const std::shared_ptr<DocOutline>& getRootOutline() const { return rootOutline; }
    void setRootOutline(std::shared_ptr<DocOutline> root);
    const QString& getRootTitle() const { return rootTitle; }
    void setRootTitle(const QString& title) { rootTitle = title; }
    const QString& name() const { return _name; }
    void setName(const QString& name) { _name = name; }
    IOutlineDelegate* delegate() const { return m_delegate; }
    void setDelegate(IOutlineDelegate* delegate) { m_delegate = delegate; }
    qint64 getFilters() const { return filters; }
    void setFilters(qint64 value) { filters = value; }
    void setBookmarkEditingItem(DocOutline* node);
    DocOutline* editedNode() const { return _editedNode.get(); }

    // Wraps a change of the tree made from outside the source (nodes added
    // or removed directly), so that attached item models reset.
    void beginTreeChange();
    void endTreeChange();

    // ---- builder ----
    DocOutline* currentItem() const { return curItem.get(); }
    DocOutline* insertNewItem();
    void shiftIn();
    void shiftOut();
    void removeCurrentItem();
    void setItem(DocOutline* node, const QString& path);

    // ---- answers to a view; a null item is the view's invisible root ----
    qsizetype numberOfChildrenOfItem(const DocOutline* item, ListKind kind = ListKind::Contents) const;
    DocOutline* childOfItem(qsizetype index, const DocOutline* item) const;
    bool isItemExpandable(const DocOutline* item, ListKind kind = ListKind::Contents) const;
    // Column identifiers "scoreColumn", "thumb", "PageIndex", "AnnotationType",
    // "AnnotationContents"; anything else shows the label.
    QVariant objectValue(const DocOutline* item, const QString& column) const;
    bool isGroupItem(const DocOutline* item) const;
    bool shouldShowOutlineCell(const DocOutline* item) const { return !isGroupItem(item); }
    // heightForItem is the annotation view's own answer for a note row.
    double heightOfRowByItem(const DocOutline* item, ListKind kind, double viewRowHeight = 20.0,
                             const std::function<double(const DocOutline*)>& heightForItem = {}) const;
    void selectionDidChange(DocOutline* selected);

    // What a cell of the annotation list draws. An empty column identifier
    // stands for a full-width row.
    struct AnnotationCellInfo {
        int type = 0;  // annotation kind code, 0 for none
        QString additionalText;
        QColor color;
        bool isGroup = false;
    };
    AnnotationCellInfo annotationCellInfo(const DocOutline* item, const QString& column) const;
    // Search list: the number of hits on the top row, a hit's score on the others.
    QVariant searchRank(const DocOutline* item) const;
    // Search list: the text around a hit, from the book document.
    QString searchToolTip(const DocOutline* item) const;

    // ---- editing a bookmark's label ----
    bool shouldEditItem(DocOutline* item, ListKind kind);
    static bool textShouldEndEditing(const QString& text) { return !text.isEmpty(); }
    // Answers whether the label was changed and stored.
    bool endEditing(const QString& text);

private:
    DocOutline* parentInView(const DocOutline* node) const;
    friend class COutlineItemModel;

    std::shared_ptr<DocOutline> rootOutline;
    QString _name;
    std::shared_ptr<DocOutline> _topOutline;
    std::shared_ptr<DocOutline> curItem;
    QList<std::shared_ptr<DocOutline>> itemStack;
    int m_treeChangeDepth = 0;
    QString rootTitle;
    IOutlineDelegate* m_delegate = nullptr;
    std::shared_ptr<DocOutline> _editedNode;
    qint64 filters = 0;
};

// A Qt item model over a source: row 0 at the top level is the top node,
// the root's children hang under it. Display data per column identifier.
class COutlineItemModel : public QAbstractItemModel {
    Q_OBJECT
public:
    enum Role {
        IsGroupRole = Qt::UserRole + 1,
        AnnotationKindRole,   // annotation list: kind code (0 for none)
        AnnotationTextRole,   // annotation list: contents of a markup note
        AnnotationColorRole,  // annotation list: QColor
        RankRole,             // search list: hit count or score
    };

    COutlineItemModel(COutline* source, QStringList columns, COutline::ListKind kind = COutline::ListKind::Contents,
                      QObject* parent = nullptr);

    static DocOutline* nodeOf(const QModelIndex& index);
    QModelIndex indexOfNode(const DocOutline* node, int column = 0) const;

    QModelIndex index(int row, int column, const QModelIndex& parent = {}) const override;
    QModelIndex parent(const QModelIndex& child) const override;
    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    bool hasChildren(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    bool setData(const QModelIndex& index, const QVariant& value, int role = Qt::EditRole) override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;

    // After the source's tree was changed without telling it.
    void reload();
    // The annotation view's own height of a row with note text.
    void setHeightForItem(std::function<double(const DocOutline*)> heightForItem)
    {
        m_heightForItem = std::move(heightForItem);
    }

private:
    QPointer<COutline> m_source;
    QStringList m_columns;
    COutline::ListKind m_kind;
    std::function<double(const DocOutline*)> m_heightForItem;
};

} // namespace wf

Q_DECLARE_METATYPE(std::shared_ptr<wf::IOutlineBookmark>)
