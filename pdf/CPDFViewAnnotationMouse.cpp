// The pointer side of the annotation tools of the PDF view: what a press
// on a page does under the current tool (select an annotation and move or
// resize it, duplicate it, create one by pressing and dragging, place a
// note, mark the text dragged over, draw freehand ink), the keys of the
// active annotation, and the cursors over annotations and their handles.
//
// A gesture lives from the press to the release. Where the decision
// depends on what follows the press (a drag or a click), the press leaves
// a pending state and the first drag or the release decides; a drag goes
// through the pure geometry of annotations/AnnotationGeometry.h, and while
// the pointer rests near an edge a timer keeps scrolling.
//
// Option-drag duplicates an annotation; since window managers take
// Alt-drag for moving windows, Ctrl+Alt-drag does the same.
#include "pdf/CPDFView.h"
#include "foundation/Cursors.h"

#include "annotations/AnnotationGeometry.h"
#include "annotations/CPDFAnnotationFreeText.h"
#include "annotations/CPDFAnnotationInk.h"
#include "annotations/CPDFAnnotationLine.h"
#include "annotations/CPDFAnnotationMarkup.h"
#include "foundation/EventUtils.h"
#include "foundation/Geometry.h"
#include "pdf/CPDFDocument.h"
#include "pdf/CPDFPage.h"
#include "pdf/PDFNoteEditor.h"
#include "reader/CNotePopWindow.h"
#include "platform/Defaults.h"
#include "platform/KeyboardState.h"
#include "platform/UndoManager.h"

#include <QApplication>
#include <QCursor>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMenu>
#include <QMouseEvent>
#include <QScrollBar>
#include <QTimer>

#include <cmath>

using namespace wf;

namespace {

// Measured in view pixels as horizontal plus vertical distance, and the test is strictly greater.
// A pointer 2 across and 1 down from the press (3) still counts as a click; 2 across and 2 down
// (4) is a drag.
constexpr double kDragSlop = 3.0;

// For these tools a press on a free spot of the page waits in Drag::PendingCreate. Ink and the
// text tools are left out because proceedWithHit starts them in their own way.
bool isCreatingTool(qint64 mode)
{
    return mode == kLineAnnotation || mode == kSquareAnnotation || mode == kCircleAnnotation ||
           mode == kFreeTextAnnotation || mode == kLinkAnnotation;
}

// With these tools a press normally starts a text selection and the release turns it into a mark.
// The note tool belongs here because dragging it over text makes a highlight with a note; a plain
// click places a note.
bool isTextTool(qint64 mode)
{
    return mode == kNoteAnnotation || mode == kHighlightAnnotation || mode == kStrikeOutAnnotation ||
           mode == kUnderlineAnnotation;
}

// The handle is a combination of edge bits in page space, so a corner is two bits or-ed together.
// A page shown turned by a quarter swaps the axes: at 90, 90 % 180 is not 0 and the left edge gets
// the vertical cursor. At 180 nothing changes, since opposite edges share a cursor.
QCursor resizeCursor(unsigned handle, int rotation)
{
    const bool upright = rotation % 180 == 0;
    switch (handle) {
    case kMinXEdge:
    case kMaxXEdge:
        return upright ? Qt::SizeHorCursor : Qt::SizeVerCursor;
    case kMinYEdge:
    case kMaxYEdge:
        return upright ? Qt::SizeVerCursor : Qt::SizeHorCursor;
    // Left-bottom and right-top run like "/" on the screen.
    case kMinXEdge | kMinYEdge:
    case kMaxXEdge | kMaxYEdge:
        return upright ? NSCursor_Utils::resizeDiagonal45Cursor() : NSCursor_Utils::resizeDiagonal135Cursor();
    case kMaxXEdge | kMinYEdge:
    case kMinXEdge | kMaxYEdge:
        return upright ? NSCursor_Utils::resizeDiagonal135Cursor() : NSCursor_Utils::resizeDiagonal45Cursor();
    default:
        return Qt::ArrowCursor;
    }
}

} // namespace

// ---- hit testing ---------------------------------------------------------------------------------------------

std::shared_ptr<CPDFAnnotation> CPDFView::hitAnnotation(qint64 pageIndex, QPointF p, int* code) const
{
    *code = 0;
    CPDFPage* page = m_document ? m_document->page(pageIndex) : nullptr;
    if (!page)
        return nullptr;
    // The handles of the active annotation first: they reach beyond it.
    if (m_activeAnnotation && pageOf(m_activeAnnotation.get()) == page && m_editedAnnotation != m_activeAnnotation &&
        m_activeAnnotation->isResizable() && m_activeAnnotation->resizeHandleForPoint(p, m_scale)) {
        *code = 1;
        return m_activeAnnotation;
    }
    // Searched from the end of the list, so where annotations overlap the later one wins.
    const QList<std::shared_ptr<CPDFAnnotation>>& list = page->annotationList();
    for (qsizetype i = list.size() - 1; i >= 0; --i) {
        const std::shared_ptr<CPDFAnnotation>& a = list[i];
        // The box under the open free-text field is skipped, so it can be neither selected nor
        // dragged while its text is being typed.
        if (a == m_editedAnnotation)
            continue;
        const int hit = a->hitTest(p);
        if (hit) {
            *code = hit;
            return a;
        }
        // Inside the bounds but missed by hitTest, as may happen in the empty part of a shape. The
        // search goes on, and if nothing else is hit the result is null with code 1, so callers
        // must test the pointer before they trust the code.
        if (pointInRect(p, a->bounds()))
            *code = 1;
    }
    return nullptr;
}

// ---- press ---------------------------------------------------------------------------------------------------

bool CPDFView::annotationMousePress(QMouseEvent* event)
{
    // Returning false from here on hands the press back to the caller; returning true means that
    // m_drag now says what the following moves and the release do.
    if (!m_document || (m_toolMode != 2 && m_toolMode != 5))
        return false;
    const QPointF point = event->position();
    const unsigned mods = standardModifierFlags(event);
    // This has to come before any change of the active annotation: closeNoteEditor records a
    // link's new address only while that link is still the active one.
    if (m_noteEditor || m_notePopup)
        closeNoteEditor();
    // The selection as it stands before this press, for popActionMenuIfSelectionChanged to compare
    // with at the release.
    if (Defaults::standard().boolForKey(QStringLiteral("CAutoContextMenu")))
        m_textSelection = m_selection;
    if (m_activeAnnotation && m_activeAnnotation->isLink())
        setActiveAnnotation(nullptr);
    // Command-click (with or without Shift) does nothing here.
    if (((mods & kStandardModifierMask) & ~unsigned(kShiftKeyMask)) == kCommandKeyMask) {
        // Swallow keeps the moves and the release of this press from doing anything to
        // annotations. Shift is masked out of the test but Option is not, so Command with Option
        // does not match and goes on to the duplicating below.
        m_drag = Drag::Swallow;
        return true;
    }
    const qint64 page = pageForPoint(point, false);
    if (page < 0)
        return false;  // outside every page: the hand
    if (m_toolMode != 5 && linkAt(point, nullptr))
        return false;  // links are followed by the text tool
    const QPointF pagePoint = convertPointToPage(point, page);
    int code = 0;
    std::shared_ptr<CPDFAnnotation> hit = hitAnnotation(page, pagePoint, &code);

    // A fresh gesture, so that nothing of the last one leaks in. wasActive is taken before this
    // press can select anything; at the release it tells a second click on a note, which opens it,
    // from the first, which selects it.
    m_gesture = AnnotationGesture();
    m_gesture.wasActive = m_activeAnnotation;
    m_gesture.page = page;
    m_gesture.pressPage = pagePoint;
    m_gesture.lastPoint = point;
    m_gesture.modifiers = event->modifiers();
    // Stays fixed for the whole gesture, as the point the drag distance is measured from, while
    // m_gesture.lastPoint follows an annotation drag.
    m_pressPoint = point;

    // Option-drag (or Ctrl+Option-drag) works on a copy.
    if (hit && (mods & kAlternateKeyMask) && hit->isMovable()) {
        std::shared_ptr<CPDFAnnotation> copy = CPDFAnnotation::createAnnotationWithProperties(hit->noteProperties());
        if (copy) {
            copy->registerUserName();
            addAnnotation(copy, m_document->page(page));
            if (UndoManager* undo = documentUndoManager())
                undo->setActionName(QCoreApplication::translate("CPDFView", "Add Annotation"));
            // From here the copy is what was pressed, and the original stays where it is. Code 1
            // makes it a hit on the body, so that the drag begins even if the press landed on a
            // spot that would have opened the note.
            hit = copy;
            code = 1;
        }
    }
    const bool inkArmed = m_toolMode == 5 && m_annotationMode == kInkAnnotation;
    if (!hit && m_toolMode == 5 && isCreatingTool(m_annotationMode) &&
        pointInRect(pagePoint, m_document->page(page)->bounds())) {
        // Nothing is created yet. A release before the pointer has passed the drag distance leaves
        // the page as it was.
        m_drag = Drag::PendingCreate;
        return true;
    }
    if (hit && hit->isMarkup()) {
        // The hit and its code are kept because the release, if no drag came, passes them to
        // proceedWithHit as if the press had just happened.
        m_gesture.annotation = hit;
        m_gesture.hitCode = code;
        m_drag = Drag::PendingMarkup;
        return true;
    }
    // With the ink tool, an unmodified press on the active annotation falls through and drags it.
    // On another annotation, or with Shift or Control held, the press waits: a drag draws over the
    // annotation, a click selects it.
    if (inkArmed && hit && ((mods & (kShiftKeyMask | kControlKeyMask)) || hit != m_activeAnnotation)) {
        m_gesture.annotation = hit;
        m_gesture.hitCode = code;
        m_drag = Drag::PendingInk;
        return true;
    }
    if (!hit && m_toolMode == 2) {
        // The text tool selects text and scrolls as it always does.
        setActiveAnnotation(nullptr);
        return false;
    }
    proceedWithHit(hit, code, event);
    return true;
}

// Runs at the press, or at the release for a click on a markup. A code of 2 or more opens the
// note, a lower one selects the annotation and then drags it or shows its menu, and a null hit
// leaves the press to the current tool. The outcome is left in m_drag.
void CPDFView::proceedWithHit(std::shared_ptr<CPDFAnnotation> hit, int code, QMouseEvent* event)
{
    // On the late call from the release this is still the press point, because moves within the
    // drag distance do not update it.
    const QPointF point = m_gesture.lastPoint;
    if (hit && code <= 1 && hit != m_activeAnnotation)
        setActiveAnnotation(hit);
    if (hit) {
        // The note opens without its annotation becoming active, since the selection above is made
        // for codes 0 and 1.
        if (code >= 2) {
            _editAnnotation(hit, false);
            m_drag = Drag::Swallow;
            return;
        }
        // The active annotation is the one hit by now: either it was active already or it was
        // selected above.
        if (!m_activeAnnotation->isMovable()) {
            // A markup: its menu.
            m_drag = Drag::Swallow;
            clearSelection();
            QMenu* menu = menuForAnnotation(m_activeAnnotation);
            // popup() returns at once, so the menu has to delete itself when it closes; otherwise
            // one would pile up under the view for each click.
            menu->setAttribute(Qt::WA_DeleteOnClose);
            menu->popup(viewport()->mapToGlobal(point.toPoint()));
            return;
        }
        beginAnnotationDrag(code, point);
        return;
    }
    // Nothing hit, in tool mode 5.
    const qint64 page = m_gesture.page;
    if (m_annotationMode == kInkAnnotation) {
        beginInk(point);
        return;
    }
    setActiveAnnotation(nullptr);
    if (!isTextTool(m_annotationMode)) {
        m_drag = Drag::Swallow;
        return;
    }
    const unsigned mods = event ? (standardModifierFlags(event) & kStandardModifierMask) : 0;
    // Any modifier skips the search for nearby text and goes straight to selecting.
    if (!mods && !pointIsOnText(point)) {
        // Is there text near the press at all?
        const QPointF p = m_gesture.pressPage;
        // Page points around the press, 40 to each side and 50 up and down. A press at (200, 300)
        // looks for text from 160 to 240 across and from 250 to 350 in height.
        const QRectF probe(p.x() - 40, p.y() - 50, 80, 100);
        CPDFPage* pdfPage = m_document->page(page);
        // With no text nearby there is nothing to drag over, so a note is placed at the press
        // itself and the marking tools do nothing.
        if (pdfPage && pdfPage->selectionStringForRects({probe}).isEmpty()) {
            if (m_annotationMode == kNoteAnnotation)
                placeNote(page, p);
            m_drag = Drag::Swallow;
            return;
        }
    }
    // The press selects text; the release marks it (or places a note).
    m_gesture.placeNoteOnRelease = m_annotationMode == kNoteAnnotation;
    // annotationMouseMove has no case for this state and returns false, which leaves extending the
    // selection to the caller. annotationMouseRelease takes over again if a text tool is still
    // set.
    m_drag = Drag::Select;
    beginTextSelection(point, 1, false);
}

// Reached from a press away from text, from a click that selected nothing, and from New Note in
// the blank page's menu. The page index may be stale by then, so a missing page is simply ignored.
void CPDFView::placeNote(qint64 page, QPointF pagePoint)
{
    CPDFPage* p = m_document ? m_document->page(page) : nullptr;
    if (!p)
        return;
    // The note tool is always used once. It ends first: ending it gives the
    // view the keyboard, which the new note's editor takes next.
    if (auto* d = dynamic_cast<ICPDFViewDelegate*>(delegate()))
        d->CBookView_stopToolMode(this);
    addAnnotationWithType(kNoteAnnotation, p, newAnnotationBounds(pagePoint, QSizeF(16, 16), p->bounds()));
}

// ---- move and release ------------------------------------------------------------------------------------------

bool CPDFView::annotationMouseMove(QMouseEvent* event)
{
    const QPointF point = event->position();
    const bool moved = (point - m_pressPoint).manhattanLength() > kDragSlop;
    switch (m_drag) {
    case Drag::Swallow:
        return true;
    case Drag::Annotation:
        // Kept for the autoscroll timer, which repeats the last move while the pointer rests.
        m_gesture.lastPoint = point;
        m_gesture.modifiers = event->modifiers();
        continueAnnotationDrag(point, event->modifiers());
        return true;
    case Drag::Ink:
        continueInk(point);
        return true;
    case Drag::PendingCreate: {
        if (!moved)
            return true;
        CPDFPage* page = m_document ? m_document->page(m_gesture.page) : nullptr;
        const QPointF p = m_gesture.pressPage;
        // The annotation starts as a box of a thousandth of a point centred on the press: for a
        // press at (100, 200) it runs from 99.9995 to 100.0005 across. The drag then gives it its
        // size. It has to be the active annotation afterwards, since beginAnnotationDrag works on
        // that one.
        if (!page || !addAnnotationWithType(m_annotationMode, page, QRectF(p.x() - 0.0005, p.y() - 0.0005, 0.001, 0.001))) {
            m_drag = Drag::Swallow;
            return true;
        }
        // Hit code 0 marks a new annotation. The drag begins at the press point and is then
        // continued to the current one, so the distance covered while waiting is not lost.
        beginAnnotationDrag(0, m_pressPoint);
        m_gesture.lastPoint = point;
        continueAnnotationDrag(point, event->modifiers());
        return true;
    }
    case Drag::PendingMarkup:
        if (!moved)
            return true;
        // Dragging over a markup selects its text.
        m_drag = Drag::Select;
        // proceedWithHit, which normally sets this, was not run for this press. If the drag ends
        // up selecting no text, the release still places a note.
        m_gesture.placeNoteOnRelease = m_toolMode == 5 && m_annotationMode == kNoteAnnotation;
        setActiveAnnotation(nullptr);
        beginTextSelection(m_pressPoint, 1, false);
        extendTextSelection(point);
        return true;
    case Drag::PendingInk:
        if (!moved)
            return true;
        // The stroke starts where the button went down, not where the drag distance was passed.
        beginInk(m_pressPoint);
        continueInk(point);
        return true;
    default:
        return false;
    }
}

bool CPDFView::annotationMouseRelease(QMouseEvent* event)
{
    const QPointF point = event->position();
    switch (m_drag) {
    case Drag::Swallow:
    case Drag::PendingCreate:
        m_drag = Drag::None;
        updateCursor(point, event->modifiers());
        popActionMenuIfSelectionChanged(point, event->modifiers());
        return true;
    case Drag::Annotation:
        endAnnotationDrag(point);
        return true;
    case Drag::Ink:
        endInk(point, event->modifiers());
        return true;
    // The button came up without a drag, so the click is handled now as a press would have been.
    case Drag::PendingMarkup: {
        m_drag = Drag::None;
        const std::shared_ptr<CPDFAnnotation> hit = m_gesture.annotation;
        proceedWithHit(hit, m_gesture.hitCode, event);
        // proceedWithHit leaves Swallow behind to cover the rest of a press. This press is already
        // over, and a leftover Swallow would eat the moves that follow.
        if (m_drag == Drag::Swallow)
            m_drag = Drag::None;
        return true;
    }
    case Drag::PendingInk: {
        m_drag = Drag::None;
        const std::shared_ptr<CPDFAnnotation> hit = m_gesture.annotation;
        // Asked of the state at the press, because the next line makes the annotation active in
        // any case. A note opens here if it was active before; otherwise the click just selects
        // it.
        const bool wasActive = hit == m_gesture.wasActive;
        setActiveAnnotation(hit);
        if (hit && hit->annoteMode() == kNoteAnnotation && wasActive)
            _editAnnotation(hit, false);
        return true;
    }
    case Drag::Select: {
        // An ordinary text selection: false lets the caller finish it, and m_drag is left for the
        // caller as well.
        if (m_toolMode != 5 || !isTextTool(m_annotationMode))
            return false;
        // The text dragged over is marked; a click places a note.
        extendTextSelection(point);
        m_drag = Drag::None;
        if (hasTextSelection()) {
            // The mark is made before the selection is cleared, as no rectangle is passed along.
            // The note tool turns into the highlight with a note here.
            addAnnotationWithType(m_annotationMode == kNoteAnnotation ? kHighlightWithNoteTool : m_annotationMode);
            clearSelection();
        } else if (m_gesture.placeNoteOnRelease) {
            clearSelection();
            placeNote(m_gesture.page, m_gesture.pressPage);
        }
        updateCursor(point, event->modifiers());
        return true;
    }
    default:
        return false;
    }
}

bool CPDFView::annotationDoubleClick(QMouseEvent* event)
{
    if (!m_document || (m_toolMode != 2 && m_toolMode != 5) || event->button() != Qt::LeftButton)
        return false;
    const qint64 page = pageForPoint(event->position(), false);
    if (page < 0)
        return false;
    int code = 0;
    const std::shared_ptr<CPDFAnnotation> hit = hitAnnotation(page, convertPointToPage(event->position(), page), &code);
    // The first click of the pair has to have made the annotation active, and code 1 means its
    // body or a handle. Anything else is left to the caller.
    if (!hit || hit != m_activeAnnotation || code != 1)
        return false;
    // Keeps the release of the second click from acting on the annotation whose editor has just
    // opened.
    m_drag = Drag::Swallow;
    editActiveAnnotation(nullptr);
    return true;
}

// ---- the drag loop -----------------------------------------------------------------------------------------------

void CPDFView::beginAnnotationDrag(int hitCode, QPointF viewPoint)
{
    const std::shared_ptr<CPDFAnnotation> a = m_activeAnnotation;
    CPDFPage* page = pageOf(a.get());
    // Swallow rather than None, so that the rest of the press does not turn into a text selection
    // or a scroll.
    if (!a || !page) {
        m_drag = Drag::Swallow;
        return;
    }
    AnnotationGesture& g = m_gesture;
    g.annotation = a;
    g.hitCode = hitCode;
    g.page = page->pageIndex();
    // Its position in the page's list, so that an annotation carried to another page and back
    // returns to the same place among its neighbours.
    g.place = page->annotationList().indexOf(a);
    g.bounds = a->bounds();
    g.pressPage = convertPointToPage(viewPoint, g.page);
    // Handle 0 means that the body was pressed: the drag moves the annotation, may change its page
    // and scrolls the view. Any other handle resizes it on its own page.
    g.handle = a->resizeHandleForPoint(g.pressPage, m_scale);
    if (hitCode == 0) {
        // A new annotation is sized from its press: the end of a line, the
        // far corner of a box.
        g.handle = a->annoteMode() == kLineAnnotation ? unsigned(kMaxXEdge) : unsigned(kMaxXEdge | kMinYEdge);
    }
    // From the corner of least x and least y to the press, so the annotation keeps its place under
    // the pointer. Bounds at (100, 200) pressed at (110, 215) give an offset of (10, 15).
    g.offset = g.pressPage - g.bounds.topLeft();
    // A line stores its ends relative to its bounds, which change during the drag. They are turned
    // into page coordinates once here, as a fixed base for every later step.
    if (auto* line = dynamic_cast<CPDFAnnotationLine*>(a.get())) {
        g.lineStart = roundedPoint(g.bounds.topLeft() + line->getOriginalStartPoint());
        g.lineEnd = roundedPoint(g.bounds.topLeft() + line->getOriginalEndPoint());
        if (hitCode == 0)
            g.lineStart = g.lineEnd = roundedPoint(g.pressPage);
    }
    // Remembered apart from the circle, because continueAnnotationDrag may switch its dashes off
    // at a small size and has to be able to bring them back when it grows.
    g.dashed = a->annoteMode() == kCircleAnnotation && (a->dashed() || a->contents() == kDashedCircleMarker);
    g.zeroSized = hitCode == 0;
    g.changed = false;
    m_drag = Drag::Annotation;
    viewport()->setCursor(g.handle ? resizeCursor(g.handle, page->displayRotation()) : QCursor(Qt::ClosedHandCursor));
    // Created at the first drag and kept by the view. beginAnnotationDrag starts it and
    // endAnnotationDrag stops it.
    if (!m_autoscrollTimer) {
        m_autoscrollTimer = new QTimer(this);
        m_autoscrollTimer->setInterval(100);
        connect(m_autoscrollTimer, &QTimer::timeout, this, [this] {
            // The pointer resting near an edge keeps the view scrolling.
            if (m_drag == Drag::Annotation && m_gesture.handle == 0)
                continueAnnotationDrag(m_gesture.lastPoint, m_gesture.modifiers);
        });
    }
    m_autoscrollTimer->start();
}

void CPDFView::autoscrollForDrag(QPointF p)
{
    const QRect r = viewport()->rect();
    const int margin = 20;
    int dx = 0, dy = 0;
    if (p.x() < margin)
        dx = -int(margin - p.x());
    else if (p.x() > r.width() - margin)
        dx = int(p.x() - (r.width() - margin));
    if (p.y() < margin)
        dy = -int(margin - p.y());
    else if (p.y() > r.height() - margin)
        dy = int(p.y() - (r.height() - margin));
    if (dx)
        horizontalScrollBar()->setValue(horizontalScrollBar()->value() + dx);
    if (dy)
        verticalScrollBar()->setValue(verticalScrollBar()->value() + dy);
}

void CPDFView::continueAnnotationDrag(QPointF viewPoint, Qt::KeyboardModifiers modifiers)
{
    AnnotationGesture& g = m_gesture;
    const std::shared_ptr<CPDFAnnotation> a = g.annotation;
    CPDFPage* page = pageOf(a.get());
    if (!a || !page)
        return;
    const bool shift = modifiers & Qt::ShiftModifier;
    // Marked for redrawing both before and after the change, so that the old place is cleared as
    // well as the new one painted.
    setNeedsDisplayForAnnotation(a.get());
    if (g.handle == 0) {
        // Scrolls first, since the page under the pointer and the page point below both depend on
        // the scrolled position.
        autoscrollForDrag(viewPoint);
        const qint64 target = pageForPoint(viewPoint, true);
        CPDFPage* to = target >= 0 ? m_document->page(target) : nullptr;
        if (!to)
            return;
        if (to != page) {
            // One undo step covers the whole drag; see endAnnotationDrag.
            UndoManager* undo = documentUndoManager();
            // Off for the change of page alone. The two calls have to stay paired, or later edits
            // would no longer be registered for undo.
            if (undo)
                undo->disableUndoRegistration();
            // Dragged back to the page it started on: back in its place there.
            moveAnnotation(a, to, target == g.page ? g.place : -1);
            if (undo)
                undo->enableUndoRegistration();
            // The point and the limits below have to be those of the page the annotation is on
            // now.
            page = to;
        }
        const QPointF p = convertPointToPage(viewPoint, page->pageIndex());
        a->setBounds(movedAnnotationBounds(a->bounds(), p, g.offset, page->bounds()));
    } else if (auto* line = dynamic_cast<CPDFAnnotationLine*>(a.get())) {
        const QPointF p = convertPointToPage(viewPoint, page->pageIndex());
        // Worked out from the ends saved at the press rather than from the last step, so rounding
        // does not add up over a long drag. A line thinner than 0.5 is treated as 0.5 wide.
        const LineGeometry geometry = resizedLineGeometry(g.lineStart, g.lineEnd, g.pressPage, p, g.handle, g.hitCode,
                                                          page->bounds(), shift, std::max(line->lineWidth(), 0.5));
        line->setBounds(geometry.bounds);
        line->setStartPoint(geometry.start);
        line->setEndPoint(geometry.end);
    } else {
        const QPointF p = convertPointToPage(viewPoint, page->pageIndex());
        const bool circle = a->annoteMode() == kCircleAnnotation;
        // Also starts from the bounds at the press. Making the box larger and then smaller again
        // therefore leads back to the same size.
        QRectF r = resizedBoxBounds(g.bounds, g.handle, p, page->bounds(), shift,
                                    minimumResizeSize(circle, a->lineWidth()));
        if (circle && g.dashed) {
            bool dashed = a->dashed();
            // May clear or set the flag along with the bounds, which is why the circle is updated
            // when the two differ.
            r = dashedCircleBounds(r, a->lineWidth(), &dashed);
            if (dashed != a->dashed())
                a->setDashed(dashed);
        } else {
            r = integralRect(r);
        }
        a->setBounds(r);
    }
    g.changed = true;
    setNeedsDisplayForAnnotation(a.get());
    // An open text field or note editor follows its annotation.
    placeEditors();
}

void CPDFView::endAnnotationDrag(QPointF viewPoint)
{
    if (m_autoscrollTimer)
        m_autoscrollTimer->stop();
    m_drag = Drag::None;
    AnnotationGesture& g = m_gesture;
    const std::shared_ptr<CPDFAnnotation> a = g.annotation;
    if (!a)
        return;
    // The marker in the contents stood for the dashes when the drag began, and g.dashed took that
    // over, so it must not stay behind as the circle's note text.
    if (a->annoteMode() == kCircleAnnotation && a->contents() == kDashedCircleMarker)
        a->removeContents();
    if (g.changed && g.hitCode == 0 && a->annoteMode() == kCircleAnnotation && g.dashed && !a->dashed()) {
        // Drawn too small to show its dashes: it stays solid.
    }
    setNeedsDisplayForAnnotation(a.get());
    if (g.changed) {
        tellDelegateOfUpdate(a.get());
        // A new annotation's drawing belongs to its creation.
        if (g.hitCode == 0)
            rememberAnnotationState(a);
        else
            recordAnnotationEdit(a);
    } else if (a->annoteMode() == kNoteAnnotation && a == g.wasActive) {
        // No movement, and the note was already active before the press: a second click on it
        // opens its text.
        _editAnnotation(a, false);
    }
    // After sizing, a link asks for its target, whether it is new or not, and a text box opens for
    // typing if it is new. Passing this as the sender makes editActiveAnnotation give the new box
    // the tool's font. The tool is put down last, once the editor is open.
    if (g.handle && m_toolMode == 5 &&
        (a->isLink() || (a->annoteMode() == kFreeTextAnnotation && g.zeroSized)))
        editActiveAnnotation(a->isLink() ? nullptr : this);
    updateCursor(viewPoint, QGuiApplication::keyboardModifiers());
    stopToolModeIfOnce();
}

void CPDFView::popActionMenuIfSelectionChanged(QPointF viewPoint, Qt::KeyboardModifiers modifiers)
{
    // Control alone; together with Shift or another modifier it does not count.
    const bool command = (modifiers & (Qt::ShiftModifier | Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier)) ==
                         Qt::ControlModifier;
    if (!command && !Defaults::standard().boolForKey(QStringLiteral("CAutoContextMenu")))
        return;
    if (m_toolMode == 2 && hasTextSelection() && m_selection != m_textSelection)
        if (auto* d = dynamic_cast<ICPDFViewDelegate*>(delegate()))
            d->popActionMenu(this, viewPoint.toPoint());
    // Remembered so that another click with the same selection does not bring the menu up again.
    m_textSelection = m_selection;
}

void CPDFView::stopToolModeIfOnce()
{
    if (!m_actionOnce)
        return;
    // Raised just around the delegate's call, as for Escape in annotationKeyPress, so that putting
    // the tool down does not also drop the annotation just made.
    m_keepActive = true;
    if (auto* d = dynamic_cast<ICPDFViewDelegate*>(delegate()))
        d->CBookView_stopToolMode(this);
    m_keepActive = false;
    m_actionOnce = false;
}

// ---- freehand ink --------------------------------------------------------------------------------------------------

void CPDFView::beginInk(QPointF viewPoint)
{
    const qint64 page = pageForPoint(viewPoint, true);
    if (page < 0) {
        m_drag = Drag::Swallow;
        return;
    }
    setActiveAnnotation(nullptr);
    // The stroke belongs to the page it starts on. Later points are converted to that page even
    // when the pointer leaves it.
    m_gesture.inkPage = page;
    m_gesture.ink = QPainterPath(convertPointToPage(viewPoint, page));
    m_drag = Drag::Ink;
}

void CPDFView::continueInk(QPointF viewPoint)
{
    if (m_gesture.inkPage < 0)
        return;
    m_gesture.ink.lineTo(convertPointToPage(viewPoint, m_gesture.inkPage));
    // The whole stroke so far is redrawn, with 8 points around it plus the line's thickness: a
    // thickness of 3 adds 11 on each side.
    const QRectF r = m_gesture.ink.controlPointRect().adjusted(-8, -8, 8, 8);
    setNeedsDisplayInRect(r.adjusted(-m_notationAttributes.lineThickness(), -m_notationAttributes.lineThickness(),
                                     m_notationAttributes.lineThickness(), m_notationAttributes.lineThickness()),
                          m_gesture.inkPage);
}

void CPDFView::endInk(QPointF viewPoint, Qt::KeyboardModifiers modifiers)
{
    m_drag = Drag::None;
    const qint64 pageIndex = m_gesture.inkPage;
    CPDFPage* page = m_document ? m_document->page(pageIndex) : nullptr;
    // Taken out of the gesture before the annotation is made, so the stroke in progress and the
    // finished ink are not both present. The release point is not added; the stroke ends at the
    // last move.
    const QPainterPath path = m_gesture.ink;
    m_gesture.ink = QPainterPath();
    m_gesture.inkPage = -1;
    if (page)
        setNeedsDisplayInRect(path.controlPointRect().adjusted(-20, -20, 20, 20), pageIndex);
    // A press without any drag leaves nothing.
    if (!page || path.elementCount() < 2)
        return;
    std::shared_ptr<CPDFAnnotationInk> ink = CPDFAnnotationInk::initNoteWithPaths({path});
    if (!ink)
        return;
    ink->initWithAttributes(&m_notationAttributes);
    ink->registerUserName();
    addAnnotation(ink, page);
    if (UndoManager* undo = documentUndoManager())
        undo->setActionName(QCoreApplication::translate("CPDFView", "Add Note"));
    // With Shift held or Caps Lock on, the new ink is selected as well.
    if ((modifiers & Qt::ShiftModifier) || capsLockIsOn())
        setActiveAnnotation(ink);
    updateCursor(viewPoint, modifiers);
}

// ---- keys --------------------------------------------------------------------------------------------------------

bool CPDFView::annotationKeyPress(QKeyEvent* event)
{
    const unsigned short key = firstCharacter(event);
    const unsigned mods = standardModifierFlags(event) & kStandardModifierMask;
    // Handled before the tool mode is looked at, so undo and redo work here under any tool, as
    // does deleting the active annotation below.
    if (event->matches(QKeySequence::Undo) || event->matches(QKeySequence::Redo)) {
        UndoManager* undo = documentUndoManager();
        if (!undo)
            return false;
        // Text still being typed becomes a recorded edit first, so that undo starts from it.
        commitEditing();
        if (event->matches(QKeySequence::Undo))
            undo->undo();
        else
            undo->redo();
        return true;
    }
    if ((key == kBackspaceCharacter || key == kDeleteForwardKey || event->key() == Qt::Key_Backspace ||
         event->key() == Qt::Key_Delete) &&
        !mods) {
        if (!m_activeAnnotation)
            return false;
        deleteAnnotation(m_activeAnnotation);
        return true;
    }
    if (m_toolMode != 2 && m_toolMode != 5)
        return false;
    // While the free-text field is open, Return must not start the editing over again.
    if (m_activeAnnotation && !isEditing() && !mods &&
        (key == kCarriageReturnCharacter || key == kEnterCharacter || event->key() == Qt::Key_Return ||
         event->key() == Qt::Key_Enter)) {
        editActiveAnnotation(nullptr);
        return true;
    }
    if ((key == kEscapeCharacter || event->key() == Qt::Key_Escape) && mods == kAlternateKeyMask) {
        setActiveAnnotation(nullptr);
        return true;
    }
    // Escape puts the annotation tool down (back to selecting text), as the
    // tool's own menu item would; the annotation chosen stays chosen.
    if ((key == kEscapeCharacter || event->key() == Qt::Key_Escape) && !mods && m_toolMode == 5 &&
        m_annotationMode != 0 && !isEditing()) {
        m_keepActive = true;
        if (auto* d = dynamic_cast<ICPDFViewDelegate*>(delegate()))
            d->CBookView_stopToolMode(this);
        else
            setAnnotationMode(0);
        m_keepActive = false;
        m_actionOnce = false;
        // No pointer event comes with a key, so the position is asked for; the cursor would
        // otherwise keep the look of the tool until the next move.
        updateCursor(viewport()->mapFromGlobal(QCursor::pos()), Qt::NoModifier);
        return true;
    }
    return false;
}

// ---- cursors -------------------------------------------------------------------------------------------------------

bool CPDFView::annotationCursor(QPointF viewPoint, Qt::KeyboardModifiers modifiers)
{
    if (m_toolMode != 2 && m_toolMode != 5)
        return false;
    const qint64 page = pageForPoint(viewPoint, true);
    CPDFPage* p = page >= 0 && m_document ? m_document->page(page) : nullptr;
    if (!p)
        return false;
    const QPointF pp = convertPointToPage(viewPoint, page);
    if (m_activeAnnotation && pageOf(m_activeAnnotation.get()) == p) {
        if (m_activeAnnotation->isResizable() && !m_activeAnnotation->isMarkup()) {
            if (const unsigned handle = m_activeAnnotation->resizeHandleForPoint(pp, m_scale)) {
                viewport()->setCursor(resizeCursor(handle, p->displayRotation()));
                return true;
            }
        }
        // Checked after the handles, so that a resize cursor wins where a handle lies over the
        // body.
        if (m_activeAnnotation->isMovable() && m_activeAnnotation->hitTest(pp)) {
            viewport()->setCursor(Qt::OpenHandCursor);
            return true;
        }
    }
    if (m_toolMode != 5)
        return false;
    const bool onPage = pageForPoint(viewPoint, false) >= 0;
    const bool onText = onPage && pointIsOnText(viewPoint);
    const bool textLike = !onPage || isTextTool(m_annotationMode);
    // A modifier lets a text tool select even away from text, as in proceedWithHit, so the text
    // cursor is shown there too.
    const bool noModifier = !(modifiers & (Qt::ShiftModifier | Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier));
    // Off the page, or with a text tool where there is no text, the hand is shown. The note tool
    // gets the arrow instead. The creating tools on a page fall through to the arrow below.
    if (!onPage || (!onText && textLike && noModifier)) {
        viewport()->setCursor(m_annotationMode == kNoteAnnotation ? Qt::ArrowCursor : Qt::OpenHandCursor);
        return true;
    }
    viewport()->setCursor(isTextTool(m_annotationMode) ? Qt::IBeamCursor : Qt::ArrowCursor);
    return true;
}
