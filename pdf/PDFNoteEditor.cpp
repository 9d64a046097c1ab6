/*
 * A small framed box with one line of text, placed over its parent next to an annotation. It
 * stores nothing and does not close itself: typing goes out through onChange, Return and Escape
 * through onClose, and either callback may be unset.
 */
#include "pdf/PDFNoteEditor.h"

#include <QKeyEvent>
#include <QLineEdit>
#include <QVBoxLayout>

#include <algorithm>

PDFNoteEditor::PDFNoteEditor(const QString& text, const QColor& color, QWidget* parent) : QFrame(parent)
{
    setObjectName(QStringLiteral("PDFNoteEditor"));
    setFrameShape(QFrame::StyledPanel);
    setAutoFillBackground(true);
    QPalette pal = palette();
    // Only red, green and blue are taken, so a translucent annotation colour still gives an opaque
    // box. An invalid colour becomes pale yellow.
    const QColor paper = color.isValid() ? QColor(color.red(), color.green(), color.blue()) : QColor(255, 249, 190);
    pal.setColor(QPalette::Window, paper.lighter(115));
    pal.setColor(QPalette::Base, paper.lighter(125));
    pal.setColor(QPalette::Text, Qt::black);
    setPalette(pal);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(4, 4, 4, 4);
    m_line = new QLineEdit(this);
    m_line->setText(text);
    m_line->setPlaceholderText(tr("Address or page"));
    m_line->setPalette(pal);
    // The line has the keyboard focus, so Escape is caught on its way there.
    m_line->installEventFilter(this);
    layout->addWidget(m_line);
    // textEdited reports only the user's typing, so setting the text from code causes no onChange.
    connect(m_line, &QLineEdit::textEdited, this, [this](const QString& t) {
        if (onChange)
            onChange(t);
    });
    connect(m_line, &QLineEdit::returnPressed, this, [this] {
        if (onClose)
            onClose();
    });
    resize(260, m_line->sizeHint().height() + 10);
}

QString PDFNoteEditor::text() const
{
    return m_line ? m_line->text() : QString();
}

void PDFNoteEditor::placeAt(QPointF anchor)
{
    m_anchor = anchor;
    const QWidget* area = parentWidget();
    if (!area)
        return;
    // Centred above the anchor. For a box 260 by 40 and an anchor at (100, 30), x is -30 and y is
    // -10; y then becomes 54, below the anchor, and x is clamped to 0.
    int x = int(anchor.x() - width() / 2.0);
    int y = int(anchor.y()) - height();
    // Below the annotation when there is no room above it.
    if (y < 0)
        y = int(anchor.y()) + 24;
    // The inner max keeps the upper bound from falling below 0 when the parent is smaller than the
    // box, which std::clamp does not allow.
    x = std::clamp(x, 0, std::max(0, area->width() - width()));
    y = std::clamp(y, 0, std::max(0, area->height() - height()));
    move(x, y);
}

void PDFNoteEditor::focusText()
{
    if (m_line) {
        m_line->setFocus(Qt::OtherFocusReason);
        m_line->selectAll();
    }
}

bool PDFNoteEditor::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() == QEvent::KeyPress && static_cast<QKeyEvent*>(event)->key() == Qt::Key_Escape) {
        if (onClose)
            onClose();
        // Returning true ends the key press here, so the line edit does not get it as well.
        return true;
    }
    return QFrame::eventFilter(watched, event);
}
