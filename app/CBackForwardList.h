#pragma once
// A small back/forward list for views that keep their own navigation (the
// library view and the comic view). Entries are shared: a view may keep the
// entry it went to while the list moves on.
#include <QIcon>
#include <QList>
#include <QString>
#include <memory>

class CHistoryItem {
public:
    // The visit time is accepted for the caller's convenience but not kept.
    CHistoryItem(const QString& urlString, const QString& title, double lastVisitedTimeInterval = 0);

    QString URLString() const { return _itemUrl; }
    void setURLString(const QString& urlString) { _itemUrl = urlString; }
    QString title() const { return _title; }
    void setTitle(const QString& title) { _title = title; }
    // Entries carry no icon.
    QIcon icon() const { return {}; }
    void setIcon(const QIcon&) {}

private:
    QString _itemUrl;
    QString _title;
};

using CHistoryItemPtr = std::shared_ptr<CHistoryItem>;

class CBackForwardList {
public:
    CBackForwardList();

    // Drops whatever lies ahead of the current entry, appends the entry and
    // makes it current. A null entry is ignored.
    void addItem(const CHistoryItemPtr& item);

    CHistoryItemPtr backItem() const;
    CHistoryItemPtr currentItem() const;
    CHistoryItemPtr forwardItem() const;
    int backListCount() const;
    int forwardListCount() const;

    void goBack();
    void goForward();
    // Moves to the entry when the list holds it (the same object); otherwise
    // nothing changes.
    void goToItem(const CHistoryItemPtr& item);

    // Absolute index; null for a negative or too large index.
    CHistoryItemPtr itemAtIndex(int index) const;

    qint64 currentItemIndex() const { return _currentItemIndex; }
    int count() const { return int(_itemsList.size()); }

private:
    QList<CHistoryItemPtr> _itemsList;
    qint64 _currentItemIndex = -1;
};
