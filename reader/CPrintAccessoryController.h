#pragma once
// The options page the print panel shows for printing PDF pages: whether
// pages turn to the paper's orientation ("PDFPrintAutoRotate") and how they
// are scaled ("PDFPrintScalingMode": 0 none, 1 each page to fit, 2 only
// large pages down). The values are the widget's properties "autoRotate"
// and "printScalingMode", which the print code sets before the panel shows
// and reads after it; the summary follows them.
//
// Owned by whoever shows the print panel. Interface thread.
#include <QList>
#include <QPair>
#include <QString>
#include <QWidget>

class QButtonGroup;
class QCheckBox;

class CPrintAccessoryController : public QWidget {
    Q_OBJECT
    Q_PROPERTY(bool autoRotate READ autoRotate WRITE setAutoRotate)
    Q_PROPERTY(int printScalingMode READ printScalingMode WRITE setPrintScalingMode)
public:
    explicit CPrintAccessoryController(QWidget* parent = nullptr);

    QString nibName() const { return QStringLiteral("PrintAccessoryView"); }
    bool autoRotate() const;
    void setAutoRotate(bool on);
    int printScalingMode() const;
    void setPrintScalingMode(int mode);

    // The panel's summary: ("Page Auto Rotation", "On"/"Off") and
    // ("Page Auto Scaling", the mode's name; an unknown mode has none).
    QList<QPair<QString, QString>> localizedSummaryItems() const;
    static QList<QPair<QString, QString>> summaryItems(bool autoRotate, int scalingMode);

private:
    QCheckBox* autoRotateButton = nullptr;
    QButtonGroup* printScalingModeMatrix = nullptr;
};
