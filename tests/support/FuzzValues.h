#pragma once
// Values read from property lists, compared as the fuzz targets compare
// what was written with what is read back. Header only.
#include <QDateTime>
#include <QString>
#include <QVariant>
#include <QVariantList>
#include <QVariantMap>

#include <cmath>

namespace wftest {

// The same value as read back; reals compare as numbers, and a NaN equals
// itself. XML property lists keep dates to the second only.
inline bool sameValue(const QVariant& a, const QVariant& b, bool datesToTheSecond = false, int depth = 0)
{
    if (depth > 600)
        return true;
    const int type = a.metaType().id();
    if (type != b.metaType().id())
        return false;
    switch (type) {
    case QMetaType::QVariantMap: {
        const QVariantMap ma = a.toMap();
        const QVariantMap mb = b.toMap();
        if (ma.size() != mb.size())
            return false;
        for (auto ia = ma.cbegin(), ib = mb.cbegin(); ia != ma.cend(); ++ia, ++ib)
            if (ia.key() != ib.key() || !sameValue(ia.value(), ib.value(), datesToTheSecond, depth + 1))
                return false;
        return true;
    }
    case QMetaType::QVariantList: {
        const QVariantList la = a.toList();
        const QVariantList lb = b.toList();
        if (la.size() != lb.size())
            return false;
        for (qsizetype i = 0; i < la.size(); ++i)
            if (!sameValue(la.at(i), lb.at(i), datesToTheSecond, depth + 1))
                return false;
        return true;
    }
    case QMetaType::Double: {
        const double x = a.toDouble();
        const double y = b.toDouble();
        return (std::isnan(x) && std::isnan(y)) || x == y;
    }
    case QMetaType::QDateTime:
        if (datesToTheSecond)
            return a.toDateTime().toSecsSinceEpoch() == b.toDateTime().toSecsSinceEpoch();
        return a == b;
    default:
        return a == b;
    }
}

// Whether any string or key holds a NUL: libplist keeps strings as C
// strings, so those end at their first NUL when written.
inline bool holdsNul(const QVariant& v, int depth = 0)
{
    if (depth > 600)
        return false;
    switch (v.metaType().id()) {
    case QMetaType::QString:
        return v.toString().contains(QChar(0));
    case QMetaType::QVariantMap: {
        const QVariantMap m = v.toMap();
        for (auto it = m.cbegin(); it != m.cend(); ++it)
            if (it.key().contains(QChar(0)) || holdsNul(it.value(), depth + 1))
                return true;
        return false;
    }
    case QMetaType::QVariantList:
        for (const QVariant& item : v.toList())
            if (holdsNul(item, depth + 1))
                return true;
        return false;
    default:
        return false;
    }
}

} // namespace wftest
