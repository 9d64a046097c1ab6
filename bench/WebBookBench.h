#pragma once
// What the benchmarks of the web reading view share: a book document of
// their own (preferences in memory, the page cache kept in memory or not at
// all) and a reading session that tells the bench of the page scripts'
// messages as they come.
#include <QByteArray>
#include <QSize>
#include <QString>
#include <QVariantMap>

#include <functional>
#include <memory>

#include "app/CTabDoc.h"
#include "app/IBookContent.h"
#include "formats/XMLBook.h"
#include "reader/BookContentSession.h"

#include "BenchSupport.h"

namespace wfbench {

// Lets the event loop run for ms, so that the web engine finishes what it
// was doing before the next measure.
inline void settle(int ms)
{
    waitFor([] { return false; }, ms);
}

inline const QSize kWebViewSize(1100, 820);

class BenchBook : public CTabDoc, public wf::IBookDocumentServices, public IBookContentHost {
public:
    QVariantMap prefs;
    QString fingerprint;
    std::shared_ptr<wf::XMLBook> book;
    // Without it every opening is a first one.
    bool keepsCache = false;
    QByteArray cache;
    // The page cache's markup came (kept or not).
    int cacheWrites = 0;

    QVariant getPreferenceWithKey(const QString& key) const override { return prefs.value(key); }
    void setPreference(const QVariant& value, const QString& key) override { prefs.insert(key, value); }
    void removePreferenceWithKey(const QString& key) override { prefs.remove(key); }
    QString fingerPrint() const override { return fingerprint; }
    qint64 articleId() const override { return 1; }
    void notifyIndexingOver(bool) override {}
    qint64 bookId() const override { return 1; }
    std::shared_ptr<wf::XMLBook> xmlBook() const override { return book; }
    QString titleName() const override { return QStringLiteral("Bench"); }
    QObject* documentObject() override { return this; }
    void writeBookCache(const QByteArray& page, std::function<void(bool)> done) override
    {
        ++cacheWrites;
        if (keepsCache)
            cache = page;
        done(keepsCache);
    }
};

class TimingSession : public BookContentSession {
public:
    using BookContentSession::BookContentSession;
    std::function<void(const QString&, const QVariant&)> onMessage;
    QVariant webviewNotification(const QString& name, const QVariant& info) override
    {
        if (onMessage)
            onMessage(name, info);
        return BookContentSession::webviewNotification(name, info);
    }
};

} // namespace wfbench
