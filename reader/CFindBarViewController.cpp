/*
 * Lets the reader choose the order of the search results and shows a busy strip while a search
 * runs. The two checkable buttons act as a pair that changeSearchSortType keeps in step before it
 * passes the click to the delegate by method name. setBusy drives the label and the bar together,
 * and status and isBusy read their answers back from those widgets, so there is no separate state
 * to keep in line.
 */
#include "reader/CFindBarViewController.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QMetaObject>
#include <QProgressBar>
#include <QToolButton>

CFindBarViewController::CFindBarViewController(QObject* delegate, QWidget* parent)
    : CGradientView(parent), _delegate(delegate)
{
    setObjectName(QStringLiteral("FindBar"));
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(6, 3, 6, 3);
    layout->setSpacing(4);
    // The lambda listens to clicked, not toggled, so the setChecked calls in changeSearchSortType
    // do not set it off again.
    auto makeButton = [this, layout](const QString& title, const QString& name, int tag) {
        auto* button = new QToolButton(this);
        button->setObjectName(name);
        button->setText(title);
        button->setCheckable(true);
        button->setAutoRaise(true);
        button->setProperty("tag", tag);
        connect(button, &QToolButton::clicked, this, [this, button] { changeSearchSortType(button); });
        layout->addWidget(button);
        return button;
    };
    m_byPage = makeButton(tr("By Page"), QStringLiteral("btnByPage"), kByPageTag);
    m_byRelevance = makeButton(tr("By Relevance"), QStringLiteral("btnByRelevance"), kByRelevanceTag);
    // Read once, at construction: setDelegate does not tick the buttons anew. Without a delegate,
    // or with another key, By Page is ticked.
    const QString sortKey = delegate ? delegate->property("searchSortKey").toString() : QString();
    (sortKey == QLatin1String("relScore") ? m_byRelevance : m_byPage)->setChecked(true);
    layout->addStretch(1);
    m_progressLabel = new QLabel(tr("Searching…"), this);
    m_progressLabel->setObjectName(QStringLiteral("searchProgressLabel"));
    // The sort buttons keep their room in a narrow side bar; the status
    // takes what is left.
    m_progressLabel->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    layout->addWidget(m_progressLabel);
    m_progress = new QProgressBar(this);
    m_progress->setObjectName(QStringLiteral("searchProgress"));
    m_progress->setRange(0, 0);  // busy, no measure
    m_progress->setMaximumWidth(60);
    m_progress->setTextVisible(false);
    layout->addWidget(m_progress);
    setBusy(false);
}

void CFindBarViewController::changeSearchSortType(QObject* sender)
{
    auto* button = qobject_cast<QAbstractButton*>(sender);
    if (!button)
        return;
    const bool byRelevance = button->property("tag").toInt() != kByPageTag;
    // Both are set outright, because a click on the button already ticked has just unticked it.
    m_byPage->setChecked(!byRelevance);
    m_byRelevance->setChecked(byRelevance);
    if (_delegate)
        QMetaObject::invokeMethod(_delegate, "setSearchSortType", Q_ARG(QObject*, sender));
}

void CFindBarViewController::setBusy(bool busy, const QString& status)
{
    m_progressLabel->setText(status.isEmpty() ? tr("Searching…") : status);
    m_progress->setVisible(busy);
    m_progressLabel->setVisible(busy);
}

QString CFindBarViewController::status() const
{
    return m_progressLabel->text();
}

bool CFindBarViewController::isBusy() const
{
    // isHidden, not isVisible: a running search still counts as busy while the bar's window is out
    // of sight.
    return !m_progress->isHidden();
}
