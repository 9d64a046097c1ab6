#pragma once
// The note pop-up of a web book's annotation: a small borderless window of
// the book window, hanging below the annotation's note mark, in the
// annotation's colour. It grows and shrinks with its text (100 points at
// least, the screen's free height at most, 240 wide), hands every
// keystroke to the view at once (the view decides whether the note is
// added, changed or taken away), and fades away when the book scrolls or
// turns its page or the pop-up loses the focus.
//
// The note is plain text: whatever is typed or pasted, markup included,
// stays text. Owned by the view (Qt parent); one at a time; interface thread.
#include <QFrame>
#include <QPointer>

#include <memory>

class CWebView;
class QTextEdit;
class QPropertyAnimation;

namespace wf {
class CXMLAnnotation;
}

class CNotePopWindow : public QFrame {
    Q_OBJECT
public:
    static constexpr int kWidth = 240;
    static constexpr int kMinHeight = 100;

    // anchor: the point (screen coordinates) the pop-up hangs from, centred below it.
    CNotePopWindow(CWebView* view, const std::shared_ptr<wf::CXMLAnnotation>& annotation, const QPoint& anchor);
    ~CNotePopWindow() override;

    const wf::CXMLAnnotation* annotation() const { return m_annotation.get(); }
    QTextEdit* textView() const { return m_text; }
    // Zooms in; with focus the text takes the keys.
    void showPopup(bool focus);
    // Where the pop-up goes for its height, kept inside the screen's free
    // area (pure: the placing rule).
    static QRect popupRect(const QPoint& anchor, const QSize& size, const QRect& available);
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
    void handleScrollPositionChange();

    QPointer<CWebView> m_view;
    std::shared_ptr<wf::CXMLAnnotation> m_annotation;
    QTextEdit* m_text = nullptr;
    QPoint m_anchor;
    QString m_sent;
    bool m_fading = false;
    bool m_wasActive = false;
};
