#pragma once
// The small colour buttons of the sidebar's highlight row, drawn in the note
// look that the note pop-up and the library's notes pane share:
//   CColorNoteButton  a round swatch of a note colour ringed by its tool
//                     colour, filled with the tool colour while pressed;
//   CNoteButton       a square swatch of a colour (the last highlight
//                     colour) under the button's own icon or text.
// Both show their bezel only while the mouse is over them. Interface thread.
#include <QColor>
#include <QToolButton>

class CColorNoteButton : public QToolButton {
    Q_OBJECT
public:
    explicit CColorNoteButton(QWidget* parent = nullptr);

    void setBackgroundColor(const QColor& color);
    QColor backgroundColor() const { return m_backgroundColor; }
    void setBorderColor(const QColor& color);
    QColor borderColor() const { return m_borderColor; }

    QSize sizeHint() const override { return QSize(22, 22); }

protected:
    void paintEvent(QPaintEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;

private:
    QColor m_backgroundColor;
    QColor m_borderColor;
    bool m_hovered = false;
};

class CNoteButton : public QToolButton {
    Q_OBJECT
public:
    explicit CNoteButton(QWidget* parent = nullptr);

    void setBackgroundColor(const QColor& color);
    QColor backgroundColor() const { return m_backgroundColor; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;

private:
    QColor m_backgroundColor;
    bool m_hovered = false;
};
