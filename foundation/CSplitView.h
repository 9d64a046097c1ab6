#pragma once
// A split view of two panes whose side pane (sideIndex: 0 the first, 1 the
// second) can be hidden and shown again, at once or sliding out of or into
// sight over 0.2 s; its divider is dark grey in a dark theme, light grey
// (white 0.7) otherwise. The owners keep the side pane's width; the pure
// layout rules below lay two panes out keeping one pane's width.
// Interface thread only.
#include <QList>
#include <QPointer>
#include <QSplitter>

#include <QVariantAnimation>

namespace CSplitViewLayout {
// The widths of the two panes of a split view W wide with a divider D wide,
// keeping the width of the first (second) pane, at most W - D; a hidden
// kept pane gives the other pane all of W.
QList<int> keepingFirstPane(int width, int divider, int firstWidth, bool firstHidden);
QList<int> keepingSecondPane(int width, int divider, int secondWidth, bool secondHidden);
} // namespace CSplitViewLayout

class CSplitView : public QSplitter {
    Q_OBJECT
public:
    static constexpr int kAnimationMs = 200;

    explicit CSplitView(Qt::Orientation orientation, QWidget* parent = nullptr);

    int sideIndex() const { return m_sideIndex; }
    void setSideIndex(int index) { m_sideIndex = index; }
    QWidget* sidePane() const { return widget(m_sideIndex); }

    // Hides the side pane (its width is left to the owner to keep).
    void hideSideviewWithAnimation(bool animate);
    // Shows the side pane again at the width given.
    void restoreSideviewWithAnimation(bool animate, int width);
    bool isAnimating() const { return m_animation != nullptr; }

    // Dark grey in a dark theme, else calibrated white 0.7.
    static QColor dividerColor(bool darkTheme);
    static bool isDarkTheme();

signals:
    // True while the side pane slides; pictures in the pane can wait for the end.
    void slidingChanged(bool sliding);

protected:
    void changeEvent(QEvent* e) override;
    QSplitterHandle* createHandle() override;

private:
    void applyDividerColor();
    void setSideWidth(int width);
    void animateSideWidth(int from, int to, bool hideAtEnd);
    void stopAnimation();

    int m_sideIndex = 0;
    QPointer<QVariantAnimation> m_animation;
    int m_paneMinimum = 0;
};
