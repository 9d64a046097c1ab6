#pragma once
// The publishing date of a book as the library's list shows and sorts it.
//
// The stored date is whatever the book or the reader gave (the package's
// "2020-01-15" or "2020-01-15T00:00:00+00:00", a year alone, a text typed
// in the information sheet) and stays stored as it was; only its showing is
// made one: a whole date in the locale's long format, as the library shows
// its other dates, a month or a year alone as such, and a text that names no
// date as it is.
#include <QDate>
#include <QString>

namespace wf::PublishDate {

// How much of a date the stored text gives.
enum class Precision { None, Year, Month, Day };

struct Parsed {
    // The first day of what the text names (a year: its January 1st).
    QDate date;
    Precision precision = Precision::None;
    // Empty, or the placeholder some tools write for "not known" (the
    // year 101): nothing to show.
    bool blank = false;
};

// What the stored text names; Precision::None when it names no date we
// know.
Parsed parse(const QString& stored);

// The text the list shows: empty for an empty or "not known" date.
QString displayText(const QString& stored);

// What the list sorts by: empty dates first, then dates from the earliest
// (a year before the days of that year), then texts that name no date, by
// their text.
struct SortKey {
    int rank = 0;
    qint64 order = 0;
    QString text;
};
SortKey sortKey(const QString& stored);
// Negative, zero or positive.
int compare(const SortKey& a, const SortKey& b);

} // namespace wf::PublishDate
