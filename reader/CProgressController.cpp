/*
 * Shows a message and a bar, and passes a wish to cancel on to the work. Maximum, value and
 * animation flag are kept as given, and each change goes through updateBar, so they may be set in
 * any order. The Cancel button and Escape both end in cancelWork, whose disabled button marks that
 * the request has been made.
 */
#include "reader/CProgressController.h"

#include <QDialogButtonBox>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>

#include <cmath>

namespace {
// The bar counts in whole steps; the work's own scale may be any double.
constexpr int kBarSteps = 10000;
}

CProgressController::CProgressController(QWidget* parent) : QDialog(parent, Qt::Sheet)
{
    setWindowModality(Qt::WindowModal);
    auto* layout = new QVBoxLayout(this);
    m_label = new QLabel(this);
    m_label->setTextFormat(Qt::PlainText);
    m_label->setWordWrap(true);
    m_bar = new QProgressBar(this);
    m_bar->setTextVisible(false);
    layout->addWidget(m_label);
    layout->addWidget(m_bar);
    auto* buttons = new QDialogButtonBox(this);
    m_cancel = buttons->addButton(QDialogButtonBox::Cancel);
    m_cancel->setVisible(false);
    connect(m_cancel, &QPushButton::clicked, this, &CProgressController::cancelWork);
    layout->addWidget(buttons);
    setMinimumWidth(360);
    updateBar();
}

void CProgressController::setCancelHandler(std::function<void()> cancel)
{
    m_cancelHandler = std::move(cancel);
    m_cancel->setVisible(bool(m_cancelHandler));
    // Enabled again, so that a sheet used for a second piece of work can be cancelled once more.
    m_cancel->setEnabled(true);
}

void CProgressController::cancelWork()
{
    if (!m_cancelHandler || !m_cancel->isEnabled())
        return;
    // Asked once; the work ends the sheet when it has stopped.
    m_cancel->setEnabled(false);
    // The handler may replace m_cancelHandler while it runs; the copy keeps the running function
    // alive.
    const std::function<void()> cancel = m_cancelHandler;
    cancel();
}

void CProgressController::reject()
{
    // Escape arrives here. With a handler the sheet stays open until the work closes it; without
    // one it closes at once.
    if (m_cancelHandler) {
        cancelWork();
        return;
    }
    QDialog::reject();
}

void CProgressController::setMaxValue(double maximum)
{
    // Infinity and NaN count as no maximum, which keeps them out of the division in updateBar.
    m_max = std::isfinite(maximum) ? maximum : 0.0;
    updateBar();
}

void CProgressController::setMessage(const QString& message)
{
    m_label->setText(message);
}

QString CProgressController::message() const
{
    return m_label->text();
}

void CProgressController::setValue(double value)
{
    m_value = std::isfinite(value) ? value : 0.0;
    updateBar();
}

void CProgressController::startAnimation()
{
    m_animating = true;
    updateBar();
}

void CProgressController::stopAnimation()
{
    m_animating = false;
    updateBar();
}

void CProgressController::updateBar()
{
    if (m_max <= 0.0) {
        // Busy while animating, empty otherwise.
        m_bar->setRange(0, m_animating ? 0 : 1);
        m_bar->setValue(0);
        return;
    }
    // The range comes first because QProgressBar ignores a value outside its current range.
    m_bar->setRange(0, kBarSteps);
    // A value of 3 with a maximum of 8 gives 0.375, so step 3750; 12 of 8 stays at 10000.
    const double f = qBound(0.0, m_value / m_max, 1.0);
    m_bar->setValue(int(std::lround(f * kBarSteps)));
}
