#pragma once
// The in-place editor of an annotation's note, over the PDF view: a small
// sheet beside the annotation with the note's text (notes and markups) or
// the link's address (links). Every change goes to the view at once, as
// the note pop-up's edits do; Escape, a click elsewhere or a page turn
// closes it.
//
// A child of the view's viewport, owned by it; interface thread.
#include <QFrame>
#include <QPointer>

#include <functional>

class QLineEdit;
class QPlainTextEdit;

class PDFNoteEditor : public QFrame {
    Q_OBJECT
public:
    enum Kind { NoteText, LinkAddress };
    PDFNoteEditor(Kind kind, const QString& text, const QColor& color, QWidget* parent);

    Kind kind() const { return m_kind; }
    QString text() const;
    // Places the sheet with its lower middle at the point (viewport
    // coordinates), inside the viewport.
    void placeAt(QPointF anchor);
    void focusText();
    // Every change of the text.
    std::function<void(const QString&)> onChange;
    // The editor closed itself (Escape, Return for an address).
    std::function<void()> onClose;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    Kind m_kind;
    QPointer<QPlainTextEdit> m_text;
    QPointer<QLineEdit> m_line;
    QPointF m_anchor;
};
