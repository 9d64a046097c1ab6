#pragma once
// Page flips in the paged layouts: a horizontal swipe (a touchpad's
// two-finger scroll, with its phases or without them as X11 delivers it, or
// a touch swipe gesture) turns the page with a book-style transition.
//
// Three slots stand for the previous, the current and the next page
// (0, 1, 2). Each shows a picture of the reading view: the current slot the
// page shown, the other the page the swipe turns to. Views that turn only
// at the end (PDF, comics) give the picture of the page a flip would show;
// a web book's view is turned for the time of the swipe (under a picture of
// the page it showed, so nothing jumps) and pictured once turned, and a
// cancelled swipe turns it back. When the swipe ends on the other slot the
// view finishes the turn.
//
// PageFlipSlots is the slot logic alone (no events, no drawing);
// PageFlipController reads the swipes from the view's widgets, drives the
// slots and draws the transition over the view (CFlipPageView). Keys and
// clicks still turn pages as before: the flips only add the swipe.
//
// Interface thread only.
#include <QImage>
#include <QPointer>
#include <QRectF>
#include <QWidget>
#include <functional>

class IRealView;
class QVariantAnimation;

class PageFlipSlots {
public:
    enum Slot : int { kPrevious = 0, kCurrent = 1, kNext = 2 };

    explicit PageFlipSlots(IRealView* view = nullptr) : m_view(view) {}
    void setView(IRealView* view) { m_view = view; }

    // The order of a swipe: willStart, prepare (the slot it heads for, and
    // the current one again when it comes back), didTransitionTo (it
    // reached another slot), didEnd (with the slot it rests on).
    void willStartLiveTransition();
    void prepare(int slot);
    void didTransitionTo(int slot);
    void didEndLiveTransition(int selected);

    QImage image(int slot) const { return validSlot(slot) ? m_images[slot] : QImage(); }
    QRectF rect(int slot) const { return validSlot(slot) ? m_rects[slot] : QRectF(); }
    // A slot's picture came later (a web book drawn after its turn).
    void setImage(int slot, const QImage& image, const QRectF& rect);
    void clearImages();

    // The slot the view was turned to for the swipe (1: none).
    int mayTransTo() const { return m_mayTransTo; }
    bool inTransition() const { return m_inTransition; }
    bool inFlipAction() const { return m_inFlipAction; }
    // Whether the swipe has somewhere to go (no slot was emptied).
    bool canReach(int slot) const { return validSlot(slot) && m_reachable[slot]; }

private:
    static bool validSlot(int slot) { return slot >= 0 && slot <= 2; }
    void snapshot(int slot, int direction);

    IRealView* m_view = nullptr;
    QImage m_images[3];
    QRectF m_rects[3];
    bool m_reachable[3] = {true, true, true};
    bool m_inTransition = false;
    bool m_inFlipAction = false;
    bool m_didTransition = false;
    int m_mayTransTo = kCurrent;
};

// The picture of a flip: the slots' pictures at their places, the page
// that leaves sliding off over the one that stays.
class CFlipPageView : public QWidget {
    Q_OBJECT
public:
    explicit CFlipPageView(QWidget* parent = nullptr);
    void setFlipSlots(const PageFlipSlots* flipSlots) { m_slots = flipSlots; }
    // Heading for the slot (0 or 2), with how far the swipe went (0..1).
    void setProgress(int slot, double progress);
    int slot() const { return m_slot; }
    double progress() const { return m_progress; }

protected:
    void paintEvent(QPaintEvent* e) override;

private:
    const PageFlipSlots* m_slots = nullptr;
    int m_slot = PageFlipSlots::kCurrent;
    double m_progress = 0;
};

class PageFlipController : public QObject {
    Q_OBJECT
public:
    // How far a swipe must go (a share of the view's width) to turn the page.
    static constexpr double kTurnShare = 0.3;
    // Horizontal travel before a touchpad scroll counts as a swipe.
    static constexpr int kStartDistance = 12;
    // A scroll without phases (X11) has no end of its own: the swipe ends
    // once no scroll has come for this long.
    static constexpr int kPhaselessEndPause = 150;

    PageFlipController(IRealView* view, QWidget* viewWidget, QObject* parent = nullptr);
    ~PageFlipController() override;

    // The paged layouts have flips; the others not.
    void setEnabled(bool on);
    bool isEnabled() const { return m_enabled; }
    // Drops the pictures (the view's size changed).
    void resizePageFlipView();

    // A flip as the swipe drives it (the event handlers call these; tests too).
    // Starts towards the slot (0 back, 2 forward); false when there is no
    // page that way.
    bool beginFlip(int slot);
    void updateFlip(double progress);
    // Ends the swipe: turned when it went far enough (or finish is forced),
    // else back to the page it started on. Animated; done hears the end.
    void endFlip(bool turn, std::function<void()> done = {});
    bool isFlipping() const { return m_flipping; }
    CFlipPageView* flipView() const { return m_flipView.data(); }
    const PageFlipSlots& flipSlots() const { return m_slots; }

protected:
    bool eventFilter(QObject* watched, QEvent* e) override;

private:
    void watch(QObject* object);
    bool handleWheel(class QWheelEvent* e);
    bool handlePhaselessWheel(class QWheelEvent* e);
    void endPhaselessSwipe();
    bool scrollsSideways(QObject* watched) const;
    bool handleGesture(class QGestureEvent* e);
    void placeFlipView();
    void finishAnimation(bool turned);
    void pictureTurnedPage();

    IRealView* m_view = nullptr;
    QPointer<QWidget> m_viewWidget;
    PageFlipSlots m_slots;
    QPointer<CFlipPageView> m_flipView;
    QVariantAnimation* m_animation = nullptr;
    std::function<void()> m_done;
    bool m_enabled = false;
    bool m_flipping = false;
    bool m_ending = false;
    int m_slot = PageFlipSlots::kCurrent;
    double m_progress = 0;
    // The touchpad swipe under way.
    bool m_scrolling = false;
    double m_scrollX = 0;
    double m_scrollY = 0;
    // The phase-less scroll under way, ended by the pause timer; refused
    // once it led nowhere, until its pause.
    bool m_phaseless = false;
    bool m_phaselessRefused = false;
    class QTimer* m_phaselessPause = nullptr;
    quint64 m_turnSerial = 0;
};
