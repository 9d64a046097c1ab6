#pragma once
// The content scheme. A book never lies on disk as files: its merged page,
// style sheets and images are produced on demand by the reader, and every
// "opeb" or "itss" request of a serving web view is answered from it.
//
// Each serving view (book tab, thumbnail loader, quick view) gets its own
// off-the-record profile (newProfile) whose scheme handler holds the view's
// MyDocDelegate. The handler reads the inner file on a thread pool under
// the reader's readLock() and replies to the request only if it still
// exists. The profile keeps no cache: a reload asks the reader for the page
// again; a reload that must also re-read style sheets and images (another
// encoding, a rebuilt page) bypasses the page's own memory of them
// (QWebEnginePage::ReloadAndBypassCache).
//
// The host names the book (its fingerprint in the view, "localhost" when a
// composer has none) but is never read: the holder says which reader
// serves. Decoded paths that could leave the book — ".." segments, NUL,
// a scheme of their own — are refused as not found, and the scheme has no
// access to local files.
#include <QByteArray>
#include <QString>
#include <QStringList>
#include <QUrl>
#include <QWebEngineUrlRequestInterceptor>
#include <QWebEngineUrlSchemeHandler>
#include <memory>
#include <mutex>
#include <optional>

class QWebEngineProfile;
class QWebEngineUrlRequestJob;

namespace wf {

class OpenEBookDoc;
class PageParts;

// What a serving view attaches to its requests: the reader and the
// text-encoding name of every response (the reader's usedEncodingName).
class MyDocDelegate {
public:
    // What one request needs, taken on the interface thread.
    struct Snapshot {
        std::shared_ptr<OpenEBookDoc> doc;
        QString encodingName;
        std::optional<bool> xhtmlCheck;
        // Set when a large merged page goes out in parts (MergedPageParts).
        std::shared_ptr<PageParts> pageParts;
    };

    // A holder that does not own its reader (the book document's): once
    // the reader is gone, requests fail.
    static std::shared_ptr<MyDocDelegate> holderForDoc(std::weak_ptr<OpenEBookDoc> doc, QString encodingName);
    // A holder that owns its reader for as long as it lives (the quick view's).
    static std::shared_ptr<MyDocDelegate> retainingHolder(std::shared_ptr<OpenEBookDoc> doc,
                                                          QString encodingName);

    std::shared_ptr<OpenEBookDoc> doc() const;
    QString encodingName() const;
    void setEncodingName(const QString& name);
    bool docRetained() const { return m_retained; }
    // Forgets the reader: later requests fail.
    void removeDoc();
    // A large merged page goes out in parts, the first files first (see
    // MergedPageParts): only for a view whose page scripts take the rest.
    void setServesPageInParts(bool on);
    bool servesPageInParts() const;
    // A laid-out page (from the page cache) in parts: its first part holds
    // this page, the one the reader comes back to.
    void setLeadPage(qint64 page);
    // Asks the reader for its ".xhtml" setting, so call on the interface thread.
    Snapshot snapshot() const;

private:
    MyDocDelegate(std::weak_ptr<OpenEBookDoc> weak, std::shared_ptr<OpenEBookDoc> strong, QString encodingName);

    mutable std::mutex m_mutex;
    std::weak_ptr<OpenEBookDoc> m_doc;
    std::shared_ptr<OpenEBookDoc> m_retainedDoc;
    QString m_encodingName;
    bool m_retained = false;
    std::shared_ptr<PageParts> m_pageParts;
};

// One served response, or why there is none.
struct OPEBResponse {
    enum class Status {
        Ok,
        NoDocument,  // no holder, or its reader is gone
        NotFound,    // the reader has no such file, or the path was refused
    };
    Status status = Status::NoDocument;
    QString innerPath;
    QByteArray data;
    // The type from the extension table; empty when the table gives none.
    QString mimeType;
    // The type the response goes out with: the table's, else one sniffed
    // from the name and the bytes; empty to let the web view decide.
    QString servedMimeType;
    QString encodingName;

    bool ok() const { return status == Status::Ok; }
    // "type" or "type; charset=name" (the charset on textual types only).
    QByteArray contentType() const;
};

class OPEBProtocol {
public:
    // "opeb" and "itss".
    static const QStringList& schemes();
    static bool canInitWithRequest(const QUrl& url);

    // The inner path the reader is asked for: the URL's path percent-decoded,
    // with its leading "/" (and ";" and the parameter string when the URL
    // has one). nullopt when it could reach outside the book.
    static std::optional<QString> innerPathForURL(const QUrl& url);
    // The table by the lower-cased extension (parameter string included):
    // "html"/"htm" text/html, "xhtml" application/xhtml+xml when xhtmlCheck
    // is true and text/html otherwise, "css" text/css, "svg" image/svg+xml;
    // "" for anything else.
    static QString mimeTypeForPath(const QString& innerPath, std::optional<bool> xhtmlCheck);

    // Serves one request. Pure but for the reader's read, which runs under
    // its readLock(), and the parts of a page served in parts; safe on any
    // thread. A file the table calls XHTML that is not well-formed XML goes
    // out as text/html (a page in parts: each part by itself).
    static OPEBResponse serve(const QUrl& url, const MyDocDelegate::Snapshot& source);
    // The same for a holder (tests, or a caller already on the interface thread).
    static OPEBResponse serve(const QUrl& url, const MyDocDelegate* holder);

    // An off-the-record profile serving both schemes from the holder, without
    // a page cache, and guarded by a BookRequestInterceptor. The caller owns
    // it (or gives it a parent) and must delete every page of it first.
    static QWebEngineProfile* newProfile(std::shared_ptr<MyDocDelegate> holder, QObject* parent = nullptr);
};

// Every request of a page of a serving profile passes here, the book's own
// scripts' included. Only the content schemes and "data:" (and the empty
// "about:blank") go through: no network, no local files, no blobs a script
// could fill with something fetched elsewhere. This is the guarantee that a
// book reads nothing outside itself; the engine's own settings for local
// content are a second line, not the first. Runs on the interface thread.
class BookRequestInterceptor : public QWebEngineUrlRequestInterceptor {
    Q_OBJECT
public:
    using QWebEngineUrlRequestInterceptor::QWebEngineUrlRequestInterceptor;

    static bool allowsRequest(const QUrl& url);
    void interceptRequest(QWebEngineUrlRequestInfo& info) override;

    // The latest refused addresses (at most kKeptRefusals), for the log and
    // for whoever checks that a book tried and failed.
    static constexpr int kKeptRefusals = 64;
    QList<QUrl> refusedRequests() const { return m_refused; }
    qint64 refusedCount() const { return m_refusedCount; }

private:
    QList<QUrl> m_refused;
    qint64 m_refusedCount = 0;
};

// The web engine's side: takes each request on the interface thread, reads
// on a thread pool, replies on the interface thread.
class OPEBSchemeHandler : public QWebEngineUrlSchemeHandler {
    Q_OBJECT
public:
    explicit OPEBSchemeHandler(std::shared_ptr<MyDocDelegate> holder, QObject* parent = nullptr);
    ~OPEBSchemeHandler() override;

    void setHolder(std::shared_ptr<MyDocDelegate> holder);
    std::shared_ptr<MyDocDelegate> holder() const { return m_holder; }

    void requestStarted(QWebEngineUrlRequestJob* job) override;

private:
    std::shared_ptr<MyDocDelegate> m_holder;
};

} // namespace wf
