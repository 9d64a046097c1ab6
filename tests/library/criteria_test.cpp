// Smart-folder criteria: trees to SQL where-clauses (values only ever as
// literals; fields without a column refused), the XML form, and the dates
// of the XML tree parser.
#include "LibraryTestSupport.h"
#include "library/Criteria.h"
#include "library/XMLParser.h"

#include <gtest/gtest.h>

using libtest::LibraryTest;

namespace {

// Condition 0 joins the criteria with "and", 1 with "or".
CriteriaTree treeOf(int condition, const QList<Criteria>& criteria)
{
    CriteriaTree t;
    t.setCondition(condition);
    for (const Criteria& c : criteria)
        t.addCriteria(c);
    return t;
}

// Builds clauses from trees, compares their exact text, runs them on the real tables, and finally
// matches them against two books. The text shows the quoting; the runs show that the columns
// exist.
TEST_F(LibraryTest, CriteriaBecomeWhereClausesWithQuotedValues)
{
    Database* db = open();
    ASSERT_TRUE(db);
    EXPECT_EQ(db->arrayOfFields().size(), 13);
    EXPECT_EQ(db->arrayOfFields().first()->name, "Publisher");
    // This field's column is "sender", which the library's tables lack, so "Author" is among the
    // refused fields further down even though the field itself is known.
    EXPECT_EQ(db->fieldByName("Author")->description(),
              "('Author', displayName='Author', sqlField='sender', tag=402, width=138, visible=1)");
    // The two lists are made after their group and inside it, so their ids are larger; the "under"
    // clauses below rely on that order. "Sea" lies outside the group and must not turn up in them.
    const qint64 group = db->addListFolder("Shelf", 0, 2, -1, "glist://localhost/shelf")->itemId();
    const qint64 l1 = db->addFolder(group, 0, -1, "One", Folder::List, QString())->itemId();
    const qint64 l2 = db->addFolder(group, 0, -1, "Two", Folder::List, QString())->itemId();
    const qint64 sea = db->addListFolder("Sea", 0, 2, -1, "list://localhost/sea")->itemId();
    // Pasted in unquoted, this would close the literal, add a condition that is true for every row
    // and comment out the rest.
    const QString hostile = "x' or 1=1 --";
    const auto n = [](qint64 v) { return QString::number(v); };

    struct Case {
        const char* name;
        CriteriaTree tree;
        QString clause;
    };
    // A quote inside a value is doubled, so x' or 1=1 -- becomes 'x'' or 1=1 --'. A number column
    // takes "12" bare, but "12 or 1=1" is no number and is quoted whole. "Yes" and "No" become 1
    // and 0, and folder names become ids, with "None" as 0. Negating "under" turns both the
    // comparisons and the joining word: "=" with "or" becomes "<>" with "and".
    const QList<Case> cases = {
        {"contains, quoted", treeOf(0, {{"Subject", Criteria::Contains, "x"}}), "title regexp 'x'"},
        {"a hostile value is one literal", treeOf(0, {{"Subject", Criteria::Is, hostile}}),
         "title='x'' or 1=1 --'"},
        {"a hostile pattern too", treeOf(0, {{"Subject", Criteria::Contains, hostile}}),
         "title regexp 'x'' or 1=1 --'"},
        {"any", treeOf(1, {{"Language", Criteria::Is, "en"}, {"Category", Criteria::NotContains, "Poetry"}}),
         "language='en' or category not regexp 'Poetry'"},
        {"a number", treeOf(0, {{"GUID", Criteria::IsGreaterThan, "12"}}), "book_id>12"},
        {"not a number", treeOf(0, {{"GUID", Criteria::Is, "12 or 1=1"}}), "book_id='12 or 1=1'"},
        {"a flag", treeOf(0, {{"Publisher", Criteria::Is, "Yes"}, {"Publisher", Criteria::IsNot, "No"}}),
         "publisher=1 and publisher<>0"},
        {"under a group: the group and its lists, larger ids first",
         treeOf(0, {{"Folder", Criteria::Under, "Shelf"}}),
         "(folder_id=" + n(l2) + " or folder_id=" + n(l1) + " or folder_id=" + n(group) + ")"},
        {"not under a group", treeOf(0, {{"Folder", Criteria::NotUnder, "Shelf"}}),
         "(folder_id<>" + n(l2) + " and folder_id<>" + n(l1) + " and folder_id<>" + n(group) + ")"},
        {"a list, and no folder", treeOf(0, {{"Folder", Criteria::Is, "Sea"}, {"Folder", Criteria::IsNot, "None"}}),
         "folder_id=" + n(sea) + " and folder_id<>0"},
        {"under on a text field, and unknown operators, are skipped",
         treeOf(0, {{"Subject", Criteria::Under, "x"}, {"Subject", 0, "x"}, {"Subject", 99, "x"},
                    {"Language", Criteria::Is, "en"}}),
         "language='en'"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh error for each case, so that one left by an earlier case can't be taken for this
        // one's.
        wf::Error error;
        const QString sql = db->criteriaToSQL(c.tree, &error);
        EXPECT_EQ(sql.toStdString(), c.clause.toStdString());
        EXPECT_FALSE(error.isSet());
        // Every clause runs on the library's tables.
        EXPECT_TRUE(db->sqlDatabase()->performQuery(
            "select count(*) from ebooks_local left join ebooks_meta on ebooks_local.fingerprint="
            "ebooks_meta.fingerprint left join collection_books on collection_books.fingerprint="
            "ebooks_local.fingerprint where " + sql))
            << sql.toStdString();
    }

    // Fields whose columns the library lacks are refused with the message.
    for (const char* field : {"Flagged", "Comments", "Date", "Author", "Link", "Text", "Nope"}) {
        // A refusal is an empty clause together with a reason naming the field. A caller has to
        // tell it from a clause, since an empty string after "where" is not valid SQL.
        SCOPED_TRACE(field);
        wf::Error error;
        EXPECT_TRUE(db->criteriaToSQL(treeOf(0, {{field, Criteria::Is, "1"}}), &error).isEmpty());
        EXPECT_EQ(error.reason, QString("Criteria field %1 does not have an associated database field").arg(field));
    }
    EXPECT_TRUE(db->criteriaToSQL(db->searchStringToTree("whale")).isEmpty());  // "Text" has no column

    // A date field on a column the library has: today as a range of seconds.
    db->addField("Published", Field::Date, 499, "pub_date", true, 100);
    // "Today" is a half-open range, from this midnight up to but not including the next. The end
    // comes from addDays(1), not from adding 86400 seconds, as a local day can be 23 or 25 hours
    // long when the clocks change. "After yesterday" starts past 23:59:59, so midnight today
    // counts as after it.
    const QDateTime midnight(QDate::currentDate(), QTime(0, 0), Qt::LocalTime);
    // Gives seconds with six decimals, because the clauses are compared as text and must agree to
    // the last digit.
    const auto secs = [](const QDateTime& t) { return QString::asprintf("%f", t.toMSecsSinceEpoch() / 1000.0); };
    EXPECT_EQ(db->criteriaToSQL(treeOf(0, {{"Published", Criteria::Is, "Today"}})),
              "pub_date>=" + secs(midnight) + " and pub_date<" + secs(midnight.addDays(1)));
    EXPECT_EQ(db->criteriaToSQL(treeOf(0, {{"Published", Criteria::IsAfter, "yesterday"}})),
              "pub_date>" + secs(QDateTime(QDate::currentDate().addDays(-1), QTime(23, 59, 59), Qt::LocalTime)));

    // Against the rows: the hostile title matches itself only.
    const qint64 a = db->createBook(url(book("a.epub", "a")), {});
    const qint64 b = db->createBook(url(book("b.epub", "b")), {});
    db->updateArticleTitle(db->articleFromBookId(a), hostile);
    db->updateArticleTitle(db->articleFromBookId(b), "plain");
    // The value has no characters special to a regular expression, so as a pattern it matches just
    // its own text and both operators must find one row. A count of 2 would mean that the "or 1=1"
    // had run as SQL.
    for (int op : {int(Criteria::Is), int(Criteria::Contains)}) {
        const QString where = db->criteriaToSQL(treeOf(0, {{"Subject", op, hostile}}));
        EXPECT_EQ(scalar(db, "select count(*) from ebooks_meta where " + where), "1") << where.toStdString();
    }

    // A known folder gives a criterion on its name, id 0 gives one on "Text" instead, and an id
    // that no folder has gives null.
    EXPECT_EQ(db->criteriaForFolder(sea, "x")->criteria().first().field(), "Folder");
    EXPECT_EQ(db->criteriaForFolder(sea, "x")->criteria().first().value(), "Sea");
    EXPECT_EQ(db->criteriaForFolder(0, "x")->criteria().first().field(), "Text");
    EXPECT_FALSE(db->criteriaForFolder(4242, "x"));
}

// The value mixes both kinds of quote with markup characters, so it survives only if writing
// escapes what reading undoes.
TEST(CriteriaTree, XmlFormRoundTripsAndNonsenseGivesAnEmptyTree)
{
    CriteriaTree tree = treeOf(1, {{"Subject", Criteria::Contains, "<b> & \"quotes\" 'here'"},
                                   {"Folder", Criteria::Under, "Sea"}});
    const QString xml = tree.string();
    EXPECT_TRUE(xml.startsWith("<?xml version=\"1.0\" encoding=\"utf-8\"?>")) << xml.toStdString();
    EXPECT_TRUE(xml.contains("<criteriagroup condition=\"any\">")) << xml.toStdString();
    const CriteriaTree back(xml);
    EXPECT_EQ(back.condition(), CriteriaTree::Any);
    ASSERT_EQ(back.criteria().size(), 2);
    EXPECT_EQ(back.criteria().at(0).field(), "Subject");
    EXPECT_EQ(back.criteria().at(0).criteriaOperator(), Criteria::Contains);
    EXPECT_EQ(back.criteria().at(0).value(), "<b> & \"quotes\" 'here'");
    EXPECT_EQ(back.criteria().at(1).value(), "Sea");

    // Empty text, text that isn't XML, an element left open and a well-formed document with
    // another root all end in the same state: condition All and no criteria.
    for (const char* text : {"", "not xml", "<criteriagroup condition=\"any\">", "<other/>"}) {
        const CriteriaTree empty{QString(text)};
        EXPECT_EQ(empty.condition(), CriteriaTree::All) << text;
        EXPECT_TRUE(empty.criteria().isEmpty()) << text;
    }
    // Case doesn't matter when reading a condition. A null string gives 2, which is neither "all"
    // nor "any", and a number without a name turns into empty text.
    EXPECT_EQ(CriteriaTree::conditionFromString("ANY"), 1);
    EXPECT_EQ(CriteriaTree::conditionFromString("all"), 0);
    EXPECT_EQ(CriteriaTree::conditionFromString(QString()), 2);
    EXPECT_EQ(CriteriaTree::conditionToString(7), "");
    EXPECT_EQ(Criteria::stringFromOperator(8), "does not contain");
    EXPECT_EQ(Criteria::operatorFromString("is on or after"), 12);
    // The operators come in a fixed order that is not numeric, so sorting them would fail here.
    EXPECT_EQ(Criteria::arrayOfOperators(), (QList<int>{1, 2, 10, 9, 12, 11, 7, 8, 3, 5, 4, 6, 13, 14}));
}

TEST(XMLParser, WalksAndQuotes)
{
    XMLParser p;
    // The processing instruction before the root counts as a node: it is index 0 of the document,
    // and its name="value" pairs read like attributes.
    ASSERT_TRUE(p.setData("<?pi name=\"value\" other=\"x\"?><a k=\"v\"><b>one</b><c/><b>two &amp; three</b></a>"));
    EXPECT_EQ(p.treeByPath("a/b").valueOfElement(), "two & three");  // the last of the name
    EXPECT_EQ(p.treeByName("a").countOfChildren(), 3);
    EXPECT_EQ(p.treeByName("a").treeByIndex(1).nodeName(), "c");
    // The element has three children, so index 3 is just past the end; it gives an invalid tree
    // that can still be asked, as does a path that breaks off midway.
    EXPECT_FALSE(p.treeByName("a").treeByIndex(3).hasValidTree());
    EXPECT_EQ(p.treeByName("a").valueOfAttribute("k"), "v");
    EXPECT_EQ(p.treeByIndex(0).valueOfAttribute("name"), "value");
    EXPECT_FALSE(p.treeByPath("a/x/y").hasValidTree());
    // Mismatched tags make setData() fail, and the tree parsed before is gone too, so a parser is
    // not left holding old data.
    EXPECT_FALSE(p.setData("<a><b></a>"));
    EXPECT_FALSE(p.hasValidTree());
    EXPECT_EQ(XMLParser::quoteAttributes("a&b<c>\"d'"), "a&amp;b&lt;c&gt;&quot;d&apos;");
}

TEST(XMLParser, ParsesSchemaDates)
{
    const QDateTime utc(QDate(2021, 3, 4), QTime(10, 20, 30), Qt::UTC);
    struct Case {
        const char* text;
        QDateTime expected;  // invalid: refused
    };
    // The first three are one instant: 12:20:30 at +02:00 and 05:20:30 at -05 are both 10:20:30
    // UTC, with the fraction dropped. A date without a time means 23:59 local time, a year alone
    // means January 1, and year 21 is read as 2021. Hour 25 comes out as 01:00 of the same day,
    // while minute 61, month 13 and February 30 are refused, as are the offsets +13 and +05:30.
    const QList<Case> cases = {
        {"2021-03-04T10:20:30Z", utc},
        {"2021-03-04T12:20:30.25+02:00", utc},
        {"2021-03-04T05:20:30-05", utc},
        {"21-03-04", QDateTime(QDate(2021, 3, 4), QTime(23, 59), Qt::LocalTime)},
        {"2021", QDateTime(QDate(2021, 1, 1), QTime(23, 59), Qt::LocalTime)},
        {"2021-03-04T25:00", QDateTime(QDate(2021, 3, 4), QTime(1, 0), Qt::LocalTime)},
        {"2021-13-01", {}},
        {"2021-02-30", {}},
        {"2021-03-04T10:61", {}},
        {"2021-03-04T10:20+13", {}},
        {"2021-03-04T10:20+05:30", {}},
        {"12", {}},
        {"words", {}},
    };
    for (const Case& c : cases) {
        // Validity is compared first, since a refused date has no time to compare. The rest are
        // compared as instants, so it doesn't matter whether a result is held in UTC or local
        // time.
        const QDateTime got = XMLParser::parseXMLDate(c.text);
        EXPECT_EQ(got.isValid(), c.expected.isValid()) << c.text;
        if (c.expected.isValid()) {
            EXPECT_EQ(got.toMSecsSinceEpoch(), c.expected.toMSecsSinceEpoch()) << c.text;
        }
    }
}

} // namespace
