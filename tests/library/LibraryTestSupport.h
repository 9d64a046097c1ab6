#pragma once
// A private library per test: fresh XDG folders, the content fingerprint
// registered as the application does, and the shared library forgotten at
// the end.
#include "library/Database.h"
#include "support/TestSupport.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QUrl>

#include <gtest/gtest.h>

namespace libtest {

inline QString md5OfFile(const QString& path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return {};
    QCryptographicHash h(QCryptographicHash::Md5);
    if (!h.addData(&f))
        return {};
    return QString::fromLatin1(h.result().toHex());
}

class LibraryTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        xdg = std::make_unique<wftest::ScopedXdg>();
        Article::setFileFingerprinter(&md5OfFile);
        books = xdg->root() + "/books";
        QDir().mkpath(books);
    }
    void TearDown() override
    {
        Database::resetSharedForTesting();
        Article::setFileFingerprinter({});
        xdg.reset();
    }
    Database* open()
    {
        Database* db = Database::sharedDatabase();
        EXPECT_NE(db, nullptr);
        return db;
    }
    void reopen() { Database::resetSharedForTesting(); }
    QString book(const QString& name, const QByteArray& content = "content")
    {
        const QString path = books + "/" + name;
        EXPECT_TRUE(wftest::writeFile(path, content));
        return path;
    }
    static QUrl url(const QString& path) { return QUrl::fromLocalFile(path); }
    // One value of a one-row query on the library's connection.
    static QString scalar(Database* db, const QString& sql, const QVariantList& params = {})
    {
        auto r = db->sqlDatabase()->performQuery(sql, params);
        if (!r || r->rowCount() < 1)
            return {};
        return r->rowAtIndex(0).stringForColumnAtIndex(0);
    }

    std::unique_ptr<wftest::ScopedXdg> xdg;
    QString books;
};

} // namespace libtest
