#pragma once
// The annotations a reader draws on a PDF book's pages: lines, boxes,
// ellipses, free text, notes, links, highlight/strike-out/underline markups
// and freehand ink (the kinds, one class each, are in the files beside this
// one). They are our own: painted by us over the page (the PDF's own
// annotations are poppler's), never written into the PDF, and saved only in
// the book's notes file as note property dictionaries (noteProperties, and
// createAnnotationWithProperties to make one again).
//
// Geometry lives in page space: points, y growing upwards, limited to the
// page box by the view that edits it. Inside an annotation, line points,
// markup quadrilaterals and ink strokes are kept relative to the origin of
// its bounds, so moving the bounds moves everything.
//
// Ownership: annotations are shared (the page that shows one, the undo
// steps that can put it back, the annotation list); an annotation knows its
// page without owning it and remembers a page index while it is on none.
// Interface thread only. Dictionaries are untrusted (notes files arrive
// from the sync folder): every key is checked for its type and a value of
// the wrong kind is ignored, keeping the kind's default.
#include "annotations/ZOduAnnotation.h"

#include <QDateTime>
#include <QList>
#include <QPen>
#include <QPointF>
#include <QRectF>
#include <QVariantMap>

#include <memory>
#include <string>
#include <optional>

class CAnnotationAttributes;
class QPainter;

namespace wf {

class IAnnotationDocument;
class IAnnotationPage;
namespace FDF {
class Output;
}

// Kind codes shared by the views, the model and the tool buttons.
enum AnnotationKind : qint64 {
    kNoAnnotation = 0,
    kLineAnnotation = 100,
    kSquareAnnotation = 101,
    kCircleAnnotation = 102,
    kFreeTextAnnotation = 103,
    kNoteAnnotation = 104,
    kLinkAnnotation = 105,
    kHighlightAnnotation = 106,
    kStrikeOutAnnotation = 107,
    kUnderlineAnnotation = 108,
    kInkAnnotation = 109,
    kWidgetAnnotation = 112,
    kStampAnnotation = 113,
    // A tool mode, never a kind: a highlight that opens its note.
    kHighlightWithNoteTool = 210,
};

// The version of the notes files written now; older files are migrated.
inline constexpr qint64 kNotesFileVersion = 170;
// The contents a new ellipse carries when the dashed ellipse tool made it:
// the creation drag turns it dashed once it is large enough.
inline const QString kDashedCircleMarker = QStringLiteral("_wf_dashed");

// Border styles: 0 solid, 1 dashed, 2 beveled, 3 inset, 4 underline.
struct PDFBorder {
    double lineWidth = 1.0;
    int style = 0;
};

class CPDFAnnotation : public ZOduAnnotation {
public:
    ~CPDFAnnotation() override;
    CPDFAnnotation(const CPDFAnnotation&) = delete;
    CPDFAnnotation& operator=(const CPDFAnnotation&) = delete;

    // A new annotation from a note property dictionary, or null for a type
    // no kind reads. Without a document the annotation remembers the
    // dictionary's page index; with one, the caller places it on its page.
    static std::shared_ptr<CPDFAnnotation> createAnnotationWithProperties(const QVariantMap& properties,
                                                                          IAnnotationDocument* doc = nullptr);
    // The dash pattern of a dashed line of width w: [3w, 2w].
    static QList<double> _patternFromLineWidth(double w);

    // The annotation as a note property dictionary.
    virtual QVariantMap noteProperties() const;
    // The body of its FDF annotation dictionary (annotations/FDFWriting.h),
    // ISO Latin-1 bytes; appended to a file being written, or on its own.
    virtual void appendFDFBody(FDF::Output& out) const;
    QByteArray fdfString() const;
    // Puts back a state taken with noteProperties (undo of an edit): the
    // text is dropped first so that a state without one leaves none.
    void restoreNoteProperties(const QVariantMap& properties);

    // ---- the annotation's own state ----
    QString type() const override { return m_type; }
    QRectF bounds() const { return m_bounds; }
    virtual void setBounds(const QRectF& bounds) { m_bounds = bounds; }
    // Null when the annotation has no text (which is not the same as "").
    QString contents() const override;
    bool hasContents() const { return m_contents.has_value(); }
    void setContents(const QString& contents);
    void removeContents() { m_contents.reset(); }
    QColor color() const override { return m_color; }
    void setColor(const QColor& color) override { m_color = color; }
    QDateTime modificationDate() const { return m_modificationDate; }
    void setModificationDate(const QDateTime& date) { m_modificationDate = date; }
    QString userName() const { return m_userName; }
    void setUserName(const QString& name) { m_userName = name; }
    bool shouldDisplay() const { return m_shouldDisplay; }
    void setShouldDisplay(bool on) { m_shouldDisplay = on; }
    bool shouldPrint() const { return m_shouldPrint; }
    void setShouldPrint(bool on) { m_shouldPrint = on; }

    // ---- border, line width and dashing ----
    std::optional<PDFBorder> border() const { return m_border; }
    void setBorder(std::optional<PDFBorder> border) { m_border = border; }
    // No border: 0, and setting it does nothing.
    double lineWidth() const override;
    void setLineWidth(double width) override;
    int borderStyle() const { return m_border ? m_border->style : 0; }
    QList<double> dashPattern() const { return m_dashPattern; }
    // A non-empty pattern gives the annotation a border when it has none.
    void setDashPattern(const QList<double>& pattern);
    bool dashed() const override { return !m_dashPattern.isEmpty(); }
    // Dashed: the pattern of the current line width; solid: none.
    void setDashed(bool dashed) override;

    // ---- page ----
    IAnnotationPage* page() const { return m_page; }
    // Pages call this when they take or give up the annotation.
    void setPage(IAnnotationPage* page) { m_page = page; }
    IAnnotationDocument* document() const;
    // The page's index when on a page, else the remembered index.
    qint64 pageIndex() const override;
    void setPageIndex(qint64 index) override { m_pageIdx = index; }
    qint64 privatePageIdx() const { return m_pageIdx; }
    void setPrivatePageIdx(qint64 index) { m_pageIdx = index; }

    // ---- what the kind can do ----
    qint64 annoteMode() const override;
    bool isLink() const { return m_type == QLatin1String("Link"); }
    bool isMarkup() const override { return false; }
    virtual bool isResizable() const { return !isMarkup(); }
    virtual bool isMovable() const { return isResizable(); }
    bool isMarkupNote() const override { return isMarkup() && hasContents(); }
    bool canEditNote() const override;
    bool hasNoteText() const override;
    // Notes and ink show a frame when selected.
    virtual bool haveSelectionBorder() const;

    // ---- the interface of the tools ----
    qint64 lineStyle() const override { return -1; }
    virtual void setLineStyle(qint64 style) {}
    void setLineStyleByTag(qint64 tag) override {}
    QColor notationColor() const override { return color(); }
    void setNotationColor(const QColor& color) override { setColor(color); }
    bool useAsNotationColor(const QColor& color) const override;
    QString hexColor() const override;
    void setText(const QString& text) override {}
    // The text under the annotation (a markup: its tip); empty when none.
    QString getTipText() const override;
    // The text of the page under the bounds made 3 points taller.
    virtual QString selectionString() const;

    // ---- hit tests and geometry (page space) ----
    // 0 a miss; 1 the annotation (a markup: 2 its note mark).
    virtual int hitTest(QPointF point) const;
    // The edge mask of the resize handle under the point (0 none); handles
    // measure 4 screen points at the scale.
    virtual unsigned resizeHandleForPoint(QPointF point, double scaleFactor) const;
    // The rect to redraw for the bounds (lines and highlights reach beyond).
    virtual QRectF displayRectForBounds(const QRectF& bounds) const { return bounds; }

    // ---- drawing: the painter maps page space (y up, points) ----
    virtual void draw(QPainter& painter) const {}
    // The frame and handles of a selected annotation, at the view's scale.
    virtual void drawSelectionHighlight(QPainter& painter, double scaleFactor) const;

    // Stamps the author ("CUseUserName", "CUserName", else the account's
    // full name) and, unless "CDisableModificationDate", the time.
    void registerUserName();

protected:
    CPDFAnnotation(const QString& type, const QRectF& bounds);
    // Reads the keys every kind shares; kinds read theirs after it.
    virtual void readProperties(const QVariantMap& properties, IAnnotationDocument* doc);
    // The line width and dash of a new annotation from the tools.
    void applyLine(double width, bool dashed);
    // The pen of the annotation's line drawn that wide: its colour, dashed
    // by its pattern.
    QPen linePen(double width) const;
    void setType(const QString& type) { m_type = type; }

private:
    QString m_type;
    QRectF m_bounds;
    std::optional<QString> m_contents;
    QColor m_color;
    QDateTime m_modificationDate;
    QString m_userName;
    std::optional<PDFBorder> m_border;
    QList<double> m_dashPattern;
    bool m_shouldDisplay = true;
    bool m_shouldPrint = true;
    IAnnotationPage* m_page = nullptr;
    qint64 m_pageIdx = 0;
};

// Values of a note property dictionary as the readers take them: a number
// or numeric text for "answers a float/int value"; nothing otherwise.
std::optional<double> notePropertyDouble(const QVariant& value);
std::optional<qint64> notePropertyInteger(const QVariant& value);
// The value when it is a string; nothing otherwise. Every text of a note
// comes in here, whatever brought it (the notes file, the sync folder, an
// FDF): an unpaired surrogate (which the binary notes format can carry)
// becomes U+FFFD, so that every page, RTF, FDF and print gets valid text.
std::optional<QString> notePropertyString(const QVariant& value);
// Geometry text of a dictionary, held to what a page can be (coordinates
// within a million points, sizes not negative), so that a hostile file
// can't carry values that no view can draw.
QRectF notePropertyRect(const QString& text);
QPointF notePropertyPoint(const QString& text);

} // namespace wf
