#pragma once
// The two bars that frame lists and panes:
//   CGradientView     a header strip: a soft grey gradient from light at the
//                     top to a little darker at the bottom, with a grey
//                     line and a white highlight line along its top edge;
//                     in the dark appearance a flat fill of the list ground
//                     with one dark grey line.
//   CGradientBarView  a bottom bar: the same gradient (a flat dark grey when
//                     dark) with a shadow line along its bottom edge.
// Both decide dark through platform/Appearance at every paint, so they
// follow a palette or colour scheme changed while they show. Their children
// (buttons, labels) draw over them as usual. Interface thread.
#include <QWidget>

class CGradientView : public QWidget {
    Q_OBJECT
public:
    explicit CGradientView(QWidget* parent = nullptr);

    // The strip's drawing, for a widget that can't derive from this class.
    static void drawHeaderStrip(QPainter& painter, const QRectF& bounds, const QPalette& palette, bool dark);

protected:
    void paintEvent(QPaintEvent* event) override;
};

class CGradientBarView : public QWidget {
    Q_OBJECT
public:
    explicit CGradientBarView(QWidget* parent = nullptr);

    static void drawBottomBar(QPainter& painter, const QRectF& bounds, const QPalette& palette, bool dark);

protected:
    void paintEvent(QPaintEvent* event) override;
};
