#include "library/PublishDate.h"

#include <QLocale>
#include <QRegularExpression>

namespace wf::PublishDate {

namespace {

// calibre's date for "not known".
constexpr int kUnknownYear = 101;

Parsed fromParts(int year, int month, int day)
{
    Parsed p;
    if (year == kUnknownYear) {
        p.blank = true;
        return p;
    }
    const QDate date(year, month > 0 ? month : 1, day > 0 ? day : 1);
    if (!date.isValid())
        return p;
    p.date = date;
    p.precision = day > 0 ? Precision::Day : month > 0 ? Precision::Month : Precision::Year;
    return p;
}

} // namespace

Parsed parse(const QString& stored)
{
    const QString text = stored.trimmed();
    if (text.isEmpty()) {
        Parsed p;
        p.blank = true;
        return p;
    }
    // ISO 8601 as packages write it: a year, a month, a day, a time (whose
    // zone is not applied: the day is the one the book names).
    static const QRegularExpression iso(QStringLiteral(
        "^(\\d{4})(?:[-/](\\d{1,2})(?:[-/](\\d{1,2}))?)?(?:[T ]\\d{1,2}:\\d{2}(?::\\d{2}(?:[.,]\\d+)?)?"
        "\\s*(?:Z|[+-]\\d{2}(?::?\\d{2})?)?)?$"));
    if (const QRegularExpressionMatch m = iso.match(text); m.hasMatch()) {
        const int year = m.captured(1).toInt();
        // A month or day written as naught names none: no date, rather than
        // January or the 1st (fromParts takes 0 for "not given").
        auto naught = [](const QString& part) { return !part.isEmpty() && part.toInt() == 0; };
        if (year != kUnknownYear && (naught(m.captured(2)) || naught(m.captured(3))))
            return {};
        return fromParts(year, m.captured(2).toInt(), m.captured(3).toInt());
    }
    // Dates written out in English, as converters and people write them.
    const QLocale c = QLocale::c();
    for (const char* format : {"d MMMM yyyy", "MMMM d, yyyy", "MMMM d yyyy", "d MMM yyyy", "MMM d, yyyy",
                               "MMM d yyyy", "d. M. yyyy", "d.M.yyyy"}) {
        const QDate date = c.toDate(text, QString::fromLatin1(format));
        if (date.isValid())
            return fromParts(date.year(), date.month(), date.day());
    }
    for (const char* format : {"MMMM yyyy", "MMM yyyy"}) {
        const QDate date = c.toDate(text, QString::fromLatin1(format));
        if (date.isValid())
            return fromParts(date.year(), date.month(), 0);
    }
    return {};
}

QString displayText(const QString& stored)
{
    const Parsed p = parse(stored);
    const QLocale locale;
    switch (p.precision) {
    case Precision::Day: return locale.toString(p.date, QLocale::LongFormat);
    case Precision::Month: return locale.toString(p.date, QStringLiteral("MMMM yyyy"));
    case Precision::Year: return QString::number(p.date.year());
    case Precision::None: break;
    }
    return p.blank ? QString() : stored.trimmed();
}

SortKey sortKey(const QString& stored)
{
    const Parsed p = parse(stored);
    SortKey key;
    if (p.precision != Precision::None) {
        key.rank = 1;
        key.order = p.date.toJulianDay() * 4 + int(p.precision);
    } else if (!p.blank) {
        key.rank = 2;
        key.text = stored.trimmed();
    }
    return key;
}

int compare(const SortKey& a, const SortKey& b)
{
    if (a.rank != b.rank)
        return a.rank < b.rank ? -1 : 1;
    if (a.order != b.order)
        return a.order < b.order ? -1 : 1;
    return a.text.compare(b.text, Qt::CaseInsensitive);
}

} // namespace wf::PublishDate
