#pragma once
// A PDF's outline as poppler reads it, for tests to compare whole: each
// entry's title, the page it leads to (0-based; -1 for none) and its kids.
#include <QList>
#include <QString>
#include <poppler-qt6.h>

namespace wftest {

struct Outline {
    QString title;
    int page = -1;  // 0-based; -1 none
    QList<Outline> kids;
    bool operator==(const Outline& o) const { return title == o.title && page == o.page && kids == o.kids; }
};

inline QList<Outline> outlineOf(const QList<Poppler::OutlineItem>& items)
{
    QList<Outline> out;
    for (const Poppler::OutlineItem& item : items) {
        Outline o;
        o.title = item.name();
        if (const QSharedPointer<const Poppler::LinkDestination> d = item.destination())
            o.page = d->pageNumber() - 1;
        o.kids = outlineOf(item.children());
        out.append(o);
    }
    return out;
}

} // namespace wftest
