#pragma once
// The progress sheet of a book window: a message and a bar over the window,
// shown while long work (printing, exports) runs in steps on the interface
// thread's event loop. Window-modal; never blocks the caller.
#include <QDialog>

class QLabel;
class QProgressBar;

class CProgressController : public QDialog {
    Q_OBJECT
public:
    explicit CProgressController(QWidget* parent);

    // The value that fills the bar; 0 or less shows a busy bar.
    void setMaxValue(double maximum);
    double maxValue() const { return m_max; }
    void setMessage(const QString& message);
    QString message() const;
    void setValue(double value);
    double value() const { return m_value; }
    void startAnimation();
    void stopAnimation();
    bool isAnimating() const { return m_animating; }

private:
    void updateBar();

    QLabel* m_label = nullptr;
    QProgressBar* m_bar = nullptr;
    double m_max = 0.0;
    double m_value = 0.0;
    bool m_animating = false;
};
