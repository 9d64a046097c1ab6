// The publishing date of the library's list: one way of showing for the
// dates books and readers store in many ways, and an order by date.
#include <gtest/gtest.h>

#include <QLocale>
#include <QScopeGuard>

#include <algorithm>

#include "library/PublishDate.h"

namespace PublishDate = wf::PublishDate;

TEST(PublishDate, StoredDatesOfEveryShapeShowInOneFormat)
{
    const QLocale saved;
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    const auto restore = qScopeGuard([&] { QLocale::setDefault(saved); });
    const QString day = QLocale().toString(QDate(2020, 1, 15), QLocale::LongFormat);
    const struct {
        const char* stored;
        QString shown;
    } cases[] = {
        // pandoc, calibre, a MOBI cut to the day, other converters
        {"2020-01-15", day},
        {"2020-01-15T00:00:00+00:00", day},
        {" 2020-01-15T23:30:00Z ", day},  // the day the book names, whatever the zone
        {"2020-01-15T08:00:00.000-05:00", day},
        {"2020/1/15", day},
        {"15 January 2020", day},
        {"January 15, 2020", day},
        {"Jan 15, 2020", day},
        // less than a day
        {"2020-03", "March 2020"},
        {"March 2020", "March 2020"},
        {"2020", "2020"},
        // nothing known, and texts that name no date we know
        {"", ""},
        {"0101-01-01T00:00:00+00:00", ""},
        {"2020-13-45", "2020-13-45"},
        // a month or day written as naught names none, not January's or the 1st
        {"2020-00-15", "2020-00-15"},
        {"2020-03-00", "2020-03-00"},
        {"2020-00", "2020-00"},
        {"Spring 1851", "Spring 1851"},
        {"  circa 1900 ", "circa 1900"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.stored);
        EXPECT_EQ(PublishDate::displayText(QString::fromUtf8(c.stored)), c.shown);
    }
}

TEST(PublishDate, DatesSortByDateNotByText)
{
    // As stored, in the order a sort by text would give.
    QStringList stored = {"", "15 January 2020", "1851-10-18", "2019-12-31T23:00:00Z", "2020",
                          "2020-01-15T00:00:00+00:00", "Spring 1851", "March 1999", "Jan 2, 2020"};
    std::stable_sort(stored.begin(), stored.end(), [](const QString& a, const QString& b) {
        return PublishDate::compare(PublishDate::sortKey(a), PublishDate::sortKey(b)) < 0;
    });
    EXPECT_EQ(stored, QStringList({"", "1851-10-18", "March 1999", "2019-12-31T23:00:00Z", "2020", "Jan 2, 2020",
                                   "15 January 2020", "2020-01-15T00:00:00+00:00", "Spring 1851"}));
}
