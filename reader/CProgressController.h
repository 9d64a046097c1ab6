#pragma once
// The progress sheet of a book window: a message and a bar over the window,
// shown while long work (printing, exports) runs in steps on the interface
// thread's event loop. Window-modal; never blocks the caller. Work that
// can stop gives a cancel handler: the sheet then has a Cancel button (and
// Escape), which asks once and waits for the work to end the sheet.
#include <QDialog>

#include <functional>

class QLabel;
class QProgressBar;
class QPushButton;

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
    // Called once when the reader cancels; null: no Cancel button.
    void setCancelHandler(std::function<void()> cancel);
    QPushButton* cancelButton() const { return m_cancel; }

    void reject() override;

private:
    void updateBar();
    void cancelWork();

    QPushButton* m_cancel = nullptr;
    std::function<void()> m_cancelHandler;

    QLabel* m_label = nullptr;
    QProgressBar* m_bar = nullptr;
    double m_max = 0.0;
    double m_value = 0.0;
    bool m_animating = false;
};
