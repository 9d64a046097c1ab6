#pragma once
// The find bar above the search results: it switches the order of the
// results between page order and relevance, and shows when a search is
// still running (a search started while the book is being indexed waits for
// the index). Made once by the content controller; its delegate is the book
// document, told through its "setSearchSortType" command. It draws as a
// header strip over the list. Interface thread.
#include <QPointer>

#include "foundation/BackgroundViews.h"

class QAbstractButton;
class QLabel;
class QProgressBar;

class CFindBarViewController : public CGradientView {
    Q_OBJECT
public:
    // Tags of the two order buttons.
    static constexpr int kByPageTag = 0;
    static constexpr int kByRelevanceTag = 1;

    explicit CFindBarViewController(QObject* delegate, QWidget* parent = nullptr);

    QObject* delegate() const { return _delegate; }
    void setDelegate(QObject* delegate) { _delegate = delegate; }
    QAbstractButton* btnByPage() const { return m_byPage; }
    QAbstractButton* btnByRelevance() const { return m_byRelevance; }

    // Ticks the sender and unticks the other button; the delegate sorts.
    void changeSearchSortType(QObject* sender);
    // Busy, with what it waits for ("Searching…" when nothing is said).
    void setBusy(bool busy, const QString& status = QString());
    QString status() const;
    bool isBusy() const;

private:
    QPointer<QObject> _delegate;
    QAbstractButton* m_byPage = nullptr;
    QAbstractButton* m_byRelevance = nullptr;
    QProgressBar* m_progress = nullptr;
    QLabel* m_progressLabel = nullptr;
};
