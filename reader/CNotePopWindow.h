#pragma once
// The note pop-up of an annotation (web books and PDF alike): a small
// borderless window of the book window, hanging below the annotation's note
// mark, in the annotation's colour. It grows and shrinks with its text (100 points at
// least, the book window's height at most, 240 wide) and stays inside the
// book window and the screen's free area, hands every
// keystroke to the view at once (the view decides whether the note is
// added, changed or taken away), and fades away when the book scrolls or
// turns its page or the pop-up loses the focus.
//
// The note is plain text: whatever is typed or pasted, markup included,
// stays text. Owned by the view (Qt parent); one at a time per book window
// (the window controller keeps it, when the view lies in one); interface
// thread.
#include <QFrame>
#include <QPointer>

class QAbstractScrollArea;
class QTextEdit;

class CNotePopWindow : public QFrame {
    Q_OBJECT
public:
    static constexpr int kWidth = 240;
    static constexpr int kMinHeight = 100;

    // view: the reading view (the pop-up closes when it scrolls or turns its
    // page); text and color: the note's; anchor: the point (screen
    // coordinates) the pop-up hangs from, centred below it; note: the
    // annotation it edits, only to tell it again.
    CNotePopWindow(QWidget* view, const QString& text, const QColor& color, const QPoint& anchor,
                   const void* note = nullptr);
    ~CNotePopWindow() override;

    const void* note() const { return m_note; }
    QTextEdit* textView() const { return m_text; }
    // Zooms in; with focus the text takes the keys.
    void showPopup(bool focus);
    // Shows the pop-up through the book window that holds the view, which
    // keeps one at a time (a pop-up it refuses goes at once), or by itself
    // when the view lies in no book window. False when it was refused.
    bool present(bool focus);
    // Gone or going: no longer the open pop-up.
    bool isClosing() const { return m_fading; }
    // Where the pop-up goes for its height, kept inside the free area
    // (pure: the placing rule).
    static QRect popupRect(const QPoint& anchor, const QSize& size, const QRect& available);
    // The area the pop-up keeps inside: the book window's, on the screen's
    // free area; the screen's alone when the window is too small for it.
    static QRect roomFor(const QRect& window, const QRect& screen);
    // The text is handed to the view when it differs from what it last got.
    void commitText();
    void setNoteColor(const QColor& color);
    // Fades out, then goes.
    void startFade();
    // Goes at once (the text is committed first).
    void dismissOverlayWindow();

signals:
    void noteTextChanged(const QString& text);

protected:
    void changeEvent(QEvent* e) override;
    bool event(QEvent* e) override;

private:
    void textDidChange();
    void fitHeight();
    // roomFor the view's window and the screen of the anchor.
    QRect room() const;
    void handleScrollPositionChange();
    void stopWatchingView();

    QPointer<QWidget> m_view;
    const void* m_note = nullptr;
    QTextEdit* m_text = nullptr;
    QPoint m_anchor;
    QString m_sent;
    bool m_fading = false;
    bool m_wasActive = false;
};
