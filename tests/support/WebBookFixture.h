#pragma once
// A web book read for real, without the application around it: the book
// document's part (per-book preferences in a map, the reader of the book,
// the page cache installed as the opening road does it), a session that
// keeps every message of the page scripts, and the reading that ends them
// in the right order. Main thread only.
#include <QDir>
#include <QList>
#include <QPair>
#include <QSize>
#include <QString>
#include <QUrl>
#include <QVariant>
#include <QVariantMap>
#include <QWebEngineScript>

#include <algorithm>
#include <functional>
#include <memory>

#include "app/CTabDoc.h"
#include "formats/BookOpening.h"
#include "formats/Fingerprint.h"
#include "formats/XMLBook.h"
#include "platform/AppFolders.h"
#include "platform/AtomicFile.h"
#include "reader/BookContentSession.h"
#include "reader/CWebView.h"
#include "reader/DocContentsViewController.h"
#include "support/TestSupport.h"
#include "support/WebScripts.h"

namespace wftest {

// The test programs speak the program's own names.
using namespace wf;

class TestWebBook : public CTabDoc, public IBookDocumentServices, public IBookContentHost {
public:
    TestWebBook(qint64 id, const QString& title) : m_id(id), m_title(title) {}

    QVariantMap prefs;
    QString fingerprint;
    std::shared_ptr<XMLBook> book;

    QVariant getPreferenceWithKey(const QString& key) const override { return prefs.value(key); }
    void setPreference(const QVariant& value, const QString& key) override { prefs.insert(key, value); }
    void removePreferenceWithKey(const QString& key) override { prefs.remove(key); }
    QString fingerPrint() const override { return fingerprint; }
    qint64 articleId() const override { return m_id; }
    void notifyIndexingOver(bool) override {}
    qint64 bookId() const override { return m_id; }
    std::shared_ptr<XMLBook> xmlBook() const override { return book; }
    QString titleName() const override { return m_title; }
    QObject* documentObject() override { return this; }
    void writeBookCache(const QByteArray& page, std::function<void(bool)> done) override
    {
        const QString name = fingerprint + QStringLiteral("-") + book->getBookPath();
        if (!writeFileAtomically(QDir(AppFolders::applicationCacheFolder()).filePath(name), page)) {
            done(false);
            return;
        }
        AppFolders::setBookInfoObject(name, QStringLiteral("BookCacheName"), fingerprint);
        book->setBookCache(page);
        done(true);
    }

    bool open(const QString& path, const QString& type = QStringLiteral("EPUB"))
    {
        fingerprint = fingerprintOfFile(path);
        Error error;
        BookOpeningSteps steps;
        steps.readerMade = [this](const std::shared_ptr<IRealDocument>& reader, const BookFormat&) {
            book = std::dynamic_pointer_cast<XMLBook>(reader);
        };
        steps.readFromData = [this](const QByteArray& page) {
            book->setBookCache(page);
            return true;
        };
        return openBookWithType(type, this, QUrl::fromLocalFile(path), steps, &error) && book;
    }

private:
    qint64 m_id;
    QString m_title;
};

// The session, with every message of the page scripts on record.
class RecordingSession : public BookContentSession {
public:
    using BookContentSession::BookContentSession;
    QList<QPair<QString, QVariant>> messages;
    QVariant webviewNotification(const QString& name, const QVariant& info) override
    {
        messages.append({name, info});
        return BookContentSession::webviewNotification(name, info);
    }
    int count(const QString& name) const
    {
        return int(std::count_if(messages.begin(), messages.end(), [&](const auto& m) { return m.first == name; }));
    }
    QVariant last(const QString& name) const
    {
        for (auto it = messages.rbegin(); it != messages.rend(); ++it)
            if (it->first == name)
                return it->second;
        return {};
    }
};

// A book in its view; the session lets go before the view, the document last.
template <class Doc>
struct WebReading {
    std::unique_ptr<Doc> doc;
    std::unique_ptr<DocContentsViewController> controller;
    std::unique_ptr<RecordingSession> session;
    CWebView* view = nullptr;

    // Shows the opened document in a web view of that size: the page
    // scripts start laying it out. (set gets the view before the page loads.)
    void show(const QSize& size = QSize(1000, 700), const std::function<void(CWebView*)>& set = {})
    {
        controller = std::make_unique<DocContentsViewController>(doc.get(), BookViewKind::Web);
        controller->resize(size);
        controller->show();
        view = controller->webView();
        if (set)
            set(view);
        session = std::make_unique<RecordingSession>(doc.get());
        session->setContentController(controller.get());
        session->showDocumentContent();
    }

    ~WebReading()
    {
        if (session)
            session->prepareForClosing();
        controller.reset();
        session.reset();
        doc.reset();
        flushDeletes();
    }
};

// A script's answer in the page scripts' world, and in the book's own.
inline QVariant app(CWebView* view, const QString& script)
{
    return runScript(view->bookPage(), script, QWebEngineScript::ApplicationWorld);
}

inline QVariant mainWorld(CWebView* view, const QString& script)
{
    return runScript(view->bookPage(), script, QWebEngineScript::MainWorld);
}

} // namespace wftest
