// The annotation side of the PDF view: the tools and their settings, the
// active annotation, adding, removing and moving annotations as undo steps
// of the book document, their notes, redrawing and drawing them on the
// pages, and making new ones from a kind code. Editing in place is
// CPDFViewAnnotationEditing.cpp; the pointer side is
// CPDFViewAnnotationMouse.cpp.
//
// Undo: adding and removing are their own steps ("Add Annotation", "Remove
// Annotation"), notes of markups "Add Note"/"Remove Note". Every other
// change of the active annotation (moving, resizing, colour, lines, text,
// font) becomes one "Edit Annotation" step that puts its whole state back:
// the view keeps the active annotation's state as last taken and compares.
#include "pdf/CPDFView.h"

#include "annotations/AnnotationDrawing.h"
#include "annotations/AnnotationGeometry.h"
#include "annotations/CPDFAnnotationFreeText.h"
#include "annotations/CPDFAnnotationInk.h"
#include "annotations/CPDFAnnotationLine.h"
#include "annotations/CPDFAnnotationLink.h"
#include "annotations/CPDFAnnotationMarkup.h"
#include "annotations/CPDFAnnotationNote.h"
#include "annotations/CPDFAnnotationShapes.h"
#include "app/AppMenus.h"
#include "app/IDocContentsViewController.h"
#include "app/PageThumbnailSource.h"
#include "foundation/ColorStrings.h"
#include "foundation/EventUtils.h"
#include "pdf/CPDFDocument.h"
#include "pdf/CPDFPage.h"
#include "pdf/PDFNoteEditor.h"
#include "reader/CNotePopWindow.h"
#include "platform/Defaults.h"
#include "platform/Notify.h"
#include "platform/UndoManager.h"

#include <QPageSize>
#include <QPdfWriter>
#include <QBuffer>
#include <QApplication>
#include <QButtonGroup>
#include <QColorDialog>
#include <QHBoxLayout>
#include <QPainterPath>
#include <QToolButton>
#include <QWidgetAction>
#include <QCursor>
#include <QFontDialog>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMenu>
#include <QPainter>

#include <cmath>

using namespace wf;

namespace {

// A free function has no tr(), so the context is named by hand. If no translation is loaded for
// it, Qt returns the English text itself.
QString actionName(const char* text)
{
    return QCoreApplication::translate("CPDFView", text);
}

// The pointer is cast to the base type first because a QVariant remembers the exact type put in: a
// receiver has to ask for a shared_ptr of ZOduAnnotation. The variant shares ownership, so the
// annotation lives at least as long as the notification's data.
QVariant annotationValue(const std::shared_ptr<CPDFAnnotation>& a)
{
    return QVariant::fromValue(std::static_pointer_cast<ZOduAnnotation>(a));
}

} // namespace

// ---- tools and modes ---------------------------------------------------------------------------------------

void CPDFView::setupNotationTools(const CAnnotationAttributes& attributes)
{
    setToolMode(2);
    m_notationAttributes = attributes;
}

// The test relies on the numeric order of the kind constants. A new kind is accepted only if its
// value lies between line and ink or it is named here, as the highlight with note is.
bool CPDFView::canAnnotate(qint64 kind) const
{
    return (kind >= kLineAnnotation && kind <= kInkAnnotation) || kind == kHighlightWithNoteTool;
}

namespace {

// One layer of marks for an export: a PDF of one page per marked page.
struct OverlayLayer {
    // The order of these members matters: the buffer writes into pdf, the writer into the buffer
    // and the painter onto the writer. Members are destroyed in reverse order, so each one goes
    // before the one it depends on.
    QByteArray pdf;
    QBuffer buffer{&pdf};
    std::unique_ptr<QPdfWriter> writer;
    QPainter painter;

    // Starts the next page, of the crop box's size (points); false when the
    // writer can't be painted on.
    bool nextPage(const QRectF& box)
    {
        // ExactMatch keeps Qt from snapping a crop box that is nearly a standard paper size to
        // that size, which would put the layer out of register with its page.
        const QPageSize size(box.size(), QPageSize::Point, QString(), QPageSize::ExactMatch);
        if (!writer) {
            buffer.open(QIODevice::WriteOnly);
            writer = std::make_unique<QPdfWriter>(&buffer);
            // At 72 dots per inch one device unit is one point, so page coordinates can be drawn
            // without scaling.
            writer->setResolution(72);
            writer->setPageSize(size);
            writer->setPageMargins(QMarginsF(0, 0, 0, 0));
            writer->setCreator(QStringLiteral("Wrenfield"));
            if (!painter.begin(writer.get()))
                return false;
        } else {
            // The size has to be set before newPage(), since it applies to the page that call
            // starts. The first page gets its size in the same way, before painter.begin().
            writer->setPageSize(size);
            writer->newPage();
        }
        painter.setRenderHint(QPainter::Antialiasing);
        // Page space is y up from the crop box's bottom left.
        painter.setTransform(QTransform(1, 0, 0, -1, -box.left(), box.bottom()));
        return true;
    }
    QByteArray finish()
    {
        // The painter must end before the writer is destroyed, and ending it is what completes the
        // PDF. Only then are the bytes in pdf a whole file. If no page was ever started, the
        // result is empty.
        if (painter.isActive())
            painter.end();
        writer.reset();
        return pdf;
    }
};

// Highlights lay their colour under the words: the PDF writer knows no
// blend modes, so they go on a layer of their own that is multiplied in.
bool isMultiplied(const CPDFAnnotation& a)
{
    // Type 0 is the one addAnnotationWithType() passes for both highlight kinds; strike-out gets 1
    // and underline 2. The isMarkup() test comes first because the static_cast is valid only for
    // markups.
    return a.isMarkup() && static_cast<const CPDFAnnotationMarkup&>(a).markupType() == 0;
}

} // namespace

// Draws the printable annotations of the given pages, or of all pages when the list is empty, into
// two PDFs whose pages run in step. Page n of either PDF belongs to the n-th entry of
// overlay.pages and overlay.boxes, not to page n of the document: with marks on pages 0 and 3
// only, both PDFs have two pages and overlay.pages is {0, 3}.
wf::PdfPages::Overlay CPDFView::annotationOverlay(const QList<qint64>& pages) const
{
    wf::PdfPages::Overlay overlay;
    if (!m_document)
        return overlay;
    QList<qint64> wanted = pages;
    if (wanted.isEmpty())
        for (qint64 i = 0; i < qint64(m_document->pageCount()); ++i)
            wanted.append(i);
    // What shows on paper is the marks, never the frame and handles of the
    // one being edited.
    OverlayLayer marks, multiplied;
    bool anyMultiplied = false;
    for (qint64 index : std::as_const(wanted)) {
        const CPDFPage* page = m_document->page(index);
        if (!page)
            continue;
        QList<std::shared_ptr<CPDFAnnotation>> shown;
        for (const std::shared_ptr<CPDFAnnotation>& a : page->annotationList())
            if (a->shouldDisplay() && a->shouldPrint())
                shown.append(a);
        const QRectF box = page->bounds();
        // A page skipped here gets no page in either layer and no entry in overlay.pages, which
        // keeps the numbering dense.
        if (shown.isEmpty() || box.isEmpty())
            continue;
        // Both layers get a page even if one of them stays blank, because a page number has to
        // mean the same page in both. If either can't be painted on, the whole overlay is given up
        // and an empty one returned.
        if (!marks.nextPage(box) || !multiplied.nextPage(box))
            return {};
        for (const std::shared_ptr<CPDFAnnotation>& a : std::as_const(shown)) {
            const bool multiply = isMultiplied(*a);
            anyMultiplied = anyMultiplied || multiply;
            a->draw(multiply ? multiplied.painter : marks.painter);
        }
        // Note rectangles are drawn in a second pass, so that no annotation later in the list
        // covers them. They go on the plain layer even when their markup is a highlight, and so
        // are not multiplied.
        for (const std::shared_ptr<CPDFAnnotation>& a : std::as_const(shown))
            if (a->isMarkup())
                static_cast<const CPDFAnnotationMarkup*>(a.get())->drawNoteRect(marks.painter);
        // The reader's links lead where they lead on screen.
        for (const std::shared_ptr<CPDFAnnotation>& a : std::as_const(shown)) {
            const auto* link = dynamic_cast<const CPDFAnnotationLink*>(a.get());
            if (!link)
                continue;
            wf::PdfPages::Overlay::Link out;
            out.page = index;
            out.rect = link->bounds();
            const PDFLinkAction action = link->mouseUpAction();
            // A web address wins over a jump inside the document. A link with neither an address
            // nor a valid target page is left out.
            if (const QUrl url = link->trueURL(); !url.isEmpty()) {
                out.uri = url.toString();
            } else if (action.kind == PDFLinkAction::GoTo && action.pageIndex >= 0) {
                out.targetPage = action.pageIndex;
                out.targetPoint = action.point;
            } else {
                continue;
            }
            overlay.links.append(out);
        }
        // Recorded in the same order as the pages were started, which is what ties these lists to
        // the PDF pages.
        overlay.pages.append(index);
        overlay.boxes.append(box);
    }
    overlay.pdf = marks.finish();
    const QByteArray multipliedPdf = multiplied.finish();
    // The second layer is handed over only if something was drawn on it; otherwise it holds
    // nothing but blank pages.
    if (anyMultiplied)
        overlay.multiplied = multipliedPdf;
    if (overlay.pages.isEmpty())
        overlay.pdf.clear();
    return overlay;
}

// Joins one stamp for each displayed annotation, in list order, so reordering them can change the
// result as well. A page that doesn't exist and a page with nothing displayed both give an empty
// string.
QString CPDFView::thumbnailStampOfPage(qint64 page) const
{
    const CPDFPage* p = m_document ? m_document->page(page) : nullptr;
    if (!p)
        return {};
    QStringList parts;
    for (const std::shared_ptr<CPDFAnnotation>& a : p->annotationList())
        if (a->shouldDisplay())
            parts << wf::stampOfProperties(a->noteProperties());
    return parts.join(QLatin1Char('\n'));
}

void CPDFView::drawAnnotationsOnThumbnail(qint64 page, QImage& picture) const
{
    const CPDFPage* p = m_document ? m_document->page(page) : nullptr;
    // Rotation 0 is used here and again in pageToView() below. The two must agree, or the scale
    // would be worked out for a page with its sides swapped.
    const QSizeF shown = p ? p->geometry().displaySize(0) : QSizeF();
    if (!p || picture.isNull() || shown.isEmpty())
        return;
    // Painting with blend modes needs a suitable format, and QPainter can't paint on indexed
    // images at all. The picture is replaced before the painter is opened on it, not while it is
    // in use.
    if (picture.format() != QImage::Format_ARGB32_Premultiplied)
        picture = picture.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    QPainter painter(&picture);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setClipRect(picture.rect());
    // The smaller ratio makes the whole page fit. A page of 500 by 800 on a picture of 100 by 200
    // gives min(0.2, 0.25) = 0.2, so it takes up 100 by 160 from the top left corner.
    const double scale = std::min(picture.width() / shown.width(), picture.height() / shown.height());
    painter.setTransform(p->geometry().pageToView(0, scale, QPointF(0, 0)));
    for (const std::shared_ptr<CPDFAnnotation>& a : p->annotationList()) {
        if (!a->shouldDisplay())
            continue;
        // Highlights lie under the words, as on the page.
        painter.setCompositionMode(isMultiplied(*a) ? QPainter::CompositionMode_Multiply
                                                    : QPainter::CompositionMode_SourceOver);
        a->draw(painter);
    }
    // The last annotation may have left Multiply set; the note rectangles have to be painted
    // normally.
    painter.setCompositionMode(QPainter::CompositionMode_SourceOver);
    for (const std::shared_ptr<CPDFAnnotation>& a : p->annotationList())
        if (a->shouldDisplay() && a->isMarkup())
            static_cast<const CPDFAnnotationMarkup*>(a.get())->drawNoteRect(painter);
}

// Returns true when the tool is now, or already was, the chosen one. It returns false when the
// call was used up in marking the selected text and the mode stayed as it was.
bool CPDFView::setAnnotationMode(qint64 kind)
{
    if (kind == m_annotationMode)
        return true;
    // Marking at once happens only when no tool is active and the selection can be seen, so a
    // forgotten selection elsewhere in the document is not marked by choosing a tool. The kind
    // test relies on numeric order, with links taken out of the range.
    if (hasTextSelection() && m_annotationMode == 0 && kind >= kNoteAnnotation && kind <= kUnderlineAnnotation &&
        kind != kLinkAnnotation && m_selection && isSelectionVisible(*m_selection)) {
        // The selected text is marked at once; the tool is not chosen.
        const qint64 made = kind == kNoteAnnotation ? kHighlightWithNoteTool : kind;
        addAnnotationWithType(made);
        // The selection is cleared only after the annotation is made, because its lines are read
        // from m_selection.
        clearSelection();
        if (made == kHighlightWithNoteTool && m_activeAnnotation)
            editAnnotationPopup(m_activeAnnotation, false);
        return false;
    }
    m_annotationMode = kind;
    m_actionOnce = false;
    clearSelection();
    if (!m_keepActive) {
        setActiveAnnotation(nullptr);
        setFocus(Qt::OtherFocusReason);
    }
    unsetCursor();
    return true;
}

void CPDFView::setNotationColor(const QColor& color)
{
    // The current mode tells the attributes which tool's colour is meant; the setters below pass
    // it for the same reason.
    m_notationAttributes.setNotationColor(color, m_annotationMode);
}

double CPDFView::notationLineThickness() const
{
    return m_notationAttributes.notationLineThickness(m_annotationMode);
}

void CPDFView::setNotationLineThickness(double thickness)
{
    m_notationAttributes.setNotationLineThickness(thickness, m_annotationMode);
}

void CPDFView::setNotationDashed(bool dashed)
{
    m_notationAttributes.setNotationDashed(dashed, m_annotationMode);
}

void CPDFView::setNotationLineStyle(qint64 style)
{
    m_notationAttributes.setNotationLineStyle(style, m_annotationMode);
}

QColor CPDFView::currentNotationColor() const
{
    // With an annotation selected its own colour counts, not the one the tool would use next.
    return m_activeAnnotation ? m_activeAnnotation->notationColor() : notationColor();
}

// ---- the active annotation ---------------------------------------------------------------------------------

IRealAnnotation* CPDFView::activeAnnotation() const
{
    return m_activeAnnotation.get();
}

void CPDFView::setActiveAnnotation(std::shared_ptr<CPDFAnnotation> annotation)
{
    if (m_activeAnnotation) {
        setNeedsDisplayForAnnotation(m_activeAnnotation.get());
        // Choosing the annotation that is already active only redraws it: no edit is committed, no
        // undo step recorded and no notification sent.
        if (m_activeAnnotation == annotation)
            return;
        // Editing is committed first, so that what was typed is part of the state compared next.
        // Both steps come before the switch below, because recordAnnotationEdit() ignores anything
        // but the active annotation.
        commitEditing();
        // The last change of the one let go is a step of its own.
        recordAnnotationEdit(m_activeAnnotation);
    }
    if (!m_activeAnnotation && !annotation)
        return;
    // A note editor stays open when its annotation is let go (the tool
    // ending after placing a note); selecting another closes it.
    if ((m_noteEditor || m_notePopup) && annotation && m_noteEditorAnnotation.lock() != annotation)
        closeNoteEditor();
    m_activeAnnotation = std::move(annotation);
    // Takes the starting state for the next comparison, and has to follow the assignment, since an
    // annotation that isn't active is ignored. A null annotation clears the stored state.
    rememberAnnotationState(m_activeAnnotation);
    if (m_activeAnnotation)
        setNeedsDisplayForAnnotation(m_activeAnnotation.get());
    Notify::post(kCBookViewActiveAnnotationDidChangeNotification, this);
}

void CPDFView::setAnnotationColor(IRealAnnotation* annotation, const QColor& color)
{
    auto* raw = dynamic_cast<CPDFAnnotation*>(annotation);
    if (!raw || !color.isValid())
        return;
    // An undo step keeps the annotation alive, so the raw pointer has to be traced back to its
    // owning pointer. The active annotation is tried first, then those of the document. One found
    // in neither place is left unchanged.
    std::shared_ptr<CPDFAnnotation> a;
    if (m_activeAnnotation.get() == raw) {
        a = m_activeAnnotation;
    } else {
        for (const std::shared_ptr<CPDFAnnotation>& each : allAnnotations())
            if (each.get() == raw)
                a = each;
    }
    if (!a)
        return;
    a->setNotationColor(color);
    setNeedsDisplayForAnnotation(a.get());
    recordAnnotationEdit(a);
    tellDelegateOfUpdate(a.get());
    if (a->annoteMode() == kHighlightAnnotation)
        m_lastHighlightColor = color;
}

// ---- undo --------------------------------------------------------------------------------------------------

UndoManager* CPDFView::documentUndoManager() const
{
    IRealViewDelegate* d = delegate();
    // Null without a delegate. Callers test for this, and their change then goes ahead without an
    // undo step.
    return d ? d->undoManager() : nullptr;
}

void CPDFView::rememberAnnotationState(const std::shared_ptr<CPDFAnnotation>& a)
{
    // Another annotation leaves the stored state alone, so callers can pass whichever one they
    // have just changed. Null means that nothing is active, and clears the state.
    if (!a || a != m_activeAnnotation) {
        if (!a) {
            m_activeState.clear();
            m_activeStatePage = -1;
            m_activeStatePlace = -1;
        }
        return;
    }
    m_activeState = a->noteProperties();
    m_activeStatePage = a->pageIndex();
    CPDFPage* page = pageOf(a.get());
    // The place in the page's list is kept as well, so that undoing a move to another page can
    // restore the drawing order. It is -1 for an annotation on no page.
    m_activeStatePlace = page ? page->annotationList().indexOf(a) : -1;
}

void CPDFView::recordAnnotationEdit(const std::shared_ptr<CPDFAnnotation>& a)
{
    // Without a stored state there is nothing to compare with, and nothing an undo could put back.
    if (!a || a != m_activeAnnotation || m_activeState.isEmpty())
        return;
    QVariantMap now = a->noteProperties();
    const qint64 page = a->pageIndex();
    // The author and time of the edit are no edit of their own.
    QVariantMap before = m_activeState;
    // Only the copies being compared lose these two entries. The undo step gets the full
    // m_activeState, so the former author and time come back with the rest.
    for (QVariantMap* m : {&now, &before}) {
        m->remove(QStringLiteral("modificationDate"));
        m->remove(QStringLiteral("userName"));
    }
    // The page is compared separately, so that a move to another page counts even if the
    // properties come out equal.
    if (now == before && page == m_activeStatePage)
        return;
    // Copied to locals because rememberAnnotationState() overwrites the members at the end, while
    // the undo step needs the old values.
    const QVariantMap state = m_activeState;
    const qint64 statePage = m_activeStatePage;
    const qsizetype statePlace = m_activeStatePlace;
    // Called only once a real change is found, and before the state is taken again, so that the
    // new author entry belongs to the next starting state.
    a->registerUserName();
    if (UndoManager* undo = documentUndoManager()) {
        // The undo manager belongs to the document and may outlive the view. The guarded pointer
        // turns the step into a no-op once the view is gone.
        QPointer<CPDFView> self(this);
        undo->registerUndo(this, [self, a, state, statePage, statePlace] {
            if (self)
                self->restoreAnnotationState(a, state, statePage, statePlace);
        });
        undo->setActionName(actionName("Edit Annotation"));
    }
    // The state after this edit is the start of the next one. Changing a colour from A to B and
    // then to C makes two steps, the first holding A and the second B.
    rememberAnnotationState(a);
}

// Puts back the whole state that recordAnnotationEdit() saved, page and place in the list
// included. It serves both undo and redo, because each run registers its own reverse.
void CPDFView::restoreAnnotationState(const std::shared_ptr<CPDFAnnotation>& a, const QVariantMap& state,
                                      qint64 pageIndex, qsizetype placeOnPage)
{
    if (!a)
        return;
    // The state it leaves is what redo puts back.
    const QVariantMap current = a->noteProperties();
    const qint64 currentPage = a->pageIndex();
    CPDFPage* now = pageOf(a.get());
    const qsizetype currentPlace = now ? now->annotationList().indexOf(a) : -1;
    // The reverse step is registered with values read before anything is changed. Reading the
    // place after the move below would record the wrong position.
    if (UndoManager* undo = documentUndoManager()) {
        QPointer<CPDFView> self(this);
        undo->registerUndo(this, [self, a, current, currentPage, currentPlace] {
            if (self)
                self->restoreAnnotationState(a, current, currentPage, currentPlace);
        });
        undo->setActionName(actionName("Edit Annotation"));
    }
    commitEditing();
    setNeedsDisplayForAnnotation(a.get());
    CPDFPage* then = m_document ? m_document->page(pageIndex) : nullptr;
    // The annotation changes pages only if both pages exist and differ. Otherwise it stays on its
    // page and only its properties are restored. The redraws before and after cover the old and
    // the new position.
    if (now && then && now != then) {
        // Back in its place among the annotations of the page it left.
        now->removeAnnotation(a.get());
        then->addAnnotation(a, placeOnPage);
    }
    a->restoreNoteProperties(state);
    setNeedsDisplayForAnnotation(a.get());
    // The restored state must become the new starting point. Otherwise the next
    // recordAnnotationEdit() would see the undo itself as an edit and register another step.
    if (a == m_activeAnnotation)
        rememberAnnotationState(a);
    tellDelegateOfUpdate(a.get());
}

void CPDFView::tellDelegateOfUpdate(const CPDFAnnotation* annotation)
{
    if (IRealViewDelegate* d = delegate())
        d->CBookView_didUpdateAnnotation(this, const_cast<CPDFAnnotation*>(annotation));
}

// ---- bookkeeping ---------------------------------------------------------------------------------------------

CPDFPage* CPDFView::pageOf(const CPDFAnnotation* a)
{
    // Null for a null annotation, for one that is on no page and for a page of another type.
    // Callers take null to mean that the annotation isn't placed in this document view.
    return a ? dynamic_cast<CPDFPage*>(a->page()) : nullptr;
}

void CPDFView::annotationsWereAdded()
{
    viewport()->update();
}

QList<std::shared_ptr<CPDFAnnotation>> CPDFView::allAnnotations() const
{
    return m_document ? m_document->notes() : QList<std::shared_ptr<CPDFAnnotation>>();
}

// Adding and removing register each other as undo, which gives redo as well. Neither names the
// step, since the same code runs for undoing the opposite action; the calling methods set the
// name.
void CPDFView::addAnnotation(const std::shared_ptr<CPDFAnnotation>& annotation, CPDFPage* page, qsizetype at)
{
    if (!annotation || !page)
        return;
    if (UndoManager* undo = documentUndoManager()) {
        QPointer<CPDFView> self(this);
        undo->registerUndo(this, [self, annotation] {
            if (self)
                self->removeAnnotation(annotation);
        });
    }
    // Set on every way in, also when an undo brings a removed annotation back.
    annotation->setShouldDisplay(true);
    annotation->setShouldPrint(true);
    page->addAnnotation(annotation, at);
    setNeedsDisplayForAnnotation(annotation.get());
    Notify::post(kCBookViewDidAddAnnotationNotification, this,
                 {{QStringLiteral("page"), page->pageIndex()}, {QStringLiteral("annotation"), annotationValue(annotation)}});
}

void CPDFView::removeAnnotation(const std::shared_ptr<CPDFAnnotation>& annotation)
{
    // An annotation that is already off its page gives null here, so removing it twice does
    // nothing and registers no second step.
    CPDFPage* page = pageOf(annotation.get());
    if (!page)
        return;
    // The parameter is a reference and may be m_activeAnnotation itself, as when
    // removeActiveAnnotation() calls. Setting the active annotation to null further down would
    // then empty it, so an owning copy is used from here on.
    const std::shared_ptr<CPDFAnnotation> keep = annotation;
    if (UndoManager* undo = documentUndoManager()) {
        // Undo puts it back in its place among the page's annotations (the
        // order they are drawn, listed and saved in). The steps of a group
        // are undone last first, so the places of several are right too.
        const qsizetype at = page->annotationList().indexOf(keep);
        QPointer<CPDFView> self(this);
        undo->registerUndo(this, [self, keep, page, at] {
            if (self && self->m_document && self->m_document->page(page->pageIndex()) == page)
                self->addAnnotation(keep, page, at);
        });
    }
    // Editing, selection and note editor are wound up while the annotation is still on its page,
    // because redrawing it and recording its last change both look the page up.
    if (keep == m_editedAnnotation)
        commitEditing();
    if (keep == m_activeAnnotation)
        setActiveAnnotation(nullptr);
    if ((m_noteEditor || m_notePopup) && m_noteEditorAnnotation.lock() == keep)
        closeNoteEditor();
    // Has to come before the removal: the area to redraw is found through the annotation's page,
    // and afterwards there is none.
    setNeedsDisplayForAnnotation(keep.get());
    page->removeAnnotation(keep.get());
    Notify::post(kCBookViewDidRemoveAnnotationNotification, this,
                 {{QStringLiteral("page"), page->pageIndex()}, {QStringLiteral("annotation"), annotationValue(keep)}});
}

void CPDFView::deleteAnnotation(const std::shared_ptr<CPDFAnnotation>& annotation)
{
    if (!annotation)
        return;
    // removeAnnotation() leaves the step unnamed, so the name is set here, after the step has been
    // registered.
    removeAnnotation(annotation);
    if (UndoManager* undo = documentUndoManager())
        undo->setActionName(actionName("Remove Annotation"));
}

bool CPDFView::removeActiveAnnotation()
{
    if (!m_activeAnnotation)
        return false;
    deleteAnnotation(m_activeAnnotation);
    return true;
}

// Removes several annotations for good, without undo.
void CPDFView::deleteAnnotations(const QList<std::shared_ptr<CPDFAnnotation>>& annotations)
{
    UndoManager* undo = documentUndoManager();
    if (undo)
        undo->disableUndoRegistration();
    for (const std::shared_ptr<CPDFAnnotation>& a : annotations)
        removeAnnotation(a);
    if (undo) {
        // Earlier steps may refer to the annotations just removed or to places in lists that have
        // since changed, so the whole history goes. Disabling and enabling must stay paired, or
        // later edits would register no steps.
        undo->removeAllActions();
        undo->enableUndoRegistration();
    }
}

bool CPDFView::removeAllAnnotations()
{
    // Notes still being read are among "all".
    if (m_document)
        m_document->finishReadingNotes();
    bool any = false;
    if (m_activeAnnotation) {
        // The active annotation goes through removeAnnotation(), which ends editing, closes its
        // note editor and clears the selection. The others are taken straight off their pages
        // below, without a notification each.
        removeAnnotation(m_activeAnnotation);
        any = true;
    }
    const qint64 count = m_document ? qint64(m_document->pageCount()) : 0;
    for (qint64 i = 0; i < count; ++i) {
        CPDFPage* page = m_document->page(i);
        // A list of its own, since the loop changes the page's annotations while walking through
        // it.
        const QList<std::shared_ptr<CPDFAnnotation>> own = page->myAnnotations();
        for (const std::shared_ptr<CPDFAnnotation>& a : own)
            page->removeAnnotation(a.get());
        any = any || !own.isEmpty();
    }
    viewport()->update();
    // This also drops the step that removing the active annotation has just registered.
    if (UndoManager* undo = documentUndoManager())
        undo->removeAllActions();
    return any;
}

void CPDFView::moveAnnotation(const std::shared_ptr<CPDFAnnotation>& annotation, CPDFPage* page, qsizetype at)
{
    CPDFPage* from = pageOf(annotation.get());
    // Moving within the same page is no move: nothing is registered and the place in the list
    // stays.
    if (!annotation || !page || !from || from == page)
        return;
    if (UndoManager* undo = documentUndoManager()) {
        // Its undo puts it back in its place among the annotations of this page.
        const qsizetype place = from->annotationList().indexOf(annotation);
        QPointer<CPDFView> self(this);
        // Undo calls this same method with the pages swapped and the old place, which in turn
        // registers the redo.
        undo->registerUndo(this, [self, annotation, from, place] {
            if (self)
                self->moveAnnotation(annotation, from, place);
        });
        undo->setActionName(actionName("Edit Annotation"));
    }
    setNeedsDisplayForAnnotation(annotation.get());
    // The page's list may hold the pointer that the parameter refers to, so a copy keeps the
    // annotation alive between leaving one page and joining the other. The redraws on both sides
    // of the move cover both pages.
    const std::shared_ptr<CPDFAnnotation> keep = annotation;
    from->removeAnnotation(keep.get());
    page->addAnnotation(keep, at);
    setNeedsDisplayForAnnotation(keep.get());
    // Its undo moves it back without a drag: the book's lists follow here.
    tellDelegateOfUpdate(keep.get());
}

// ---- notes of annotations --------------------------------------------------------------------------------------

void CPDFView::_addNoteText(const QString& text, const std::shared_ptr<CPDFAnnotation>& a)
{
    // This method and _removeNoteFromAnnotation() are each other's undo. Neither sets an action
    // name; the public methods do that after the first call.
    if (UndoManager* undo = documentUndoManager()) {
        QPointer<CPDFView> self(this);
        undo->registerUndo(this, [self, a] {
            if (self)
                self->_removeNoteFromAnnotation(a);
        });
    }
    a->setText(text);
    setNeedsDisplayForAnnotation(a.get());
    // The new text becomes part of the stored state; otherwise the next comparison would record it
    // a second time as "Edit Annotation".
    rememberAnnotationState(a);
    tellDelegateOfUpdate(a.get());
    // An open editor still showing other text would be out of date after an undo or redo, so it is
    // closed. If its text already matches, it stays open.
    if ((m_noteEditor || m_notePopup) && m_noteEditorAnnotation.lock() == a && noteEditorText() != text)
        closeNoteEditor();
}

void CPDFView::_removeNoteFromAnnotation(const std::shared_ptr<CPDFAnnotation>& a)
{
    // Read before it is cleared below: the undo step needs the text to put back.
    const QString text = a->contents();
    if (UndoManager* undo = documentUndoManager()) {
        QPointer<CPDFView> self(this);
        undo->registerUndo(this, [self, a, text] {
            if (self)
                self->_addNoteText(text, a);
        });
    }
    a->setText(QString());
    setNeedsDisplayForAnnotation(a.get());
    rememberAnnotationState(a);
    tellDelegateOfUpdate(a.get());
    // An editor that is already empty agrees with the annotation and can stay open, so someone who
    // deletes all the text while typing keeps the editor.
    if ((m_noteEditor || m_notePopup) && m_noteEditorAnnotation.lock() == a && !noteEditorText().isEmpty())
        closeNoteEditor();
}

void CPDFView::removeNoteFromAnnotation(const std::shared_ptr<CPDFAnnotation>& annotation)
{
    if (!annotation)
        return;
    _removeNoteFromAnnotation(annotation);
    if (UndoManager* undo = documentUndoManager())
        undo->setActionName(actionName("Remove Note"));
}

void CPDFView::setNoteText(const QString& text, const std::shared_ptr<CPDFAnnotation>& a)
{
    if (!a)
        return;
    // Only markups get note steps of their own. For other annotations the text is simply set and
    // the stored state brought up to date.
    if (a->isMarkup()) {
        if (text.isEmpty()) {
            if (a->hasContents()) {
                _removeNoteFromAnnotation(a);
                if (UndoManager* undo = documentUndoManager())
                    undo->setActionName(actionName("Remove Note"));
            }
            return;
        }
        // Only the first text registers a step. If "a" and then "ab" arrive, the second call just
        // replaces the text. One undo removes the whole note, and since
        // _removeNoteFromAnnotation() reads the text at that moment, redo brings back "ab".
        if (!a->hasContents()) {
            if (UndoManager* undo = documentUndoManager()) {
                QPointer<CPDFView> self(this);
                undo->registerUndo(this, [self, a] {
                    if (self)
                        self->_removeNoteFromAnnotation(a);
                });
                undo->setActionName(actionName("Add Note"));
            }
        }
        a->setText(text);
        setNeedsDisplayForAnnotation(a.get());
    } else {
        a->setText(text);
    }
    // Note text is no "Edit Annotation" step.
    rememberAnnotationState(a);
    tellDelegateOfUpdate(a.get());
}

// ---- redrawing and geometry ----------------------------------------------------------------------------------

QTransform CPDFView::pageToViewTransform(qint64 page) const
{
    const CPDFPage* p = m_document ? m_document->page(page) : nullptr;
    const QRectF r = pageRectInView(page);
    // Without such a page the result is the identity, so points mapped with it come out unchanged.
    if (!p || r.isNull())
        return QTransform();
    return p->geometry().pageToView(p->rotation(), m_scale, r.topLeft());
}

QPointF CPDFView::convertPointFromPage(QPointF pagePoint, qint64 page) const
{
    return pageToViewTransform(page).map(pagePoint);
}

void CPDFView::setNeedsDisplayInRect(const QRectF& pageRect, qint64 page)
{
    QRectF r = convertRectFromPage(pageRect, page);
    if (r.isNull())
        return;
    // Widens by one page point, then by five pixels after rounding outwards. At scale 2, a span
    // from 100 to 200 becomes 98 to 202 and then 93 to 207. What lies outside the viewport is cut
    // off, and an empty remainder asks for no repaint.
    r.adjust(-m_scale, -m_scale, m_scale, m_scale);
    QRect dirty = r.toAlignedRect().adjusted(-5, -5, 5, 5);
    dirty = dirty.intersected(viewport()->rect());
    if (!dirty.isEmpty())
        viewport()->update(dirty);
}

void CPDFView::setNeedsDisplayForAnnotation(const CPDFAnnotation* a)
{
    const CPDFPage* page = pageOf(a);
    if (!page)
        return;
    // Handles and frames reach a few screen points beyond the annotation.
    const double reach = 5.0 + 8.0 / std::max(m_scale, 0.01);
    // Dividing by the scale keeps the 8 a screen distance. At scale 2 the reach is 5 + 4 = 9
    // points, or 18 pixels; at scale 0.5 it is 5 + 16 = 21 points, or 10.5 pixels. The lower limit
    // of 0.01 prevents a division by zero.
    setNeedsDisplayInRect(a->displayRectForBounds(a->bounds()).adjusted(-reach, -reach, reach, reach),
                          page->pageIndex());
}

void CPDFView::setNeedsDisplayForAnnotation(IRealAnnotation* annotation)
{
    auto* a = dynamic_cast<CPDFAnnotation*>(annotation);
    if (!a)
        return;
    // The cast selects the overload above, which only redraws.
    setNeedsDisplayForAnnotation(static_cast<const CPDFAnnotation*>(a));
    // Code that changes an annotation through the interface and then asks for a redraw gets its
    // undo step here. A plain redraw finds no difference and records nothing.
    if (m_activeAnnotation.get() == a)
        recordAnnotationEdit(m_activeAnnotation);
}

void CPDFView::scrollAnnotationToVisible(const std::shared_ptr<CPDFAnnotation>& a)
{
    if (!a || !pageOf(a.get()))
        return;
    QRectF r = a->bounds();
    // A markup's rectangle is stretched to take in its note. With r at y 100 and a note at y 130
    // with height 40, the height becomes 130 + 40 - 100 = 70, and 80 with the margin added below.
    if (a->isMarkupNote())
        if (auto* markup = dynamic_cast<CPDFAnnotationMarkup*>(a.get()))
            r.setHeight(markup->getNoteBounds().y() + markup->getNoteBounds().height() - r.y());
    r.setHeight(r.height() + 10);
    goToRect(r, a->pageIndex());
}

void CPDFView::drawPageAnnotations(QPainter& painter, qint64 page)
{
    const CPDFPage* p = m_document ? m_document->page(page) : nullptr;
    if (!p)
        return;
    const QList<std::shared_ptr<CPDFAnnotation>>& list = p->annotationList();
    const bool inking = m_drag == Drag::Ink && m_gesture.inkPage == page;
    const bool active = m_activeAnnotation && pageOf(m_activeAnnotation.get()) == p;
    // A page without annotations still has to be drawn on while a first ink stroke is being made
    // there.
    if (list.isEmpty() && !inking && !active)
        return;
    painter.save();
    // The clip is given in view coordinates, so it must be set before the page transform.
    // Intersecting keeps the clip the painter came with, and the transform is likewise combined
    // with the existing one.
    painter.setClipRect(pageRectInView(page), Qt::IntersectClip);
    painter.setTransform(pageToViewTransform(page), true);
    for (const std::shared_ptr<CPDFAnnotation>& a : list) {
        // The free text being edited shows in its field.
        if (a->shouldDisplay() && a != m_editedAnnotation)
            a->draw(painter);
    }
    // A second pass, so that note rectangles lie above all the annotations of the page. The
    // selection frame and the stroke in progress follow on top of them.
    for (const std::shared_ptr<CPDFAnnotation>& a : list)
        if (a->isMarkup())
            static_cast<const CPDFAnnotationMarkup*>(a.get())->drawNoteRect(painter);
    if (active)
        m_activeAnnotation->drawSelectionHighlight(painter, m_scale);
    // The stroke isn't an annotation yet, so it is drawn from the gesture, with a pen built from
    // the current tool settings.
    if (inking && !m_gesture.ink.isEmpty()) {
        QPen pen(m_notationAttributes.lineColor());
        pen.setWidthF(m_notationAttributes.lineThickness());
        pen.setCapStyle(Qt::RoundCap);
        pen.setJoinStyle(Qt::RoundJoin);
        // Qt measures dash lengths in pen widths, so the pattern has to be converted using the
        // thickness, and a thickness of zero can't be used for that.
        if (m_notationAttributes.lineDashed() && m_notationAttributes.lineThickness() > 0)
            pen.setDashPattern(penDashPattern(
                CPDFAnnotation::_patternFromLineWidth(m_notationAttributes.lineThickness()),
                m_notationAttributes.lineThickness()));
        painter.setRenderHint(QPainter::Antialiasing, true);
        painter.setPen(pen);
        painter.setBrush(Qt::NoBrush);
        painter.drawPath(m_gesture.ink);
    }
    painter.restore();
}

// ---- making annotations --------------------------------------------------------------------------------------

void CPDFView::addAnnotationWithType(qint64 kind, const QColor& color)
{
    // The new annotation takes its colour from the tool settings, so the wanted colour is put
    // there for one call and the former one restored afterwards. An invalid colour asks for the
    // next highlight colour instead.
    const QColor previous = m_notationAttributes.highlightColor();
    m_notationAttributes.setHighlightColor(color.isValid() ? color : nextHighlightColor());
    addAnnotationWithType(kind);
    m_notationAttributes.setHighlightColor(previous);
}

void CPDFView::addAnnotationWithType(qint64 kind)
{
    addAnnotationWithType(kind, QPointF(viewport()->mapFromGlobal(QCursor::pos())));
    if (kind == kLinkAnnotation)
        if (auto* link = dynamic_cast<CPDFAnnotationLink*>(m_activeAnnotation.get()))
            link->setBorderType(1);
}

bool CPDFView::addAnnotationWithType(qint64 kind, QPointF viewPoint)
{
    if (!m_document || m_document->pageCount() == 0) {
        QApplication::beep();
        return false;
    }
    // Selected text decides the place, and the given point is then ignored. Squares and circles
    // leave 5 points around the text on each side; a note becomes a 16 by 16 rectangle at the
    // corner of the selection.
    if (m_selection && m_selection->hasCharacters()) {
        CPDFPage* page = m_selection->safeFirstPage();
        QRectF bounds = m_selection->boundsForPage(page->pageIndex());
        if (kind == kSquareAnnotation || kind == kCircleAnnotation)
            bounds.adjust(-5, -5, 5, 5);
        else if (kind == kNoteAnnotation)
            bounds = QRectF(bounds.topLeft(), QSizeF(16, 16));
        return addAnnotationWithType(kind, page, bounds) != nullptr;
    }
    // These kinds mark text and can't be made without a selection.
    if (kind == kHighlightAnnotation || kind == kStrikeOutAnnotation || kind == kUnderlineAnnotation ||
        kind == kHighlightWithNoteTool) {
        QApplication::beep();
        return false;
    }
    qint64 index = -1;
    QPointF point = viewPoint;
    if (visibleContentRect().contains(viewPoint))
        index = pageForPoint(viewPoint, false);
    // The point is outside the visible content or over no page, as when a command is chosen from a
    // menu. The middle of the viewport is tried instead, and if that finds no page either, the
    // middle of the current page's box is used.
    if (index < 0) {
        point = QRectF(viewport()->rect()).center();
        index = pageForPoint(point, true);
    }
    CPDFPage* page = index >= 0 ? m_document->page(index) : currentPage();
    if (!page) {
        QApplication::beep();
        return false;
    }
    const QRectF box = page->bounds();
    const QPointF pagePoint = index >= 0 ? convertPointToPage(point, index) : box.center();
    QSizeF size(16, 16);
    if (kind != kNoteAnnotation) {
        const Defaults& d = Defaults::standard();
        double w = d.doubleForKey(QStringLiteral("CDefaultNoteWidth"));
        double h = d.doubleForKey(QStringLiteral("CDefaultNoteHeight"));
        // Written as a negated comparison so that zero, negative values and NaN all fall back to
        // the default.
        if (!(w > 0))
            w = 160;
        if (!(h > 0))
            h = 60;
        // On a page turned sideways the sides are swapped in page space, so that the annotation
        // looks the intended way round on screen: 160 by 60 becomes 60 by 160 at 90 degrees.
        size = page->displayRotation() % 180 ? QSizeF(h, w) : QSizeF(w, h);
    }
    return addAnnotationWithType(kind, page, newAnnotationBounds(pagePoint, size, box)) != nullptr;
}

// The other overloads end here. It makes the annotation, adds it as one undo step and opens it for
// editing if the kind calls for a note. The result is null, after a beep, if nothing could be
// made.
std::shared_ptr<CPDFAnnotation> CPDFView::addAnnotationWithType(qint64 kind, CPDFPage* page, const QRectF& bounds)
{
    std::shared_ptr<CPDFAnnotation> made;
    const CAnnotationAttributes* attrs = &m_notationAttributes;
    switch (kind) {
    case kLineAnnotation:
        made = std::make_shared<CPDFAnnotationLine>(bounds, attrs);
        break;
    case kSquareAnnotation:
        made = std::make_shared<CPDFAnnotationSquare>(bounds, attrs);
        break;
    case kCircleAnnotation: {
        // Keeps a circle large enough for its outline. With a thickness of 10 the minimum is 16,
        // so bounds of 4 by 30 become 16 by 30; up to a thickness of 8 the minimum is 8.
        const double m = attrs->circleThickness() > 8 ? 16 : 8;
        made = std::make_shared<CPDFAnnotationCircle>(
            QRectF(bounds.topLeft(), QSizeF(std::max(bounds.width(), m), std::max(bounds.height(), m))), attrs);
        break;
    }
    case kFreeTextAnnotation:
        made = std::make_shared<CPDFAnnotationFreeText>(bounds, attrs);
        break;
    case kNoteAnnotation:
        made = std::make_shared<CPDFAnnotationNote>(bounds, attrs);
        break;
    case kLinkAnnotation:
        made = std::make_shared<CPDFAnnotationLink>(bounds, attrs);
        break;
    case kHighlightAnnotation:
    case kHighlightWithNoteTool:
    case kStrikeOutAnnotation:
    case kUnderlineAnnotation: {
        AnnotationSelectionLines lines;
        // Text markups are built from the selected lines; the given bounds are not used. Without a
        // selection made stays null and the check after the switch reports the failure.
        if (m_selection && selectionLines(*m_selection, &lines)) {
            const int type = kind == kStrikeOutAnnotation ? 1 : kind == kUnderlineAnnotation ? 2 : 0;
            made = CPDFAnnotationMarkup::initNoteWithSelection(lines, type, attrs);
            // The page the lines were read from replaces the one passed in, so the marks land on
            // the page their coordinates belong to.
            page = dynamic_cast<CPDFPage*>(lines.page);
        }
        break;
    }
    default:
        break;
    }
    if (!made || !page) {
        QApplication::beep();
        return nullptr;
    }
    made->registerUserName();
    addAnnotation(made, page);
    // addAnnotation() has just registered the step without a name.
    if (UndoManager* undo = documentUndoManager())
        undo->setActionName(actionName("Add Annotation"));
    // Text markups do not become active here, unlike the other kinds.
    if (!made->isMarkup())
        setActiveAnnotation(made);
    // Editing starts only after the annotation is on its page and its step has been registered and
    // named.
    if (kind == kHighlightWithNoteTool || kind == kNoteAnnotation)
        _editAnnotation(made, true);
    return made;
}

// Breaks the selection on its first page into lines with their text and page-space bounds. It
// returns false only without a page or a place for the result; true does not promise that any
// lines were found.
bool CPDFView::selectionLines(const CPDFSelection& selection, AnnotationSelectionLines* out) const
{
    CPDFPage* page = selection.safeFirstPage();
    if (!page || !out)
        return false;
    out->page = page;
    out->bounds = selection.boundsForPage(page->pageIndex());
    const PDFTextPage& text = page->text();
    const PDFPageGeometry& geometry = page->geometry();
    for (const CPDFSelection::Piece& piece : selection.pieces()) {
        // Only pieces on the first page count. Their ranges index that page's text and would mean
        // nothing in another's.
        if (piece.page != page->pageIndex() || piece.range.isEmpty())
            continue;
        // One line of the piece at a time.
        for (const PDFTextPage::Line& line : text.lines()) {
            const qsizetype from = std::max(line.start, piece.range.location);
            const qsizetype to = std::min(line.end, piece.range.end());
            if (to <= from)
                continue;
            const PDFTextRange part{from, to - from};
            AnnotationSelectionLines::Line l;
            // Text bounds come in display coordinates, while annotations are kept in page space,
            // so they are converted here.
            l.bounds = geometry.displayRectToPage(text.boundsForRange(part));
            l.string = text.string(part);
            out->lines.append(l);
        }
    }
    return true;
}
