#pragma once
// A web book read for real, without the application around it: the book
// document's part (per-book preferences in a map, the reader of the book,
// the page cache installed as the opening road does it), a session that
// keeps every message of the page scripts, and the reading that ends them
// in the right order. Main thread only.
#include <QDir>
#include <QList>
#include <QPair>
#include <QProcess>
#include <QSize>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <QUrl>
#include <QVariant>
#include <QVariantMap>
#include <QWebEngineScript>

#include <algorithm>
#include <functional>
#include <memory>
#include <optional>

#include "app/CTabDoc.h"
#include "formats/BookOpening.h"
#include "formats/BookPageCache.h"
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

// Books a script of tests/fixtures makes for a test suite, once, into a
// folder of the suite's own; the suite reads them with XDG folders of its
// own, so that the page caches and preferences of other suites stay out.
class SuiteBooks {
public:
    // Runs tests/fixtures/<script> with the folder (a folder below the
    // suite's, or the suite's own) and the arguments given: what it printed,
    // or nothing when it did not end well.
    std::optional<QString> make(const QString& script, const QString& below = QString(), const QStringList& arguments = {})
    {
        QProcess p;
        p.start(QStringLiteral("python3"),
                QStringList{QStringLiteral(WF_SOURCE_DIR "/tests/fixtures/") + script,
                            below.isEmpty() ? m_dir.path() : m_dir.filePath(below)}
                    + arguments);
        if (!p.waitForFinished(120000) || p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0)
            return std::nullopt;
        return QString::fromUtf8(p.readAllStandardOutput());
    }

    QString path(const QString& name) const { return m_dir.filePath(name); }

private:
    ScopedXdg m_xdg;
    QTemporaryDir m_dir;
};

// The book at path opened as the reading road opens it, with the book's
// preferences given, and shown in a view of the size given: with `fresh`,
// laid out anew, never taken from the page cache an earlier test left.
// (prepare gets the view before its page loads.) Null when it does not open.
template <class Doc>
std::unique_ptr<WebReading<Doc>> openWebBook(const QString& path, const QVariantMap& prefs, bool fresh,
                                             const QSize& size = QSize(1000, 700),
                                             const std::function<void(CWebView*)>& prepare = {})
{
    if (fresh)
        BookPageCache::dropBookCacheForFingerprint(fingerprintOfFile(path));
    auto r = std::make_unique<WebReading<Doc>>();
    r->doc = std::make_unique<Doc>();
    r->doc->prefs = prefs;
    if (!r->doc->open(path))
        return nullptr;
    r->show(size, prepare);
    return r;
}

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
