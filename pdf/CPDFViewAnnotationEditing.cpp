// The editing side of the PDF view's annotations: free text in a field
// over the page, notes and link addresses in a small editor beside the
// annotation, the font and colour dialogs, the menu of an annotation and
// the annotation tools at the top of the blank page's menu. Bookkeeping
// and undo are CPDFViewAnnotations.cpp.
#include "pdf/CPDFView.h"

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
#include "reader/CNotePopWindow.h"
#include "reader/CLinkSheetController.h"
#include "platform/Alerts.h"
#include "platform/Defaults.h"
#include "platform/Notify.h"
#include "platform/UndoManager.h"

#include <QRegularExpression>
#include <QTimer>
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
#include <QTextEdit>
#include <QMenu>
#include <QPainter>

#include <QFontMetricsF>

#include <cmath>

using namespace wf;

namespace {

// Return, Enter, Tab and Shift-Tab in the free-text field end the edit;
// Shift or Alt with Return starts a new line, as in any one-line field that
// may hold several (a note of two lines could not be typed otherwise).
class EditFieldKeys : public QObject {
public:
    EditFieldKeys(CPDFView* view, QObject* parent) : QObject(parent), m_view(view) {}
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() != QEvent::KeyPress)
            return false;
        const auto* press = static_cast<QKeyEvent*>(event);
        const int key = press->key();
        const bool lineEnd = key == Qt::Key_Return || key == Qt::Key_Enter;
        if (lineEnd && (press->modifiers() & (Qt::ShiftModifier | Qt::AltModifier))) {
            if (auto* field = qobject_cast<QTextEdit*>(watched))
                field->insertPlainText(QStringLiteral("\n"));
            return true;
        }
        if (lineEnd || key == Qt::Key_Tab || key == Qt::Key_Backtab) {
            if (m_view)
                m_view->commitEditing();
            return true;
        }
        return false;
    }

private:
    QPointer<CPDFView> m_view;
};

// The free-text field: its text stands a margin in from its sides (the
// document's own margin would be an edit of its text, to be undone).
class FreeTextField : public QTextEdit {
public:
    using QTextEdit::QTextEdit;
    void setSideMargins(int margin)
    {
        if (viewportMargins() != QMargins(margin, 0, margin, 0))
            setViewportMargins(margin, 0, margin, 0);
    }
};

} // namespace

// ---- editing ----

bool CPDFView::isEditing() const
{
    return m_editField != nullptr;
}

PDFNoteEditor* CPDFView::noteEditor() const
{
    return m_noteEditor;
}

QTextEdit* CPDFView::editField() const
{
    return m_editField;
}

bool CPDFView::commitEditing()
{
    if (!m_editField)
        return true;
    const QString text = m_editField->toPlainText();
    const std::shared_ptr<CPDFAnnotation> a = m_editedAnnotation;
    QTextEdit* field = m_editField;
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
    // The text wraps at the box's width, as it is drawn, and the box grows
    // down as lines come (fitEditedFreeText).
    auto* field = new FreeTextField(viewport());
    field->setObjectName(QStringLiteral("freeTextField"));
    field->setFrameShape(QFrame::NoFrame);
    field->setAcceptRichText(false);
    field->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    field->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    field->setLineWrapMode(QTextEdit::WidgetWidth);
    field->setWordWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    field->document()->setDocumentMargin(0);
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
    pal.setColor(QPalette::Window, background);
    pal.setColor(QPalette::Text, text->fontColor().isValid() ? text->fontColor() : QColor(Qt::black));
    field->setPalette(pal);
    field->setAutoFillBackground(true);
    QFont font = text->font();
    font.setPixelSize(std::max(1, int(std::lround(text->fontSize() * m_scale))));
    field->setFont(font);
    // The text stands where the box draws it (at its top, 2 points in), so
    // that it does not move when the editing ends.
    QTextOption option = field->document()->defaultTextOption();
    option.setAlignment(text->qtAlignment() & Qt::AlignHorizontal_Mask);
    field->document()->setDefaultTextOption(option);
    field->setPlainText(text->contents());
    field->installEventFilter(new EditFieldKeys(this, field));
    m_editField = field;
    m_editedAnnotation = a;
    m_editedHeight = a->bounds().height();
    connect(field, &QTextEdit::textChanged, this, &CPDFView::fitEditedFreeText);
    placeEditors();
    field->show();
    field->setFocus(Qt::OtherFocusReason);
    field->selectAll();
    setNeedsDisplayForAnnotation(a.get());
}

void CPDFView::fitEditedFreeText()
{
    auto* text = dynamic_cast<CPDFAnnotationFreeText*>(m_editedAnnotation.get());
    CPDFPage* page = text ? pageOf(text) : nullptr;
    if (!m_editField || !page)
        return;
    // Down from the box's top (page space is y up: the top is y + height),
    // as far as the page goes; never below the height the box had when the
    // typing began.
    const QRectF bounds = text->bounds();
    const double top = bounds.y() + bounds.height();
    // As drawn, and as the field lays it out at its size on screen (which
    // may break a line sooner).
    double needed = CPDFAnnotationFreeText::textHeightFor(m_editField->toPlainText(), text->font(), text->alignment(),
                                                          bounds.width());
    if (m_scale > 0)
        needed = std::max(needed, m_editField->document()->size().height() / m_scale);
    needed = std::ceil(needed);
    const double room = std::max(bounds.height(), top - page->bounds().y());
    const double height = std::min(std::max(m_editedHeight, needed), room);
    if (height == bounds.height())
        return;
    setNeedsDisplayForAnnotation(text);
    text->setBounds(QRectF(bounds.x(), top - height, bounds.width(), height));
    setNeedsDisplayForAnnotation(text);
    placeEditors();
}

void CPDFView::placeEditors()
{
    if (m_editField && m_editedAnnotation && pageOf(m_editedAnnotation.get())) {
        // The box less a point on each side (its border), and the text
        // another point in: it stands and wraps where the box draws it (2
        // points in), so that it does not move when the editing ends.
        const QRectF r = convertRectFromPage(m_editedAnnotation->bounds().adjusted(1, 0, -1, 0),
                                             m_editedAnnotation->pageIndex());
        m_editField->setGeometry(r.toAlignedRect());
        if (auto* field = dynamic_cast<FreeTextField*>(m_editField.data()))
            field->setSideMargins(std::max(0, int(std::lround(m_scale))));
    }
    if (m_noteEditor) {
        // Only while the link's page is shown: a page turned or scrolled
        // away takes the field with it (its edits are in the link already).
        const std::shared_ptr<CPDFAnnotation> a = m_noteEditorAnnotation.lock();
        CPDFPage* page = pageOf(a.get());
        const QRectF shown = page ? pageRectInView(a->pageIndex()) : QRectF();
        if (!page || !m_document || m_document->page(page->pageIndex()) != page || shown.isNull() ||
            !shown.intersects(QRectF(viewport()->rect()))) {
            QPointer<CPDFView> self(this);
            QPointer<PDFNoteEditor> editor(m_noteEditor);
            QTimer::singleShot(0, this, [self, editor] {
                if (self && editor && self->m_noteEditor == editor)
                    self->closeNoteEditor();
            });
        } else {
            m_noteEditor->placeAt(convertPointFromPage(noteAnchor(*a), a->pageIndex()));
        }
    }
}

QPointF CPDFView::noteAnchor(const CPDFAnnotation& a)
{
    // The middle of the top of the annotation (of a markup's note mark),
    // 3 points above it.
    QRectF anchorRect = a.bounds();
    if (auto* markup = dynamic_cast<const CPDFAnnotationMarkup*>(&a))
        anchorRect = markup->getNoteBounds();
    return QPointF(anchorRect.x() + anchorRect.width() / 2, anchorRect.y() + anchorRect.height() + 3);
}

namespace {

// What the text typed for a link leads to: an address (with a scheme, or
// a bare web address given "http://" as the link sheet does), a page of the
// book by its label, nothing (empty), or nothing it can lead to.
struct LinkText {
    enum Kind { Empty, Address, Page, Unknown } kind = Empty;
    QString address;
};

LinkText readLinkText(const QString& text, const wf::CPDFDocument* document)
{
    LinkText out;
    const QString t = text.trimmed();
    if (t.isEmpty())
        return out;
    // (A colon followed by digits is a port, not a scheme.)
    static const QRegularExpression scheme(QStringLiteral("^[A-Za-z][A-Za-z0-9+.-]*:(?![0-9])"));
    if (t.contains(QLatin1String("://")) || t.startsWith(QLatin1String("mailto:"), Qt::CaseInsensitive)) {
        out.kind = LinkText::Address;
        out.address = t;
        return out;
    }
    if (document && document->findPageLabel(t) >= 0) {
        out.kind = LinkText::Page;
        return out;
    }
    // A host name: dotted words, no blanks ("www.example.com/path").
    static const QRegularExpression host(QStringLiteral("^[^\\s/.:]+(\\.[^\\s/.:]+)+(:[0-9]+)?(/\\S*)?$"));
    if (!scheme.match(t).hasMatch() && host.match(t).hasMatch()) {
        out.kind = LinkText::Address;
        out.address = QStringLiteral("http://") + t;
        return out;
    }
    out.kind = LinkText::Unknown;
    return out;
}

} // namespace

void CPDFView::_editAnnotation(const std::shared_ptr<CPDFAnnotation>& annotation, bool focus)
{
    if (!annotation || !pageOf(annotation.get()))
        return;
    closeNoteEditor();
    const bool isLink = annotation->isLink();
    if (isLink && editLinkInSheet(annotation))
        return;
    if (!isLink) {
        openNotePopup(annotation, focus);
        return;
    }
    auto* editor = new PDFNoteEditor(annotation->linkURL(), annotation->color(), viewport());
    m_noteEditorAnnotation = annotation;
    QPointer<CPDFView> self(this);
    std::weak_ptr<CPDFAnnotation> weak = annotation;
    editor->onChange = [self, weak](const QString& text) {
        const std::shared_ptr<CPDFAnnotation> a = weak.lock();
        if (!self || !a)
            return;
        auto* link = static_cast<CPDFAnnotationLink*>(a.get());
        const LinkText target = readLinkText(text, self->m_document.get());
        if (target.kind == LinkText::Address) {
            link->setLinkURL(target.address);
        } else if (target.kind == LinkText::Page) {
            link->setURL(QUrl());
            link->setGoToPageLabel(text.trimmed(), self->m_document.get());
        } else {
            // Nothing yet, or nothing this link can lead to.
            link->setURL(QUrl());
            link->setMouseUpAction(PDFLinkAction());
        }
        self->setNeedsDisplayForAnnotation(a.get());
    };
    QPointer<PDFNoteEditor> shownEditor(editor);
    editor->onClose = [self, shownEditor] {
        if (!self)
            return;
        // A link that leads nowhere is refused: the field stays for another try.
        if (shownEditor && self->m_noteEditor == shownEditor) {
            const QString text = shownEditor->text();
            if (readLinkText(text, self->m_document.get()).kind == LinkText::Unknown) {
                wf::AlertRequest request;
                request.message = tr("“%1” is no page of this book and no web address.").arg(text.trimmed());
                request.informativeText =
                    tr("Type a page label of the book, or a web address such as www.example.com.");
                request.parent = self->window();
                wf::Alerts::run(request);
                if (shownEditor)
                    shownEditor->focusText();
                return;
            }
        }
        self->closeNoteEditor();
    };
    m_noteEditor = editor;
    placeEditors();
    editor->show();
    editor->raise();
    if (focus) {
        editor->focusText();
        // Again once the press that made the annotation is over: its end
        // gives the focus back to the view, and typed text would be lost.
        QPointer<PDFNoteEditor> shown(editor);
        QTimer::singleShot(0, editor, [shown] {
            if (shown && shown->isVisible())
                shown->focusText();
        });
    }
}

void CPDFView::openNotePopup(const std::shared_ptr<CPDFAnnotation>& annotation, bool focus)
{
    QPoint anchor = convertPointFromPage(noteAnchor(*annotation), annotation->pageIndex()).toPoint();
    // A note off the screen (opened from the list) hangs in the view.
    if (!viewport()->rect().contains(anchor))
        anchor = QPoint(viewport()->width() / 2, viewport()->height() / 3);
    const QPoint onScreen = viewport()->mapToGlobal(anchor);
    auto* pop = new CNotePopWindow(this, annotation->contents(), annotation->color(), onScreen, annotation.get());
    m_notePopup = pop;
    m_noteEditorAnnotation = annotation;
    QPointer<CPDFView> self(this);
    std::weak_ptr<CPDFAnnotation> weak = annotation;
    connect(pop, &CNotePopWindow::noteTextChanged, this, [self, weak](const QString& text) {
        if (const std::shared_ptr<CPDFAnnotation> a = weak.lock(); self && a)
            self->setNoteText(text, a);
    });
    connect(pop, &QObject::destroyed, this, [self, pop] {
        if (self && self->m_notePopup == pop)
            self->m_notePopup = nullptr;
    });
    if (!pop->present(focus))
        return;
    if (focus) {
        // Again once the press that made the annotation is over: its end
        // gives the focus back to the view, and typed text would be lost.
        QPointer<CNotePopWindow> shown(pop);
        QTimer::singleShot(0, pop, [shown] {
            if (shown && shown->isVisible() && !shown->isClosing()) {
                shown->activateWindow();
                shown->textView()->setFocus(Qt::OtherFocusReason);
            }
        });
    }
}

CNotePopWindow* CPDFView::notePopup() const
{
    return m_notePopup;
}

QString CPDFView::noteEditorText() const
{
    if (m_notePopup)
        return m_notePopup->textView()->toPlainText();
    return m_noteEditor ? m_noteEditor->text() : QString();
}

bool CPDFView::editLinkInSheet(const std::shared_ptr<CPDFAnnotation>& annotation)
{
    auto* link = static_cast<CPDFAnnotationLink*>(annotation.get());
    LinkNoteTarget target;
    target.trueURL = link->trueURL();
    const PDFLinkAction action = link->mouseUpAction();
    target.hasMouseUpAction = action.kind != PDFLinkAction::None;
    if (action.kind == PDFLinkAction::GoTo && action.pageIndex >= 0 && m_document)
        target.goToPageLabel = m_document->pageLabelAtIndex(action.pageIndex);
    QPointer<CPDFView> self(this);
    std::weak_ptr<CPDFAnnotation> weak = annotation;
    target.setURL = [self, weak](const QString& url) {
        const std::shared_ptr<CPDFAnnotation> a = weak.lock();
        if (!self || !a)
            return;
        static_cast<CPDFAnnotationLink*>(a.get())->setLinkURL(url);
        self->setNeedsDisplayForAnnotation(a.get());
    };
    target.setPageOfThisBook = [self, weak](const QString& label) {
        const std::shared_ptr<CPDFAnnotation> a = weak.lock();
        if (!self || !a)
            return;
        auto* l = static_cast<CPDFAnnotationLink*>(a.get());
        l->setURL(QUrl());
        l->setGoToPageLabel(label, self->m_document.get());
        self->setNeedsDisplayForAnnotation(a.get());
    };
    // The new target is one edit of the link.
    target.finished = [self, weak] {
        const std::shared_ptr<CPDFAnnotation> a = weak.lock();
        if (!self || !a)
            return;
        self->recordAnnotationEdit(a);
        self->tellDelegateOfUpdate(a.get());
    };
    return CLinkSheetController::showLinkNoteForView(this, std::move(target));
}

void CPDFView::closeNoteEditor()
{
    const std::shared_ptr<CPDFAnnotation> edited = m_noteEditorAnnotation.lock();
    m_noteEditorAnnotation.reset();
    if (CNotePopWindow* pop = m_notePopup) {
        // Its text is saved as it goes.
        m_notePopup = nullptr;
        pop->dismissOverlayWindow();
    }
    if (!m_noteEditor)
        return;
    PDFNoteEditor* editor = m_noteEditor;
    m_noteEditor = nullptr;
    const bool hadFocus = editor->isAncestorOf(QApplication::focusWidget());
    // A link's new address is one edit of the link.
    if (m_activeAnnotation && edited == m_activeAnnotation) {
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

QSizeF CPDFView::freeTextSizeFor(const QString& text, const QFont& font)
{
    // In page points: the font at its point size drawn at scale 1, 2 points
    // in from each side as the box draws its text, and a point of border.
    QFont measured = font;
    measured.setPixelSize(std::max(1, int(std::lround(font.pointSizeF() > 0 ? font.pointSizeF() : 12.0))));
    const QFontMetricsF metrics(measured);
    const QStringList lines = (text.isEmpty() ? QStringLiteral(" ") : text).split(QLatin1Char('\n'));
    double width = 0;
    for (const QString& line : lines)
        width = std::max(width, metrics.horizontalAdvance(line));
    return QSizeF(std::ceil(width) + 6.0, std::ceil(metrics.lineSpacing() * double(lines.size())) + 6.0);
}

void CPDFView::changeNotationFont(const QFont& font)
{
    m_notationAttributes.setFreetextFont(font);
    auto* text = dynamic_cast<CPDFAnnotationFreeText*>(m_activeAnnotation.get());
    if (!text)
        return;
    setNeedsDisplayForAnnotation(m_activeAnnotation.get());
    text->setFont(font);
    // A larger font makes the box larger, so that its text still shows
    // whole; it grows right and down from its top left corner, and never
    // shrinks (the reader's own size stays when the font gets smaller).
    const QRectF bounds = text->bounds();
    const QSizeF needed = freeTextSizeFor(text->contents(), font);
    if (needed.width() > bounds.width() || needed.height() > bounds.height()) {
        const double w = std::max(bounds.width(), needed.width());
        const double h = std::max(bounds.height(), needed.height());
        // Page space is y-up: the top edge is y + height, and stays.
        text->setBounds(QRectF(bounds.x(), bounds.y() + bounds.height() - h, w, h));
    }
    if (m_editField && m_editedAnnotation == m_activeAnnotation) {
        QFont shown = font;
        shown.setPixelSize(std::max(1, int(std::lround(font.pointSizeF() * m_scale))));
        m_editField->setFont(shown);
        placeEditors();
        fitEditedFreeText();
    }
    setNeedsDisplayForAnnotation(m_activeAnnotation.get());
    recordAnnotationEdit(m_activeAnnotation);
    tellDelegateOfUpdate(m_activeAnnotation.get());
}

// ---- the annotation's menu --------------------------------------------------------------------------------------

QMenu* CPDFView::menuForAnnotation(const std::shared_ptr<CPDFAnnotation>& a)
{
    if (!a)
        return new QMenu(this);
    QPointer<CPDFView> self(this);
    std::weak_ptr<CPDFAnnotation> weak = a;
    AppMenus::AnnotationMenuItems items;
    items.kind = a->annoteMode();
    items.link = a->isLink();
    items.freeText = dynamic_cast<CPDFAnnotationFreeText*>(a.get()) != nullptr;
    items.canEditNote = a->canEditNote();
    items.hasNoteText = a->hasNoteText();
    items.markup = a->isMarkup();
    items.markupNote = a->isMarkupNote();
    items.remove = [self, weak] {
        if (self)
            self->deleteAnnotation(weak.lock());
    };
    items.edit = [self, weak] {
        if (!self || !weak.lock())
            return;
        self->setActiveAnnotation(weak.lock());
        self->editActiveAnnotation(nullptr);
    };
    items.removeNote = [self, weak] {
        if (self)
            self->removeNoteFromAnnotation(weak.lock());
    };
    items.font = [self] {
        if (self)
            self->openFontPanel();
    };
    if (m_selection)
        items.selectedText = m_selection->string();
    return AppMenus::annotationMenu(items, this);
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
        if (self && page >= 0)
            self->placeNote(page, pagePoint);
    });
    // The bookmark of the page under the pointer (not necessarily the current one).
    if (auto* d = dynamic_cast<ICPDFViewDelegate*>(delegate()); d && d->canKeepBookmarks() && page >= 0) {
        const CPDFPage* p = m_document->page(page);
        const bool marked = p && p->bookmark();
        const QString title = marked ? tr("Remove Bookmark") : tr("Insert Bookmark");
        QAction* bookmarkItem = menu->addAction(title, this, [self, page] {
            if (!self)
                return;
            if (auto* delegate = dynamic_cast<ICPDFViewDelegate*>(self->delegate()))
                delegate->clickBookmarkSectionAtPage(page);
        });
        bookmarkItem->setObjectName(QStringLiteral("pageBookmarkItem"));
    }
    menu->addSeparator();
}
