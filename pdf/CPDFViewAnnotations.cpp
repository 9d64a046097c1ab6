// The annotation side of the PDF view: the tools and their settings, the
// active annotation, adding, removing and moving annotations as undo steps
// of the book document, their notes, redrawing and drawing them on the
// pages, making new ones from a kind code, and editing them in place (free
// text in a field over the page, notes and link addresses in a small
// editor beside the annotation). The pointer side is
// CPDFViewAnnotationMouse.cpp.
//
// Undo: adding and removing are their own steps ("Add Annotation", "Remove
// Annotation"), notes of markups "Add Note"/"Remove Note". Every other
// change of the active annotation (moving, resizing, colour, lines, text,
// font) becomes one "Edit Annotation" step that puts its whole state back:
// the view keeps the active annotation's state as last taken and compares.
#include "pdf/CPDFView.h"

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
#include "foundation/ColorStrings.h"
#include "foundation/EventUtils.h"
#include "pdf/CPDFDocument.h"
#include "pdf/CPDFPage.h"
#include "pdf/PDFNoteEditor.h"
#include "platform/Defaults.h"
#include "platform/Notify.h"
#include "platform/UndoManager.h"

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

QString actionName(const char* text)
{
    return QCoreApplication::translate("CPDFView", text);
}

QVariant annotationValue(const std::shared_ptr<CPDFAnnotation>& a)
{
    return QVariant::fromValue(std::static_pointer_cast<ZOduAnnotation>(a));
}

CPDFPage* pageOf(const CPDFAnnotation* a)
{
    return a ? dynamic_cast<CPDFPage*>(a->page()) : nullptr;
}

// Return, Enter, Tab and Shift-Tab in the free-text field end the edit.
class EditFieldKeys : public QObject {
public:
    EditFieldKeys(CPDFView* view, QObject* parent) : QObject(parent), m_view(view) {}
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() != QEvent::KeyPress)
            return false;
        const int key = static_cast<QKeyEvent*>(event)->key();
        if (key == Qt::Key_Return || key == Qt::Key_Enter || key == Qt::Key_Tab || key == Qt::Key_Backtab) {
            if (m_view)
                m_view->commitEditing();
            return true;
        }
        return false;
    }

private:
    QPointer<CPDFView> m_view;
};

} // namespace

// ---- tools and modes ---------------------------------------------------------------------------------------

void CPDFView::setupNotationTools(const CAnnotationAttributes& attributes)
{
    setToolMode(2);
    m_notationAttributes = attributes;
}

bool CPDFView::setAnnotationMode(qint64 kind)
{
    if (kind == m_annotationMode)
        return true;
    if (hasTextSelection() && m_annotationMode == 0 && kind >= kNoteAnnotation && kind <= kUnderlineAnnotation &&
        kind != kLinkAnnotation && m_selection && isSelectionVisible(*m_selection)) {
        // The selected text is marked at once; the tool is not chosen.
        const qint64 made = kind == kNoteAnnotation ? kHighlightWithNoteTool : kind;
        addAnnotationWithType(made);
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
        if (m_activeAnnotation == annotation)
            return;
        commitEditing();
        // The last change of the one let go is a step of its own.
        recordAnnotationEdit(m_activeAnnotation);
    }
    if (!m_activeAnnotation && !annotation)
        return;
    // A note editor stays open when its annotation is let go (the tool
    // ending after placing a note); selecting another closes it.
    if (m_noteEditor && annotation &&
        m_noteEditor->property("annotation").value<void*>() != static_cast<void*>(annotation.get()))
        closeNoteEditor();
    m_activeAnnotation = std::move(annotation);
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
    return d ? d->undoManager() : nullptr;
}

void CPDFView::rememberAnnotationState(const std::shared_ptr<CPDFAnnotation>& a)
{
    if (!a || a != m_activeAnnotation) {
        if (!a) {
            m_activeState.clear();
            m_activeStatePage = -1;
        }
        return;
    }
    m_activeState = a->noteProperties();
    m_activeStatePage = a->pageIndex();
}

void CPDFView::recordAnnotationEdit(const std::shared_ptr<CPDFAnnotation>& a)
{
    if (!a || a != m_activeAnnotation || m_activeState.isEmpty())
        return;
    QVariantMap now = a->noteProperties();
    const qint64 page = a->pageIndex();
    // The author and time of the edit are no edit of their own.
    QVariantMap before = m_activeState;
    for (QVariantMap* m : {&now, &before}) {
        m->remove(QStringLiteral("modificationDate"));
        m->remove(QStringLiteral("userName"));
    }
    if (now == before && page == m_activeStatePage)
        return;
    const QVariantMap state = m_activeState;
    const qint64 statePage = m_activeStatePage;
    a->registerUserName();
    if (UndoManager* undo = documentUndoManager()) {
        QPointer<CPDFView> self(this);
        undo->registerUndo(this, [self, a, state, statePage] {
            if (self)
                self->restoreAnnotationState(a, state, statePage);
        });
        undo->setActionName(actionName("Edit Annotation"));
    }
    rememberAnnotationState(a);
}

void CPDFView::restoreAnnotationState(const std::shared_ptr<CPDFAnnotation>& a, const QVariantMap& state,
                                      qint64 pageIndex)
{
    if (!a)
        return;
    // The state it leaves is what redo puts back.
    const QVariantMap current = a->noteProperties();
    const qint64 currentPage = a->pageIndex();
    if (UndoManager* undo = documentUndoManager()) {
        QPointer<CPDFView> self(this);
        undo->registerUndo(this, [self, a, current, currentPage] {
            if (self)
                self->restoreAnnotationState(a, current, currentPage);
        });
        undo->setActionName(actionName("Edit Annotation"));
    }
    commitEditing();
    setNeedsDisplayForAnnotation(a.get());
    CPDFPage* now = pageOf(a.get());
    CPDFPage* then = m_document ? m_document->page(pageIndex) : nullptr;
    if (now && then && now != then) {
        now->removeAnnotation(a.get());
        then->addAnnotation(a);
    }
    a->restoreNoteProperties(state);
    setNeedsDisplayForAnnotation(a.get());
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

void CPDFView::annotationsWereAdded()
{
    viewport()->update();
}

QList<std::shared_ptr<CPDFAnnotation>> CPDFView::allAnnotations() const
{
    return m_document ? m_document->notes() : QList<std::shared_ptr<CPDFAnnotation>>();
}

void CPDFView::addAnnotation(const std::shared_ptr<CPDFAnnotation>& annotation, CPDFPage* page)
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
    annotation->setShouldDisplay(true);
    annotation->setShouldPrint(true);
    page->addAnnotation(annotation);
    setNeedsDisplayForAnnotation(annotation.get());
    Notify::post(kCBookViewDidAddAnnotationNotification, this,
                 {{QStringLiteral("page"), page->pageIndex()}, {QStringLiteral("annotation"), annotationValue(annotation)}});
}

void CPDFView::removeAnnotation(const std::shared_ptr<CPDFAnnotation>& annotation)
{
    CPDFPage* page = pageOf(annotation.get());
    if (!page)
        return;
    const std::shared_ptr<CPDFAnnotation> keep = annotation;
    if (UndoManager* undo = documentUndoManager()) {
        QPointer<CPDFView> self(this);
        undo->registerUndo(this, [self, keep, page] {
            if (self && self->m_document && self->m_document->page(page->pageIndex()) == page)
                self->addAnnotation(keep, page);
        });
    }
    if (keep == m_editedAnnotation)
        commitEditing();
    if (keep == m_activeAnnotation)
        setActiveAnnotation(nullptr);
    if (m_noteEditor && m_noteEditor->property("annotation").value<void*>() == static_cast<void*>(keep.get()))
        closeNoteEditor();
    setNeedsDisplayForAnnotation(keep.get());
    page->removeAnnotation(keep.get());
    Notify::post(kCBookViewDidRemoveAnnotationNotification, this,
                 {{QStringLiteral("page"), page->pageIndex()}, {QStringLiteral("annotation"), annotationValue(keep)}});
}

void CPDFView::deleteAnnotation(const std::shared_ptr<CPDFAnnotation>& annotation)
{
    if (!annotation)
        return;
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

void CPDFView::deleteAnnotations(const QList<std::shared_ptr<CPDFAnnotation>>& annotations)
{
    UndoManager* undo = documentUndoManager();
    if (undo)
        undo->disableUndoRegistration();
    for (const std::shared_ptr<CPDFAnnotation>& a : annotations)
        removeAnnotation(a);
    if (undo) {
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
        removeAnnotation(m_activeAnnotation);
        any = true;
    }
    const qint64 count = m_document ? qint64(m_document->pageCount()) : 0;
    for (qint64 i = 0; i < count; ++i) {
        CPDFPage* page = m_document->page(i);
        const QList<std::shared_ptr<CPDFAnnotation>> own = page->myAnnotations();
        for (const std::shared_ptr<CPDFAnnotation>& a : own)
            page->removeAnnotation(a.get());
        any = any || !own.isEmpty();
    }
    viewport()->update();
    if (UndoManager* undo = documentUndoManager())
        undo->removeAllActions();
    return any;
}

void CPDFView::moveAnnotation(const std::shared_ptr<CPDFAnnotation>& annotation, CPDFPage* page)
{
    CPDFPage* from = pageOf(annotation.get());
    if (!annotation || !page || !from || from == page)
        return;
    if (UndoManager* undo = documentUndoManager()) {
        QPointer<CPDFView> self(this);
        undo->registerUndo(this, [self, annotation, from] {
            if (self)
                self->moveAnnotation(annotation, from);
        });
        undo->setActionName(actionName("Edit Annotation"));
    }
    setNeedsDisplayForAnnotation(annotation.get());
    const std::shared_ptr<CPDFAnnotation> keep = annotation;
    from->removeAnnotation(keep.get());
    page->addAnnotation(keep);
    setNeedsDisplayForAnnotation(keep.get());
}

// ---- notes of annotations --------------------------------------------------------------------------------------

void CPDFView::_addNoteText(const QString& text, const std::shared_ptr<CPDFAnnotation>& a)
{
    if (UndoManager* undo = documentUndoManager()) {
        QPointer<CPDFView> self(this);
        undo->registerUndo(this, [self, a] {
            if (self)
                self->_removeNoteFromAnnotation(a);
        });
    }
    a->setText(text);
    setNeedsDisplayForAnnotation(a.get());
    rememberAnnotationState(a);
    tellDelegateOfUpdate(a.get());
    if (m_noteEditor && m_noteEditor->property("annotation").value<void*>() == a.get() && m_noteEditor->text() != text)
        closeNoteEditor();
}

void CPDFView::_removeNoteFromAnnotation(const std::shared_ptr<CPDFAnnotation>& a)
{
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
    if (m_noteEditor && m_noteEditor->property("annotation").value<void*>() == a.get() && !m_noteEditor->text().isEmpty())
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
    if (a->isMarkup()) {
        if (text.isEmpty()) {
            if (a->hasContents()) {
                _removeNoteFromAnnotation(a);
                if (UndoManager* undo = documentUndoManager())
                    undo->setActionName(actionName("Remove Note"));
            }
            return;
        }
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
    setNeedsDisplayInRect(a->displayRectForBounds(a->bounds()).adjusted(-reach, -reach, reach, reach),
                          page->pageIndex());
}

void CPDFView::setNeedsDisplayForAnnotation(IRealAnnotation* annotation)
{
    auto* a = dynamic_cast<CPDFAnnotation*>(annotation);
    if (!a)
        return;
    setNeedsDisplayForAnnotation(static_cast<const CPDFAnnotation*>(a));
    if (m_activeAnnotation.get() == a)
        recordAnnotationEdit(m_activeAnnotation);
}

void CPDFView::scrollAnnotationToVisible(const std::shared_ptr<CPDFAnnotation>& a)
{
    if (!a || !pageOf(a.get()))
        return;
    QRectF r = a->bounds();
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
    if (list.isEmpty() && !inking && !active)
        return;
    painter.save();
    painter.setClipRect(pageRectInView(page), Qt::IntersectClip);
    painter.setTransform(pageToViewTransform(page), true);
    for (const std::shared_ptr<CPDFAnnotation>& a : list) {
        // The free text being edited shows in its field.
        if (a->shouldDisplay() && a != m_editedAnnotation)
            a->draw(painter);
    }
    for (const std::shared_ptr<CPDFAnnotation>& a : list)
        if (a->isMarkup())
            static_cast<const CPDFAnnotationMarkup*>(a.get())->drawNoteRect(painter);
    if (active)
        m_activeAnnotation->drawSelectionHighlight(painter, m_scale);
    if (inking && !m_gesture.ink.isEmpty()) {
        QPen pen(m_notationAttributes.lineColor());
        pen.setWidthF(m_notationAttributes.lineThickness());
        pen.setCapStyle(Qt::RoundCap);
        pen.setJoinStyle(Qt::RoundJoin);
        if (m_notationAttributes.lineDashed() && m_notationAttributes.lineThickness() > 0) {
            QList<qreal> dashes;
            for (double d : CPDFAnnotation::_patternFromLineWidth(m_notationAttributes.lineThickness()))
                dashes.append(d / m_notationAttributes.lineThickness());
            pen.setDashPattern(dashes);
        }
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
    const QColor previous = m_notationAttributes.highlightColor();
    const QColor use = color.isValid() ? color : m_lastHighlightColor;
    if (use.isValid())
        m_notationAttributes.setHighlightColor(use);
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
    if (m_selection && m_selection->hasCharacters()) {
        CPDFPage* page = m_selection->safeFirstPage();
        QRectF bounds = m_selection->boundsForPage(page->pageIndex());
        if (kind == kSquareAnnotation || kind == kCircleAnnotation)
            bounds.adjust(-5, -5, 5, 5);
        else if (kind == kNoteAnnotation)
            bounds = QRectF(bounds.topLeft(), QSizeF(16, 16));
        return addAnnotationWithType(kind, page, bounds) != nullptr;
    }
    if (kind == kHighlightAnnotation || kind == kStrikeOutAnnotation || kind == kUnderlineAnnotation ||
        kind == kHighlightWithNoteTool) {
        QApplication::beep();
        return false;
    }
    qint64 index = -1;
    QPointF point = viewPoint;
    if (visibleContentRect().contains(viewPoint))
        index = pageForPoint(viewPoint, false);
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
        if (!(w > 0))
            w = 160;
        if (!(h > 0))
            h = 60;
        size = page->displayRotation() % 180 ? QSizeF(h, w) : QSizeF(w, h);
    }
    return addAnnotationWithType(kind, page, newAnnotationBounds(pagePoint, size, box)) != nullptr;
}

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
        if (m_selection && selectionLines(*m_selection, &lines)) {
            const int type = kind == kStrikeOutAnnotation ? 1 : kind == kUnderlineAnnotation ? 2 : 0;
            made = CPDFAnnotationMarkup::initNoteWithSelection(lines, type, attrs);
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
    if (UndoManager* undo = documentUndoManager())
        undo->setActionName(actionName("Add Annotation"));
    if (!made->isMarkup())
        setActiveAnnotation(made);
    if (kind == kHighlightWithNoteTool || kind == kNoteAnnotation)
        _editAnnotation(made, true);
    return made;
}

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
            l.bounds = geometry.displayRectToPage(text.boundsForRange(part));
            l.string = text.string(part);
            out->lines.append(l);
        }
    }
    return true;
}

// ---- editing ----

bool CPDFView::isEditing() const
{
    return m_editField != nullptr;
}

PDFNoteEditor* CPDFView::noteEditor() const
{
    return m_noteEditor;
}

QLineEdit* CPDFView::editField() const
{
    return m_editField;
}

bool CPDFView::commitEditing()
{
    if (!m_editField)
        return true;
    const QString text = m_editField->text();
    const std::shared_ptr<CPDFAnnotation> a = m_editedAnnotation;
    QLineEdit* field = m_editField;
    m_editField = nullptr;
    m_editedAnnotation.reset();
    const bool hadFocus = field->hasFocus();
    field->hide();
    field->deleteLater();
    if (hadFocus)
        setFocus(Qt::OtherFocusReason);
    if (!a)
        return true;
    setNeedsDisplayForAnnotation(a.get());
    if (text == a->contents())
        return true;
    a->setContents(text);
    recordAnnotationEdit(a);
    tellDelegateOfUpdate(a.get());
    return true;
}

void CPDFView::editActiveAnnotation(QObject* sender)
{
    const std::shared_ptr<CPDFAnnotation> a = m_activeAnnotation;
    if (!a)
        return;
    commitEditing();
    auto* text = dynamic_cast<CPDFAnnotationFreeText*>(a.get());
    if (!text) {
        if (a->canEditNote())
            editAnnotationPopup(a, false);
        return;
    }
    CPDFPage* page = pageOf(a.get());
    if (!page)
        return;
    if (sender == this) {
        // A box just drawn takes the tool's font.
        text->setFont(m_notationAttributes.freetextFont());
    }
    auto* field = new QLineEdit(viewport());
    field->setObjectName(QStringLiteral("freeTextField"));
    field->setFrame(false);
    QPalette pal = field->palette();
    QColor background = a->color();
    if (!background.isValid() || background.alphaF() < 1.0f) {
        const QColor base = palette().color(QPalette::Base);
        const double f = background.isValid() ? background.alphaF() : 0.0;
        const QColor opaque = background.isValid() ? background : base;
        background = QColor::fromRgbF(float(base.redF() + (opaque.redF() - base.redF()) * f),
                                      float(base.greenF() + (opaque.greenF() - base.greenF()) * f),
                                      float(base.blueF() + (opaque.blueF() - base.blueF()) * f));
    }
    pal.setColor(QPalette::Base, background);
    pal.setColor(QPalette::Text, text->fontColor().isValid() ? text->fontColor() : QColor(Qt::black));
    field->setPalette(pal);
    QFont font = text->font();
    font.setPixelSize(std::max(1, int(std::lround(text->fontSize() * m_scale))));
    field->setFont(font);
    field->setAlignment(text->qtAlignment() | Qt::AlignVCenter);
    field->setText(text->contents());
    field->installEventFilter(new EditFieldKeys(this, field));
    m_editField = field;
    m_editedAnnotation = a;
    placeEditors();
    field->show();
    field->setFocus(Qt::OtherFocusReason);
    field->selectAll();
    setNeedsDisplayForAnnotation(a.get());
}

void CPDFView::placeEditors()
{
    if (m_editField && m_editedAnnotation && pageOf(m_editedAnnotation.get())) {
        const QRectF r = convertRectFromPage(m_editedAnnotation->bounds().adjusted(1, 1, -1, -1),
                                             m_editedAnnotation->pageIndex());
        m_editField->setGeometry(r.toAlignedRect());
    }
    if (m_noteEditor) {
        auto* a = static_cast<CPDFAnnotation*>(m_noteEditor->property("annotation").value<void*>());
        for (const std::shared_ptr<CPDFAnnotation>& each : allAnnotations()) {
            if (each.get() != a)
                continue;
            QRectF anchorRect = each->bounds();
            if (auto* markup = dynamic_cast<CPDFAnnotationMarkup*>(each.get()))
                anchorRect = markup->getNoteBounds();
            const QPointF top(anchorRect.x() + anchorRect.width() / 2, anchorRect.y() + anchorRect.height() + 3);
            m_noteEditor->placeAt(convertPointFromPage(top, each->pageIndex()));
        }
    }
}

void CPDFView::_editAnnotation(const std::shared_ptr<CPDFAnnotation>& annotation, bool focus)
{
    if (!annotation || !pageOf(annotation.get()))
        return;
    closeNoteEditor();
    const bool isLink = annotation->isLink();
    auto* editor = new PDFNoteEditor(isLink ? PDFNoteEditor::LinkAddress : PDFNoteEditor::NoteText,
                                     isLink ? annotation->linkURL() : annotation->contents(), annotation->color(),
                                     viewport());
    editor->setProperty("annotation", QVariant::fromValue(static_cast<void*>(annotation.get())));
    QPointer<CPDFView> self(this);
    std::weak_ptr<CPDFAnnotation> weak = annotation;
    editor->onChange = [self, weak, isLink](const QString& text) {
        const std::shared_ptr<CPDFAnnotation> a = weak.lock();
        if (!self || !a)
            return;
        if (!isLink) {
            self->setNoteText(text, a);
            return;
        }
        auto* link = static_cast<CPDFAnnotationLink*>(a.get());
        const QString t = text.trimmed();
        const bool address = t.contains(QLatin1String("://")) || t.startsWith(QLatin1String("mailto:"));
        if (t.isEmpty()) {
            link->setURL(QUrl());
            link->setMouseUpAction(PDFLinkAction());
        } else if (address) {
            link->setLinkURL(t);
        } else {
            // A page of this book, by its label.
            link->setURL(QUrl());
            PDFLinkAction go;
            go.kind = PDFLinkAction::GoTo;
            go.pageIndex = self->m_document ? self->m_document->indexForPageLabel(t) : 0;
            CPDFPage* target = self->m_document ? self->m_document->page(go.pageIndex) : nullptr;
            go.point = QPointF(0, (target ? target->bounds().height() : 0) + 2);
            link->setMouseUpAction(go);
        }
        self->setNeedsDisplayForAnnotation(a.get());
    };
    editor->onClose = [self] {
        if (self)
            self->closeNoteEditor();
    };
    m_noteEditor = editor;
    placeEditors();
    editor->show();
    editor->raise();
    if (focus)
        editor->focusText();
}

void CPDFView::closeNoteEditor()
{
    if (!m_noteEditor)
        return;
    PDFNoteEditor* editor = m_noteEditor;
    m_noteEditor = nullptr;
    const bool hadFocus = editor->isAncestorOf(QApplication::focusWidget());
    // A link's new address is one edit of the link.
    if (editor->kind() == PDFNoteEditor::LinkAddress && m_activeAnnotation &&
        editor->property("annotation").value<void*>() == m_activeAnnotation.get()) {
        recordAnnotationEdit(m_activeAnnotation);
        tellDelegateOfUpdate(m_activeAnnotation.get());
    }
    editor->hide();
    editor->deleteLater();
    if (hadFocus)
        setFocus(Qt::OtherFocusReason);
}

void CPDFView::editAnnotationPopup(const std::shared_ptr<CPDFAnnotation>& annotation, bool visible)
{
    if (!annotation)
        return;
    if (visible)
        scrollAnnotationToVisible(annotation);
    _editAnnotation(annotation, true);
}

// ---- fonts and colours ------------------------------------------------------------------------------------------

bool CPDFView::canOpenColorPanel() const
{
    return m_toolMode == 5 || m_activeAnnotation != nullptr;
}

bool CPDFView::canOpenFontPanel() const
{
    return m_annotationMode == kFreeTextAnnotation || dynamic_cast<CPDFAnnotationFreeText*>(m_activeAnnotation.get());
}

void CPDFView::showColorPanel()
{
    const QColor chosen = QColorDialog::getColor(currentNotationColor(), this, tr("Colors"), QColorDialog::ShowAlphaChannel);
    if (!chosen.isValid())
        return;
    if (m_docViewController) {
        m_docViewController->changeNotationWithColor(chosen);
        return;
    }
    if (m_toolMode == 5)
        setNotationColor(chosen);
    if (m_activeAnnotation && !m_activeAnnotation->useAsNotationColor(chosen))
        setAnnotationColor(m_activeAnnotation.get(), chosen);
}

void CPDFView::openFontPanel()
{
    auto* text = dynamic_cast<CPDFAnnotationFreeText*>(m_activeAnnotation.get());
    bool ok = false;
    const QFont chosen = QFontDialog::getFont(&ok, text ? text->font() : m_notationAttributes.freetextFont(), this);
    if (ok)
        changeNotationFont(chosen);
}

void CPDFView::changeNotationFont(const QFont& font)
{
    m_notationAttributes.setFreetextFont(font);
    auto* text = dynamic_cast<CPDFAnnotationFreeText*>(m_activeAnnotation.get());
    if (!text)
        return;
    text->setFont(font);
    if (m_editField && m_editedAnnotation == m_activeAnnotation) {
        QFont shown = font;
        shown.setPixelSize(std::max(1, int(std::lround(font.pointSizeF() * m_scale))));
        m_editField->setFont(shown);
    }
    setNeedsDisplayForAnnotation(m_activeAnnotation.get());
    recordAnnotationEdit(m_activeAnnotation);
    tellDelegateOfUpdate(m_activeAnnotation.get());
}

// ---- the annotation's menu --------------------------------------------------------------------------------------

QMenu* CPDFView::menuForAnnotation(const std::shared_ptr<CPDFAnnotation>& a)
{
    auto* menu = new QMenu(this);
    if (!a)
        return menu;
    QPointer<CPDFView> self(this);
    std::weak_ptr<CPDFAnnotation> weak = a;
    menu->addAction(tr("Remove Annotation"), this, [self, weak] {
        if (self)
            self->deleteAnnotation(weak.lock());
    });
    const bool isText = dynamic_cast<CPDFAnnotationFreeText*>(a.get()) != nullptr;
    if (isText || a->canEditNote()) {
        const QString title = a->isLink()        ? tr("Edit Link...")
                              : a->hasNoteText() ? tr("Edit Note...")
                              : a->isMarkup()    ? tr("Add Note...")
                                                 : tr("Edit Annotation...");
        menu->addAction(title, this, [self, weak] {
            if (!self || !weak.lock())
                return;
            self->setActiveAnnotation(weak.lock());
            self->editActiveAnnotation(nullptr);
        });
        if (a->isMarkupNote())
            menu->addAction(tr("Remove Note"), this, [self, weak] {
                if (self)
                    self->removeNoteFromAnnotation(weak.lock());
            });
    }
    // The shared colour and line menus act on the active annotation.
    AppMenus::setItemHandler([self](const QByteArray& action, QAction* item) {
        if (!self)
            return;
        IDocContentsViewController* controller = self->m_docViewController;
        const int tag = item ? item->data().toInt() : 0;
        if (action == "showFrontColorPanel") {
            self->showColorPanel();
        } else if (action == "changeNotationColor") {
            if (controller) {
                controller->changeNotationWithColorTag(tag);
            } else if (self->m_activeAnnotation) {
                self->setAnnotationColor(self->m_activeAnnotation.get(),
                                         CAnnotationAttributes::colorByTag(tag, self->m_activeAnnotation->annoteMode()));
            }
        } else if (action == "changeNotationLineThickness") {
            if (controller) {
                controller->changeNotationWithLineThickness(item);
            } else if (const std::shared_ptr<CPDFAnnotation> a = self->m_activeAnnotation) {
                if (tag >= 1 && tag <= 10)
                    a->setLineWidth(tag);
                else if (tag == 20)
                    a->setDashed(!a->dashed());
                else if (tag >= 11)
                    a->setLineStyleByTag(tag - 11);
                self->setNeedsDisplayForAnnotation(static_cast<IRealAnnotation*>(a.get()));
                self->tellDelegateOfUpdate(a.get());
            }
        }
    });
    if (!a->isLink()) {
        QMenu* colours = a->isMarkup() ? AppMenus::noteColorMenu() : AppMenus::colorMenu();
        if (colours) {
            if (m_docViewController)
                for (QAction* item : colours->actions())
                    if (AppMenus::actionOf(item) == "changeNotationColor")
                        m_docViewController->validateNoteColorMenuItem(item);
            menu->addMenu(colours)->setText(tr("Annotation Color"));
        }
    }
    const qint64 mode = a->annoteMode();
    if (mode == kLineAnnotation || mode == kSquareAnnotation || mode == kCircleAnnotation || mode == kInkAnnotation) {
        if (QMenu* lines = AppMenus::lineWidthMenu()) {
            if (m_docViewController)
                for (QAction* item : lines->actions())
                    if (AppMenus::actionOf(item) == "changeNotationLineThickness")
                        m_docViewController->validateNoteLineMenuItem(item);
            menu->addMenu(lines)->setText(tr("Line Types"));
        }
    }
    if (isText)
        menu->addAction(tr("Font"), this, [self] {
            if (self)
                self->openFontPanel();
        });
    return menu;
}

// ---- the blank page's menu ---------------------------------------------------------------------------------------

namespace {

// The picture of a tool: what it draws.
QIcon toolIcon(qint64 kind)
{
    QPixmap pm(20, 20);
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(QColor(60, 60, 60), 1.6));
    switch (kind) {
    case kLineAnnotation:
        p.drawLine(QPointF(4, 16), QPointF(16, 4));
        break;
    case kSquareAnnotation:
        p.drawRect(QRectF(4, 5, 12, 10));
        break;
    case kCircleAnnotation:
        p.drawEllipse(QRectF(3.5, 5, 13, 10));
        break;
    case kFreeTextAnnotation: {
        QFont f = p.font();
        f.setPixelSize(15);
        f.setBold(true);
        p.setFont(f);
        p.drawText(QRectF(0, 0, 20, 20), Qt::AlignCenter, QStringLiteral("T"));
        break;
    }
    case kNoteAnnotation: {
        QPainterPath sheet;
        sheet.moveTo(4, 4);
        sheet.lineTo(16, 4);
        sheet.lineTo(16, 12);
        sheet.lineTo(12, 16);
        sheet.lineTo(4, 16);
        sheet.closeSubpath();
        p.setBrush(CAnnotationAttributes::noteColorByTag(3));
        p.drawPath(sheet);
        break;
    }
    case kLinkAnnotation:
        p.drawRoundedRect(QRectF(2.5, 7, 9, 6), 3, 3);
        p.drawRoundedRect(QRectF(8.5, 7, 9, 6), 3, 3);
        break;
    default:
        break;
    }
    return QIcon(pm);
}

} // namespace

void CPDFView::addBlankPageAnnotationItems(QMenu* menu, QPoint viewPoint)
{
    if (!menu || !m_document || m_document->pageCount() == 0)
        return;
    auto* row = new QWidget(menu);
    row->setObjectName(QStringLiteral("noteItemView"));
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(8, 2, 8, 2);
    layout->setSpacing(2);
    const struct {
        qint64 kind;
        const char* tip;
    } tools[] = {{kLineAnnotation, "Line"}, {kSquareAnnotation, "Rectangle"}, {kCircleAnnotation, "Ellipse"},
                 {kFreeTextAnnotation, "Text"}, {kNoteAnnotation, "Note"}, {kLinkAnnotation, "Link"}};
    QPointer<CPDFView> self(this);
    QPointer<QMenu> owner(menu);
    for (const auto& t : tools) {
        auto* b = new QToolButton(row);
        b->setObjectName(QStringLiteral("tool%1").arg(t.kind));
        b->setProperty("tag", int(t.kind));
        b->setCheckable(true);
        b->setChecked(m_toolMode == 5 && m_annotationMode == t.kind);
        b->setAutoRaise(true);
        b->setIcon(toolIcon(t.kind));
        b->setToolTip(tr(t.tip));
        layout->addWidget(b);
        const qint64 kind = t.kind;
        connect(b, &QToolButton::clicked, this, [self, owner, kind](bool on) {
            if (owner)
                owner->close();
            if (!self)
                return;
            const qint64 tag = on ? kind : 0;
            if (self->m_docViewController) {
                self->m_docViewController->changeNotationToolWithTag(int(tag));
            } else {
                self->setToolMode(tag ? 5 : 2);
                if (!self->setAnnotationMode(tag))
                    self->setToolMode(2);
            }
        });
    }
    layout->addStretch(1);
    auto* rowItem = new QWidgetAction(menu);
    rowItem->setDefaultWidget(row);
    menu->addAction(rowItem);
    menu->addSeparator();
    const qint64 page = pageForPoint(QPointF(viewPoint), true);
    const QPointF pagePoint = page >= 0 ? convertPointToPage(QPointF(viewPoint), page) : QPointF();
    menu->addAction(toolIcon(kNoteAnnotation), tr("New Note"), this, [self, page, pagePoint] {
        if (!self || page < 0)
            return;
        if (auto* d = dynamic_cast<ICPDFViewDelegate*>(self->delegate()))
            d->CBookView_stopToolMode(self);
        CPDFPage* p = self->m_document ? self->m_document->page(page) : nullptr;
        if (p)
            self->addAnnotationWithType(kNoteAnnotation, p, newAnnotationBounds(pagePoint, QSizeF(16, 16), p->bounds()));
    });
    menu->addSeparator();
}
