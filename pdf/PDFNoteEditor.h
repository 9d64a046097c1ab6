#pragma once
// The in-place editor of a link's address, over the PDF view, for a view
// that has no link sheet to ask with: a small field beside the link. Every
// change goes to the view at once; Escape, Return, a click elsewhere or a
// page turn closes it. (Notes have the note pop-up, CNotePopWindow.)
//
// A child of the view's viewport, owned by it; interface thread.
#include <QFrame>
#include <QPointer>

#include <functional>

class QLineEdit;

class PDFNoteEditor : public QFrame {
    Q_OBJECT
public:
    PDFNoteEditor(const QString& text, const QColor& color, QWidget* parent);

    QString text() const;
    // Places the field with its lower middle at the point (viewport
    // coordinates), inside the viewport.
    void placeAt(QPointF anchor);
    void focusText();
    // Every change of the text.
    std::function<void(const QString&)> onChange;
    // The editor closed itself (Escape, Return).
    std::function<void()> onClose;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QPointer<QLineEdit> m_line;
    QPointF m_anchor;
};
