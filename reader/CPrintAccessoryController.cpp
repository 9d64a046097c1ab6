/*
 * Builds a page of print options whose only state is in its controls: a check box and a group of
 * three radio buttons. The setters change the controls and the getters read them back, so a change
 * from code and a click take the same path. Each toggle rebuilds the summary label from the pairs
 * that the static summaryItems makes, which needs no widget.
 */
#include "reader/CPrintAccessoryController.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QCoreApplication>
#include <QLabel>
#include <QRadioButton>
#include <QVBoxLayout>

CPrintAccessoryController::CPrintAccessoryController(QWidget* parent) : QWidget(parent)
{
    setObjectName(nibName());
    setWindowTitle(tr("Pages"));
    auto* layout = new QVBoxLayout(this);
    autoRotateButton = new QCheckBox(tr("Turn pages to the paper's orientation"), this);
    autoRotateButton->setObjectName(QStringLiteral("autoRotateButton"));
    autoRotateButton->setChecked(true);
    layout->addWidget(autoRotateButton);
    layout->addWidget(new QLabel(tr("Page scaling:"), this));
    printScalingModeMatrix = new QButtonGroup(this);
    // The place in the array is the mode number, since the loop uses it as the button's id.
    // summaryItems spells the same three names again, so a change in one belongs in both.
    const char* titles[3] = {QT_TR_NOOP("None"), QT_TR_NOOP("Scale Each Page"), QT_TR_NOOP("Only Scale Down Large Pages")};
    for (int mode = 0; mode < 3; ++mode) {
        auto* b = new QRadioButton(tr(titles[mode]), this);
        b->setObjectName(QStringLiteral("scalingMode%1").arg(mode));
        printScalingModeMatrix->addButton(b, mode);
        layout->addWidget(b);
    }
    // One button checked from the start keeps the exclusive group from having none, for which
    // checkedId() would give -1.
    printScalingModeMatrix->button(0)->setChecked(true);
    layout->addStretch(1);
    // The summary follows the two settings.
    auto* summary = new QLabel(this);
    summary->setObjectName(QStringLiteral("summary"));
    summary->setEnabled(false);
    layout->addWidget(summary);
    const auto update = [this, summary] {
        QStringList lines;
        for (const auto& [name, value] : localizedSummaryItems())
            lines.append(value.isEmpty() ? name : QStringLiteral("%1: %2").arg(name, value));
        summary->setText(lines.join(QLatin1Char('\n')));
    };
    connect(autoRotateButton, &QCheckBox::toggled, this, update);
    connect(printScalingModeMatrix, &QButtonGroup::idToggled, this, update);
    // The defaults were set before the connections, so no signal has filled the label yet.
    update();
}

bool CPrintAccessoryController::autoRotate() const
{
    return autoRotateButton->isChecked();
}

void CPrintAccessoryController::setAutoRotate(bool on)
{
    autoRotateButton->setChecked(on);
}

int CPrintAccessoryController::printScalingMode() const
{
    return printScalingModeMatrix->checkedId();
}

void CPrintAccessoryController::setPrintScalingMode(int mode)
{
    // A number with no button, such as 5, finds null and leaves the choice as it was.
    if (QAbstractButton* b = printScalingModeMatrix->button(mode))
        b->setChecked(true);
}

QList<QPair<QString, QString>> CPrintAccessoryController::summaryItems(bool autoRotate, int scalingMode)
{
    // This hides the member tr but keeps the class name as the context, so the names share the
    // translations of the radio buttons.
    const auto tr = [](const char* text) { return QCoreApplication::translate("CPrintAccessoryController", text); };
    QList<QPair<QString, QString>> items;
    items.append({tr("Page Auto Rotation"), autoRotate ? tr("On") : tr("Off")});
    QString scaling;
    if (scalingMode == 0)
        scaling = tr("None");
    else if (scalingMode == 1)
        scaling = tr("Scale Each Page");
    else if (scalingMode == 2)
        scaling = tr("Only Scale Down Large Pages");
    // The pair is added for an unknown mode too, with an empty value; the label then shows the
    // name without a colon.
    items.append({tr("Page Auto Scaling"), scaling});
    return items;
}

QList<QPair<QString, QString>> CPrintAccessoryController::localizedSummaryItems() const
{
    return summaryItems(autoRotate(), printScalingMode());
}
