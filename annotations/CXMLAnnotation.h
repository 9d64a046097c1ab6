#pragma once
// An annotation of a book shown in the web view (every format but PDF and
// comics): a note, link, highlight, strike-out or underline on a run of the
// book's text. It has no geometry of its own. The page scripts mark the
// text and answer a position string; the annotation keeps that string with
// its kind, colour, note, the marked text and an optional link, and saves
// itself in the book's notes file as a note property dictionary.
//
// Position strings: "[kkk,#rrggbb](page)positions", where the "[...]" head
// is only present when the web view makes a new mark from a selection:
// characters 1-3 are the kind code, characters 5-11 the colour. From the
// "(" on the string is the annotation's selPosition; up to the first "#"
// after the ")" it is its pageSelPos (the web view's key). The positions
// themselves belong to the page scripts; this class never looks into them.
//
// A position that no longer resolves to its text (an older layout, a
// damaged notes file) keeps its annotation: it is marked unresolved by the
// view, saved again unchanged, and never drawn on other text.
//
// Ownership: shared (the view's list, undo steps, the annotation list);
// nested annotations are held by the annotation they lie in. Interface
// thread only. Dictionaries come from notes files, which are untrusted:
// every value is checked for its type.
#include "annotations/ZOduAnnotation.h"

#include <QList>
#include <QVariantMap>

#include <memory>

namespace wf {

class CXMLAnnotation : public ZOduAnnotation {
public:
    // Stores the kind; nothing else is set.
    explicit CXMLAnnotation(qint64 type = 0);
    ~CXMLAnnotation() override;
    CXMLAnnotation(const CXMLAnnotation&) = delete;
    CXMLAnnotation& operator=(const CXMLAnnotation&) = delete;

    // A new annotation of a position string (with its "[kind,colour]"
    // head); null when the string has no "(" or no ")" after it. Only the
    // hex colour is set: the colour object stays unset until the view sets it.
    static std::shared_ptr<CXMLAnnotation> annotationWithSelectionPosition(const QString& position);
    // A stored annotation. One without a position to find its text by is
    // made all the same (unresolved): a notes file is never thinned out by
    // being read and saved again.
    static std::shared_ptr<CXMLAnnotation> initNoteWithProperties(const QVariantMap& properties);
    // The note property dictionary; unset values leave their keys out.
    // Keys of the stored dictionary that this class does not read are
    // written back as they were.
    QVariantMap noteProperties() const;

    // ---- nesting ----
    void addSubAnnotation(const std::shared_ptr<CXMLAnnotation>& annotation);
    void removeSubAnnotation(const CXMLAnnotation* annotation);
    bool containsSubAnnotation(const CXMLAnnotation* annotation) const;
    QList<std::shared_ptr<CXMLAnnotation>> subAnnotations() const { return m_subAnnotations; }

    // ---- the annotation interface ----
    qint64 annoteMode() const override { return m_annotationType; }
    qint64 jsType() const { return m_annotationType; }
    QString type() const override;
    bool isMarkup() const override;
    bool isMarkupNote() const override { return isMarkup() && !m_contents.isEmpty(); }
    bool canEditNote() const override { return true; }
    // A link mark is text that leads somewhere, not a PDF link area.
    bool isLink() const { return false; }
    bool hasNoteText() const override;
    QString contents() const override { return m_contents; }
    void setText(const QString& text) override { m_contents = text; }
    void setContents(const QString& text) { m_contents = text; }
    QColor color() const override { return m_color; }
    void setColor(const QColor& color) override { m_color = color; }
    QColor notationColor() const override { return m_color; }
    // Sets the colour and its hex form.
    void setNotationColor(const QColor& color) override;
    bool useAsNotationColor(const QColor& color) const override;
    QString hexColor() const override { return m_hexColor; }
    void setHexColor(const QString& color) override { m_hexColor = color; }
    // The tip text, else the marked text; the answer is kept as the tip.
    QString getTipText() const override;
    QString tipText() const { return m_tipText; }
    void setTipText(const QString& text) { m_tipText = text; }
    QString linkURL() const override { return m_link; }
    void setLinkURL(const QString& url) override { m_link = url; }
    QUrl URL() const override;
    QUrl trueURL() const override { return URL(); }
    qint64 pageIndex() const override { return m_pageIndex; }
    void setPageIndex(qint64 index) override { m_pageIndex = index; }
    // Marks on text have no lines: the line menus have nothing to set.
    double lineWidth() const override { return 0.0; }
    qint64 lineStyle() const override { return -1; }
    bool dashed() const override { return false; }

    // ---- the web view's state ----
    QString selPosition() const { return m_selPosition; }
    // Also sets pageSelPos: the position up to its first "#".
    void setSelPosition(const QString& position);
    QString pageSelPos() const { return m_pageSelPos; }
    void setPageSelPos(const QString& position) { m_pageSelPos = position; }
    // pageSelPos after its first ")"; all of it when it has none.
    QString inPagePosition() const;
    qint64 annotationType() const { return m_annotationType; }
    void setAnnotationType(qint64 type) { m_annotationType = type; }
    // The marked text as the page scripts answered it when they drew the mark.
    QString rangeText() const { return m_rangeText; }
    void setRangeText(const QString& text) { m_rangeText = text; }
    // Whether the mark is drawn in the loaded page now.
    bool hasRange() const { return m_hasRange; }
    void setHasRange(bool on) { m_hasRange = on; }
    // The page scripts could not find the position's text when asked to
    // draw the mark: kept and saved as it was, listed, never drawn.
    bool isUnresolved() const { return m_unresolved; }
    void setUnresolved(bool on) { m_unresolved = on; }
    int status() const { return m_status; }
    void setStatus(int status) { m_status = status; }

private:
    int m_status = 0;
    QColor m_color;
    QList<std::shared_ptr<CXMLAnnotation>> m_subAnnotations;
    qint64 m_pageIndex = 0;
    QString m_selPosition;
    QString m_pageSelPos;
    qint64 m_annotationType = 0;
    bool m_hasRange = false;
    bool m_unresolved = false;
    QString m_rangeText;
    QString m_hexColor;
    QString m_contents;
    mutable QString m_tipText;
    QString m_link;
    QVariantMap m_otherProperties;
};

} // namespace wf
