#pragma once
// Buttons that draw their own look:
//   CLayoutButton (its drawing and state in CLayoutButtonCell)
//       a page-layout picker button: the platform's button panel with a
//       small picture of one of the four page layouts on it, chosen by tag
//       (100 single page, 101 single page continuous, 102 two pages,
//       103 two pages continuous; other tags show no picture, and the
//       button then shows its own icon or title as any tool button). The
//       pictures are templates: drawn in the button's text colour, so they
//       read on a light and on a dark palette alike.
//   COptionsButton (drawing and state in CColorOptionsButtonCell or
//   CFontOptionsButtonCell)
//       a swatch with a title: a rounded rectangle filled with the
//       swatch's colour, the title centred in its text colour, ringed in
//       the selection colour while selected (the button's checked state)
//       and in a light grey otherwise.
//   COverlayButton
//       the button of an overlay panel: a pale rounded plate with a thin
//       brown edge under the button's icon, pressed a shade darker.
// Interface thread.
#include <QColor>
#include <QImage>
#include <QPointer>
#include <QAbstractButton>
#include <QToolButton>

#include <memory>

class CLayoutButtonCell {
public:
    // Stores the index and loads its picture (0-3), or none for any other
    // index; the same index with its picture loaded changes nothing.
    void selectItemWithIndex(qint64 index);
    qint64 selectedIndex() const { return m_selIndex; }
    const QImage& itemImage() const { return m_itemImg; }
    // Kept for the button's owner; the cell never paints it.
    void setBackgroundColor(const QColor& color) { m_backgroundColor = color; }
    QColor backgroundColor() const { return m_backgroundColor; }

    // The picture of a layout index (0-3): black on transparent, to be
    // tinted; null for other indexes. Logical size kPictureSize.
    static QImage layoutTemplateImage(qint64 index);
    static constexpr QSize kPictureSize{30, 20};

    // Draws the picture, tinted, at its own size centred in the frame;
    // `arrowRoom` moves it left to leave room for a menu arrow.
    void drawPicture(QPainter& painter, const QRectF& frame, const QColor& tint, bool arrowRoom) const;

private:
    QColor m_backgroundColor;
    QImage m_itemImg;
    qint64 m_selIndex = -1;
};

class CLayoutButton : public QToolButton {
    Q_OBJECT
public:
    explicit CLayoutButton(QWidget* parent = nullptr);

    CLayoutButtonCell& cell() { return m_cell; }
    const CLayoutButtonCell& cell() const { return m_cell; }
    // The layout's tag: the cell's index + 100.
    qint64 selectedItemTag() const { return m_cell.selectedIndex() + 100; }
    bool selectItemWithTag(qint64 tag);

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    CLayoutButtonCell m_cell;
};

class CColorOptionsButtonCell {
public:
    virtual ~CColorOptionsButtonCell() = default;

    // The button that shows the cell; repainted when the selection changes.
    void setControlView(QWidget* view) { m_controlView = view; }

    bool isSelected() const { return m_selected; }
    void setSelected(bool selected);
    // The disabled text colour of the palette when not enabled; else the
    // colour set, or the palette's text colour when none was.
    QColor textColor(const QPalette& palette, bool enabled) const;
    void setTextColor(const QColor& color) { m_textColor = color; }
    virtual QColor backgroundColor() const { return m_backgroundColor; }
    void setBackgroundColor(const QColor& color) { m_backgroundColor = color; }
    // The stored radius when above 0, else the default of the kind.
    virtual double cornerRadius() const;
    void setCornerRadius(double radius) { m_cornerRadius = radius; }

    void drawWithFrame(QPainter& painter, const QRectF& frame, const QString& title, const QFont& font,
                       const QPalette& palette, bool enabled) const;

protected:
    double storedCornerRadius() const { return m_cornerRadius; }

private:
    QPointer<QWidget> m_controlView;
    QColor m_textColor;
    QColor m_backgroundColor;
    double m_cornerRadius = 0.0;
    bool m_selected = false;
};

// A font sample: always on white, with a smaller default radius.
class CFontOptionsButtonCell : public CColorOptionsButtonCell {
public:
    QColor backgroundColor() const override { return Qt::white; }
    double cornerRadius() const override;
};

class COptionsButton : public QAbstractButton {
    Q_OBJECT
public:
    // A checkable button whose checked state is the cell's selection.
    explicit COptionsButton(std::unique_ptr<CColorOptionsButtonCell> cell, QWidget* parent = nullptr);

    CColorOptionsButtonCell& cell() { return *m_cell; }

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    std::unique_ptr<CColorOptionsButtonCell> m_cell;
};

class COverlayButton : public QToolButton {
    Q_OBJECT
public:
    explicit COverlayButton(QWidget* parent = nullptr);

protected:
    void paintEvent(QPaintEvent* event) override;
};
