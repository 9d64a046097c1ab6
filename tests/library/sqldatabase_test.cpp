#include "library/SQLDatabase.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>
#include <sqlite3.h>

namespace {

class SQLDatabaseTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        db = SQLDatabase::databaseWithFile(dir.path() + "/t.db");
        ASSERT_TRUE(db->open());
        ASSERT_TRUE(db->performQuery("create table t (id integer primary key, a, b)"));
    }
    QTemporaryDir dir;
    std::unique_ptr<SQLDatabase> db;
};

TEST_F(SQLDatabaseTest, RowsReadAsTextWithNullsAndNames)
{
    ASSERT_TRUE(db->performQuery("insert into t (a, b) values (?, ?)", {qint64(42), QString("x'y")}));
    ASSERT_TRUE(db->performQuery("insert into t (a, b) values (?, ?)", {QVariant(), QString::fromUtf8("Ünï")}));
    auto r = db->performQuery("select a, b from t order by id");
    ASSERT_TRUE(r);
    EXPECT_EQ(r->rowCount(), 2);
    EXPECT_EQ(r->columnCount(), 2);
    EXPECT_EQ(r->rowAtIndex(0).stringForColumn("a"), "42");
    EXPECT_EQ(r->rowAtIndex(0).stringForColumn("b"), "x'y");
    EXPECT_TRUE(r->rowAtIndex(1).stringForColumn("a").isNull());
    EXPECT_EQ(r->rowAtIndex(1).stringForColumnAtIndex(1), QString::fromUtf8("Ünï"));
    EXPECT_EQ(r->rowAtIndex(0).description(), "42 | x'y");
    // Out of range, unknown names, case differences.
    EXPECT_FALSE(r->rowAtIndex(2).valid());
    EXPECT_TRUE(r->rowAtIndex(0).stringForColumn("c").isNull());
    EXPECT_TRUE(r->rowAtIndex(0).stringForColumn("A").isNull());
    EXPECT_TRUE(r->rowAtIndex(0).stringForColumnAtIndex(2).isNull());

    auto e = r->rowEnumerator();
    int n = 0;
    while (e.nextObject().valid())
        ++n;
    EXPECT_EQ(n, 2);
}

TEST_F(SQLDatabaseTest, BoundValuesKeepTheirStorageClass)
{
    ASSERT_TRUE(db->performQuery("insert into t (a, b) values (?, ?)", {qint64(7), QString("7")}));
    EXPECT_EQ(db->performQuery("select typeof(a), typeof(b) from t")->rowAtIndex(0).description(),
              "integer | text");

    // The format form binds its arguments too: a hostile text stays a value.
    const QString hostile = "x' or 1=1 --";
    ASSERT_TRUE(db->performQueryWithFormat("insert into t (a, b) values (?, ?)", qint64(8), hostile));
    auto r = db->performQueryWithFormat("select a, typeof(a) from t where b=?", hostile);
    ASSERT_TRUE(r);
    ASSERT_EQ(r->rowCount(), 1);
    EXPECT_EQ(r->rowAtIndex(0).description(), "8 | integer");
    EXPECT_EQ(db->performQueryWithFormat("select a from t where b=?", "x")->rowCount(), 0);
}

TEST_F(SQLDatabaseTest, FailuresGiveNullAndTheCode)
{
    EXPECT_FALSE(db->performQuery("selec nonsense"));
    EXPECT_EQ(db->lastError(), SQLITE_ERROR);
    EXPECT_TRUE(db->performQuery("select 1"));
    EXPECT_EQ(db->lastError(), SQLITE_OK);
    auto empty = db->performQuery("select a from t");
    ASSERT_TRUE(empty);
    EXPECT_EQ(empty->rowCount(), 0);

    SQLDatabase closed;
    EXPECT_FALSE(closed.performQuery("select 1"));
    EXPECT_EQ(closed.lastInsertRowId(), -1);
}

// Statements with parameters are kept prepared between runs: each run
// still binds its own values (a missing one is NULL, not the last run's),
// reports its own failure, follows a change of the table, and leaves no
// lock behind for another connection; closing lets go of them all.
TEST_F(SQLDatabaseTest, KeptStatementsRunAsFreshOnes)
{
    const QString insert = "insert into t (id, a, b) values (?, ?, ?)";
    const QString find = "select * from t where a=?";
    for (qint64 i = 1; i <= 100; ++i)
        ASSERT_TRUE(db->performQuery(insert, {i, i % 10, QString("b%1").arg(i)}));
    for (qint64 k = 0; k < 10; ++k) {
        auto r = db->performQuery(find, {k});
        ASSERT_TRUE(r);
        ASSERT_EQ(r->rowCount(), 10);
        EXPECT_EQ(r->rowAtIndex(0).stringForColumn("a"), QString::number(k));
    }
    EXPECT_EQ(db->performQuery(find, {qint64(99)})->rowCount(), 0);
    ASSERT_TRUE(db->performQuery(insert, {qint64(101), qint64(5)}));  // b not given: NULL
    EXPECT_TRUE(db->performQuery("select b from t where id=101")->rowAtIndex(0).stringForColumn("b").isNull());

    // A failure of a kept statement, then a good run of it.
    EXPECT_FALSE(db->performQuery(insert, {qint64(1), qint64(0), QString("again")}));
    EXPECT_EQ(db->lastError(), SQLITE_CONSTRAINT);
    EXPECT_TRUE(db->performQuery(insert, {qint64(102), qint64(0), QString("new")}));
    EXPECT_EQ(db->lastError(), SQLITE_OK);

    // The table changes under a kept "select *".
    ASSERT_TRUE(db->performQuery("alter table t add column c"));
    auto r = db->performQuery(find, {qint64(3)});
    ASSERT_TRUE(r);
    EXPECT_EQ(r->columnCount(), 4);

    // No lock is left: another connection may write at once.
    sqlite3* other = nullptr;
    ASSERT_EQ(sqlite3_open((dir.path() + "/t.db").toUtf8().constData(), &other), SQLITE_OK);
    EXPECT_EQ(sqlite3_exec(other, "begin exclusive; delete from t where id=1; commit;", nullptr, nullptr, nullptr),
              SQLITE_OK);
    sqlite3_close(other);
    EXPECT_EQ(db->performQuery(find, {qint64(1)})->rowCount(), 9);

    // More statement texts than are kept: all still run.
    for (int n = 0; n < 200; ++n)
        ASSERT_TRUE(db->performQuery(QString("select a from t where id=? and %1=%1").arg(n), {qint64(n + 2)}));
    EXPECT_EQ(db->performQuery(find, {qint64(2)})->rowCount(), 10);
    db->close();
    EXPECT_TRUE(QFile::remove(dir.path() + "/t.db"));
}

// The lookup without a result reads what the general road reads, on its
// first run (which prepares the statement) and on later ones (the kept one).
TEST_F(SQLDatabaseTest, IntegerLookupAgreesWithTheRows)
{
    const qint64 big = 5000000000LL;
    ASSERT_TRUE(db->performQuery("insert into t (id, a, b) values (?, ?, ?)", {big, QString("u/Ünï's"), qint64(3)}));
    ASSERT_TRUE(db->performQuery("insert into t (id, a, b) values (?, ?, ?)", {qint64(2), QString("x"), QVariant()}));
    ASSERT_TRUE(db->performQuery("insert into t (id, a, b) values (?, ?, ?)", {qint64(3), qint64(9), QString("12")}));
    // Keys that a careless narrowing to bytes would confuse: "Ł" is U+0141,
    // whose low byte is "A"; and a key longer than any buffer on the stack.
    const QString longKey = QString("file:///shelf/") + QString(2000, QChar('k')) + QString(".epub");
    ASSERT_TRUE(db->performQuery("insert into t (id, a, b) values (?, ?, ?)", {qint64(4), QString("A"), QVariant()}));
    ASSERT_TRUE(db->performQuery("insert into t (id, a, b) values (?, ?, ?)", {qint64(5), longKey, QVariant()}));
    ASSERT_TRUE(db->performQuery("insert into t (id, a, b) values (?, ?, ?)", {qint64(6), QString::fromUtf16(u"\u0141\u00e9"), QVariant()}));
    const struct {
        const char* sql;
        QVariant param;
        qint64 expected;
    } cases[] = {
        {"select id from t where a=?", QString("u/Ünï's"), big},
        {"select id from t where a=?", QString("x"), 2},
        {"select id from t where a=?", qint64(9), 3},      // an integer parameter
        {"select id from t where a=?", QString("none"), 0}, // no row
        {"select id from t where a=?", QString::fromUtf16(u"\u0141"), 0},
        {"select id from t where a=?", QString("A"), 4},
        {"select id from t where a=?", QString::fromUtf16(u"\u0141\u00e9"), 6},
        {"select id from t where a=?", QString("A\u00e9"), 0},
        {"select id from t where a=?", longKey, 5},
        {"select id from t where a=?", longKey.chopped(1), 0},
        {"select b from t where id=?", qint64(2), 0},       // NULL
        {"select b from t where id=?", qint64(3), 12},      // a number stored as text
        {"select b from t where id=?", big, 3},
    };
    for (int run = 0; run < 3; ++run) {
        for (const auto& c : cases) {
            const std::optional<qint64> v = db->integerForQuery(c.sql, QVariantList{c.param});
            ASSERT_TRUE(v) << c.sql;
            EXPECT_EQ(*v, c.expected) << c.sql << " " << c.param.toString().toStdString() << " run " << run;
            EXPECT_EQ(db->lastError(), SQLITE_OK);
            // The one-text form, where the parameter is text.
            if (c.param.typeId() == QMetaType::QString)
                EXPECT_EQ(db->integerForQuery(c.sql, c.param.toString()).value_or(-1), c.expected) << c.sql;
        }
    }
    // A failure says so and leaves the statement usable.
    EXPECT_FALSE(db->integerForQuery("select id from missing where a=?", QVariantList{qint64(1)}));
    EXPECT_FALSE(db->integerForQuery("select id from missing where a=?", QString("x")));
    EXPECT_NE(db->lastError(), SQLITE_OK);
    EXPECT_EQ(db->integerForQuery("select id from t where a=?", QString("x")).value_or(-1), 2);
    // Nothing held: another connection writes at once.
    sqlite3* other = nullptr;
    ASSERT_EQ(sqlite3_open((dir.path() + "/t.db").toUtf8().constData(), &other), SQLITE_OK);
    EXPECT_EQ(sqlite3_exec(other, "begin exclusive; delete from t where id=2; commit;", nullptr, nullptr, nullptr),
              SQLITE_OK);
    sqlite3_close(other);
    EXPECT_EQ(db->integerForQuery("select id from t where a=?", QString("x")).value_or(-1), 0);
}

// Rows given as they are stepped read as the rows of a built result do
// (NULL, empty text, numbers, names, out of range); a row's handler may run
// other statements, the same one included, and fill the kept statements up
// to their limit without the stepped one being finalized under it.
// A column of few values read row after row shares the last row's text
// when it is the same, and reads exactly what the plain reading reads
// otherwise; integers read as their text reads.
TEST_F(SQLDatabaseTest, TextsSharedFromRowToRowReadAsThePlainReading)
{
    const QVariantList values = {QString("en"), QString("en"), QString("fr"), QString::fromUtf8("ü1"),
                                 QString::fromUtf8("ü1"), QString("ü2"), QString(""), QString(""), QVariant(),
                                 QString("en"), qint64(7), qint64(7), 2.5, QString("12abc"), qint64(-1) << 40};
    for (const QVariant& v : values)
        ASSERT_TRUE(db->performQuery("insert into t (a, b) values (?, ?)", {v, v}));
    QString last;
    QString before;
    int n = 0;
    EXPECT_TRUE(db->forEachRow("select a, b from t order by id", {}, [&](const SQLRow& row) {
        const QString plain = row.stringForColumnAtIndex(0);
        const QString shared = row.stringForColumnAtIndex(0, &last);
        EXPECT_EQ(shared, plain) << n;
        EXPECT_EQ(shared.isNull(), plain.isNull()) << n;
        EXPECT_EQ(last, plain) << n;
        // The same seven-bit text as the row before: the very same string.
        if (n > 0 && !plain.isEmpty() && plain == before && plain.toUtf8().size() == plain.size())
            EXPECT_EQ(shared.constData(), before.constData()) << n;
        before = shared;
        EXPECT_EQ(row.integerForColumnAtIndex(1), row.stringForColumnAtIndex(1).toLongLong()) << n;
        ++n;
    }));
    EXPECT_EQ(n, values.size());
}

TEST_F(SQLDatabaseTest, RowsGivenAsSteppedReadAsABuiltResult)
{
    ASSERT_TRUE(db->performQuery("insert into t (a, b) values (?, ?)", {qint64(42), QString("x'y")}));
    ASSERT_TRUE(db->performQuery("insert into t (a, b) values (?, ?)", {QVariant(), QString("")}));
    ASSERT_TRUE(db->performQuery("insert into t (a, b) values (?, ?)", {3.5, QString::fromUtf8("Ünï")}));
    const QString sql = "select a, b from t where id > ? order by id";
    auto built = db->performQuery(sql, {qint64(0)});
    ASSERT_TRUE(built);
    int n = 0;
    int nested = 0;
    const bool ok = db->forEachRow(sql, {qint64(0)}, [&](const SQLRow& row) {
        const SQLRow expected = built->rowAtIndex(n++);
        EXPECT_TRUE(row.valid());
        EXPECT_EQ(row.columnCount(), 2);
        for (int c = -1; c <= 2; ++c) {
            EXPECT_EQ(row.stringForColumnAtIndex(c), expected.stringForColumnAtIndex(c)) << n << c;
            EXPECT_EQ(row.stringForColumnAtIndex(c).isNull(), expected.stringForColumnAtIndex(c).isNull()) << n << c;
        }
        EXPECT_EQ(row.stringForColumn("b"), expected.stringForColumn("b"));
        EXPECT_TRUE(row.stringForColumn("c").isNull());
        EXPECT_EQ(row.description(), expected.description());
        // The same statement from inside, and more kept statements than fit.
        auto again = db->performQuery(sql, {qint64(1)});
        ASSERT_TRUE(again);
        EXPECT_EQ(again->rowCount(), 2);
        nested += db->forEachRow(sql, {qint64(2)}, [](const SQLRow&) {}) ? 1 : 0;
        for (int k = 0; k < 70; ++k)
            db->integerForQuery(QString("select count(*) from t where id > ? and %1 = %1").arg(k), QVariantList{0});
    });
    EXPECT_TRUE(ok);
    EXPECT_EQ(n, 3);
    EXPECT_EQ(nested, 3);
    // And again afterwards, from the kept statement.
    n = 0;
    EXPECT_TRUE(db->forEachRow(sql, {qint64(2)}, [&](const SQLRow& row) {
        ++n;
        EXPECT_EQ(row.stringForColumnAtIndex(1), QString::fromUtf8("Ünï"));
    }));
    EXPECT_EQ(n, 1);
    EXPECT_FALSE(db->forEachRow("select nothing from nowhere", {}, [](const SQLRow&) {}));
    EXPECT_NE(db->lastError(), 0);
}

TEST_F(SQLDatabaseTest, LastInsertRowIdKeeps64Bits)
{
    const qint64 big = 5000000000LL;
    ASSERT_TRUE(db->performQuery("insert into t (id, a) values (?, 1)", {big}));
    EXPECT_EQ(db->lastInsertRowId(), big);
    ASSERT_TRUE(db->performQuery("insert into t (a) values (2)"));
    EXPECT_EQ(db->lastInsertRowId(), big + 1);
}

TEST(SQLDatabase, QuotingForComposedText)
{
    struct Case {
        QVariant in;
        QString out;
    };
    const Case cases[] = {
        {QString("plain"), "plain"},       {QString("it's"), "it''s"}, {QString("''"), "''''"},
        {QVariant(), ""},                  {QString(), ""},            {QString(""), ""},
        {qint64(12), "12"},                {QString("'a'b'"), "''a''b''"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(SQLDatabase::prepareStringForQuery(c.in), c.out) << c.in.toString().toStdString();
}

TEST(SQLDatabase, RegexpIsACaseFoldedSubstringWithAWholeWordMode)
{
    struct Case {
        const char* pattern;
        const char* text;
        bool match;
    };
    const Case cases[] = {
        {"ab", "xABy", true},           {"\\wbook", "a book here", true}, {"\\wbook", "notebook", false},
        {"\\wbook", "notebook book", false}, {"\\wbook", "book", true},   {"", "abc", false},
        {"abc", "", false},             {"a.c", "abc", false},            {"\\w", "abc", false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(sqlRegexpMatches(c.pattern, c.text), c.match) << c.pattern << " / " << c.text;
}

TEST_F(SQLDatabaseTest, RegexpOperatorWorksInStatements)
{
    ASSERT_TRUE(db->performQuery("insert into t (b) values ('The Notebook'), ('A Book here')"));
    auto r = db->performQuery("select b from t where b regexp ?", {QString("\\wbook")});
    ASSERT_TRUE(r);
    ASSERT_EQ(r->rowCount(), 1);
    EXPECT_EQ(r->rowAtIndex(0).stringForColumnAtIndex(0), "A Book here");
}

TEST(SQLDatabase, RefusesFilesThatAreNotUsableLibraries)
{
    QTemporaryDir dir;
    const QString garbage = dir.path() + "/garbage.db";
    QFile f(garbage);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(QByteArray(4096, 'x'));
    f.close();
    SQLDatabase corrupt(garbage);
    EXPECT_FALSE(corrupt.open());

    const QString ro = dir.path() + "/ro.db";
    {
        SQLDatabase make(ro);
        ASSERT_TRUE(make.open());
        make.performQuery("create table x (a)");
    }
    QFile::setPermissions(ro, QFile::ReadOwner);
    if (QFileInfo(ro).isWritable())
        GTEST_SKIP() << "running with privileges that ignore file modes";
    SQLDatabase readOnly(ro);
    EXPECT_FALSE(readOnly.open());
}

} // namespace
