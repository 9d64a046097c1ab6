#pragma once
// The bubble window: a borderless, translucent window drawn as a rounded
// bubble (optionally with an arrow) that hangs beside a point of a parent
// window, on a chosen side at a chosen distance, and holds one view. The
// page-turn overlay, the note pop-ups and the display options are made of it.
//
// Sides, as seen from the point (the arrow, when shown, sits on the edge
// that faces it):
//    0 left, 1 below, 2 right, 3 above (centred on the point);
//    4/5 left and 6/7 right with the arrow near the bubble's bottom/top end;
//    8/9 above and 10/11 below with the arrow near its right/left end;
//   12 automatic: chosen once, when the window is made (bestSide).
//
// Geometry is computed in screen coordinates, y growing downwards, by the
// pure functions below so that the placing rules can be checked without a
// screen. The window owns its view (Qt parent); the point comes from an
// attach-point provider when one is set (it moves with what it floats over).
// Interface thread only.
#include <QColor>
#include <QPainterPath>
#include <QPointer>
#include <QRect>
#include <QWidget>

#include <functional>

class QPropertyAnimation;
class QTimer;

class MAAttachedWindow : public QWidget {
    Q_OBJECT
public:
    static constexpr int kAutomaticSide = 12;

    // The sizes that decide where the bubble goes.
    struct Metrics {
        QSizeF viewSize;
        double viewMargin = 2.0;
        double arrowHeight = 16.0;  // 0 when there is no arrow
        double arrowBaseWidth = 20.0;
        double cornerRadius = 8.0;
        double distance = 0.0;
        bool drawsRoundCornerBesideArrow = true;
        // How far from its end of the edge the arrow's tip stands.
        double arrowInset() const
        {
            return arrowBaseWidth / 2.0 + (drawsRoundCornerBesideArrow ? cornerRadius : 0.0);
        }
    };

    // The bubble's size: the view grown by the margin on every side, and by
    // the arrow's height on the side that faces the point.
    static QSizeF bubbleSize(const Metrics& m, int side);
    // Where the bubble's top-left corner goes for a point (screen coordinates).
    static QPointF bubbleOrigin(const QPointF& point, const Metrics& m, int side);
    static QRectF bubbleRect(const QPointF& point, const Metrics& m, int side)
    {
        return QRectF(bubbleOrigin(point, m, side), bubbleSize(m, side));
    }
    // The automatic side for a point: the first side with room on the
    // screen's free area (below, right, left, above), then the arrow moved
    // towards an end when the centred bubble would cross the parent's edge.
    // parentFrame: the parent window's frame (the screen's free area when
    // there is no parent).
    static int bestSide(const QPointF& point, const Metrics& m, const QRectF& parentFrame, const QRectF& screenFrame);
    // The edge (0 top, 1 right, 2 bottom, 3 left) that carries the arrow.
    static int arrowEdge(int side);
    // The opaque colour that a translucent one looks like over a page (white).
    static QColor opaqueOverPage(const QColor& color);

    // point: in the parent's coordinates (screen coordinates without one).
    // transient: a pop-over that goes when a click lands outside it.
    MAAttachedWindow(QWidget* view, const QPoint& point, QWidget* parent, int side = kAutomaticSide,
                     double distance = 0.0, bool transient = false);
    ~MAAttachedWindow() override;

    QWidget* view() const { return m_view; }
    int side() const { return m_side; }
    QPoint point() const { return m_point; }
    // A provider of the point (in the parent's coordinates), asked at every redisplay.
    void setPointProvider(std::function<QPoint()> provider);
    void setPoint(const QPoint& point, int side);

    QColor backgroundColor() const { return m_background; }
    void setBackgroundColor(const QColor& color);
    QColor borderColor() const { return m_borderColor; }
    void setBorderColor(const QColor& color);
    double borderWidth() const { return m_borderWidth; }
    // At most the view margin.
    void setBorderWidth(double width);
    double viewMargin() const { return m_metrics.viewMargin; }
    // Never negative.
    void setViewMargin(double margin);
    double cornerRadius() const { return m_metrics.cornerRadius; }
    // At most half of what the smaller side leaves beside the arrow's base.
    void setCornerRadius(double radius);
    double arrowBaseWidth() const { return m_metrics.arrowBaseWidth; }
    void setArrowBaseWidth(double width);
    // Reads as 0 while there is no arrow.
    double arrowHeight() const { return m_hasArrow ? m_arrowHeight : 0.0; }
    void setArrowHeight(double height);
    bool hasArrow() const { return m_hasArrow; }
    void setHasArrow(bool on);
    bool drawsRoundCornerBesideArrow() const { return m_metrics.drawsRoundCornerBesideArrow; }
    void setDrawsRoundCornerBesideArrow(bool on);
    // The view's frame inside the bubble.
    QRect viewFrame() const { return m_viewFrame; }

    // Whether the window is drawn translucent: yes under a compositing
    // window manager; without one the alpha is not blended, and the bubble
    // is drawn opaque in the colour it would show over a page. Asked of the
    // window system when the window is made and at each fade in.
    bool drawsTranslucent() const { return m_translucent; }

    // Shows with a fade in (0.2 s).
    void fadeIn();
    // Fades to 0.1 over 0.15 s, then hides unless the mouse came back
    // (without a compositor the fade cannot be seen: the hiding is what counts).
    void startFade();
    // The window goes when the pointer has left it: checked every 0.3 s;
    // 0.2 s after it left the fade starts; coming back stops it.
    void startMouseExitChecks();
    void stopMouseExitChecks();
    bool isFading() const { return m_fading; }

    // Recomputes the placement (the parent moved or resized).
    void redisplay();

signals:
    // Emitted once the fade after the pointer left has ended.
    void fadedOut();

protected:
    void paintEvent(QPaintEvent* e) override;
    void enterEvent(QEnterEvent* e) override;
    bool eventFilter(QObject* watched, QEvent* e) override;

private:
    void updateGeometryNow();
    QPainterPath backgroundPath() const;
    void checkMouse();
    void mouseCameBack();

    QPointer<QWidget> m_view;
    QPointer<QWidget> m_parentWindow;
    std::function<QPoint()> m_pointProvider;
    QPoint m_point;
    int m_side = kAutomaticSide;
    Metrics m_metrics;
    double m_arrowHeight = 16.0;
    bool m_hasArrow = false;
    QColor m_background = QColor::fromRgbF(0.1, 0.1, 0.1, 0.75);
    QColor m_borderColor = Qt::white;
    double m_borderWidth = 2.0;
    QRect m_viewFrame;
    bool m_resizing = false;
    bool m_fading = false;
    bool m_translucent = true;
    QTimer* m_exitCheck = nullptr;
    QTimer* m_overlayTimer = nullptr;
    QPointer<QPropertyAnimation> m_animation;
};
