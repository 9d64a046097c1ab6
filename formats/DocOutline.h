#pragma once
// One node of the tree behind every sidebar list of a book: contents, the
// keyword index, annotations, bookmarks and search results.
#include <QColor>
#include <QList>
#include <QString>
#include <QUrl>
#include <QVariant>
#include <functional>
#include <limits>
#include <memory>

#include "formats/CDestination.h"

namespace wf {

// The annotation an annotation-list node stands for, as the lists see it.
class IOutlineAnnotation {
public:
    virtual ~IOutlineAnnotation() = default;
    virtual qint64 annoteMode() const = 0;
    virtual bool isMarkupNote() const = 0;
    virtual QString contents() const = 0;
    virtual bool hasNoteText() const = 0;
    // A key of the localised strings naming the kind.
    virtual QString type() const = 0;
    virtual QColor color() const = 0;
    // The text colour of a free-text annotation.
    virtual QColor fontColor() const = 0;
};

// The bookmark a bookmark-list node stands for.
class IOutlineBookmark {
public:
    virtual ~IOutlineBookmark() = default;
    virtual QString label() const = 0;
    virtual void setLabel(const QString& label) = 0;
    virtual quint64 pageIndex() const = 0;
};

class DocOutline : public std::enable_shared_from_this<DocOutline> {
public:
    // Page index of the index tree appended to the contents; the contents
    // walk stops at it and marks it with PageIndexPassed.
    static constexpr qint64 IndexTreeMark = -2;
    static constexpr qint64 PageIndexPassed = std::numeric_limits<qint64>::max();

    DocOutline() = default;
    // Children that outlive their parent (a node kept by a list or a search
    // result) must not point at it any more.
    virtual ~DocOutline();
    DocOutline(const DocOutline&) = delete;
    DocOutline& operator=(const DocOutline&) = delete;

    // With a path the destination leads there; otherwise, with a selection,
    // to the selection. A selection also gives the page index.
    static std::shared_ptr<DocOutline> initWithName(const QString& label, const QString& path = QString(),
                                                    std::shared_ptr<ZOduSelection> selection = nullptr);
    static std::shared_ptr<DocOutline> init() { return std::make_shared<DocOutline>(); }

    const QString& label() const { return m_label; }
    void setLabel(const QString& label) { m_label = label; }
    QString labelClean() const;
    QString uppercaseName() const { return m_label.toUpper(); }

    QString path() const { return m_destination ? m_destination->path() : QString(); }
    void setPath(const QString& path);
    QString rawPath() const { return m_destination ? m_destination->rawPath() : QString(); }
    void setRawPath(const QString& rawPath);

    const std::shared_ptr<CDestination>& destination() const { return m_destination; }
    void setDestination(std::shared_ptr<CDestination> destination) { m_destination = std::move(destination); }
    bool isOpen() const { return m_isOpen; }
    void setIsOpen(bool open) { m_isOpen = open; }
    DocOutline* parent() const { return _parent; }
    qint64 pageIndex() const { return _pageIdx; }
    void setPageIndex(qint64 index) { _pageIdx = index; }
    void setPageID(quint64) {}
    const std::shared_ptr<IOutlineAnnotation>& annotation() const { return m_annotation; }
    void setAnnotation(std::shared_ptr<IOutlineAnnotation> a) { m_annotation = std::move(a); }
    const std::shared_ptr<IOutlineBookmark>& bookmark() const { return m_bookmark; }
    void setBookmark(std::shared_ptr<IOutlineBookmark> b) { m_bookmark = std::move(b); }
    const std::function<void()>& action() const { return m_action; }
    void setAction(std::function<void()> action) { m_action = std::move(action); }
    const QVariant& addData() const { return _addData; }
    void setAddData(const QVariant& data) { _addData = data; }

    const QList<std::shared_ptr<DocOutline>>& children() const { return _children; }
    qsizetype numberOfChildren() const { return _children.size(); }
    DocOutline* childAtIndex(qsizetype index) const;
    // -1 for a root.
    qsizetype index() const;
    DocOutline* nextSibling() const;

    void insertChild(std::shared_ptr<DocOutline> child, qsizetype index);
    void appendChild(std::shared_ptr<DocOutline> child);
    void removeFromParent();
    // Also takes an emptied parent out of its own parent (one level only).
    void removeFromParentRecursively();
    void removeAllChildren();

    // Page indexes compared as unsigned numbers: a child at -1 ends the
    // first scan and never satisfies the second.
    DocOutline* findItemByPageIndex(quint64 page) const;
    DocOutline* findNearItemByPageIndex(quint64 page) const;
    DocOutline* findItemByAnnotation(const IOutlineAnnotation* annotation, DocOutline* hint = nullptr) const;

    // The topic files in reading order without consecutive repeats.
    QStringList getTocFiles() const;
    QList<std::shared_ptr<IOutlineBookmark>> getBookmarks() const;

    void sort();
    void sortWithComparator(const std::function<bool(const DocOutline&, const DocOutline&)>& less);
    // Removes children without label, path and children; purged children
    // that end up empty stay.
    void purge();
    QString description() const;
    void enumerateItems(const std::function<void(DocOutline*)>& visit);

    // Pre-order successor inside the tree under root, nullptr at the end.
    DocOutline* nextInPreOrder(const DocOutline* root) const;

protected:
    void setUp(const QString& label, const QString& path, std::shared_ptr<ZOduSelection> selection);

private:
    QList<std::shared_ptr<DocOutline>> _children;
    DocOutline* _parent = nullptr;
    qint64 _pageIdx = -1;
    QString m_label;
    std::shared_ptr<CDestination> m_destination;
    bool m_isOpen = false;
    std::shared_ptr<IOutlineAnnotation> m_annotation;
    std::shared_ptr<IOutlineBookmark> m_bookmark;
    std::function<void()> m_action;
    QVariant _addData;
};

// A search-result node with its relevance.
class ScoredDocOutline : public DocOutline {
public:
    static std::shared_ptr<ScoredDocOutline> initWithName(const QString& label, const QString& path,
                                                          std::shared_ptr<ZOduSelection> selection, float score);
    float relScore() const { return m_relScore; }
    void setRelScore(float score) { m_relScore = score; }

private:
    float m_relScore = 0;
};

// The deepest node of the tree under root for a page: a binary search per
// level over the children. nullptr when a child without page (-1) is met.
DocOutline* outlineItemForPageIndex(qint64 page, DocOutline* root);

// The contents entry the reader of a page is in: at each level the entry
// that starts on the page, else the last to start before it (in page
// order, whatever the order of the rows: outlines of PDF files are not
// always sorted); a page before every entry of a level is in their parent,
// and before every entry of the book in none (nullptr, never root).
DocOutline* contentsEntryForPageIndex(qint64 page, DocOutline* root);

} // namespace wf
