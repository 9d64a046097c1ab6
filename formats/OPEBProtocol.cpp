/*
 * Answers the web engine's requests for files inside a book and blocks other requests a page
 * makes, apart from data URLs and about:blank. A request arrives at the handler, which takes a
 * snapshot of the holder (document, encoding, page parts) and passes it to a small thread pool.
 * There the URL becomes an inner path, the bytes are read and a type is chosen, and the finished
 * response is queued back to the interface thread, which replies if the job still exists. The
 * holder's mutex guards the state that may change meanwhile; a read under way works from its
 * snapshot, so removing the document does not disturb it.
 */
#include "formats/OPEBProtocol.h"

#include "formats/MergedBookPage.h"
#include "formats/MergedPageParts.h"
#include "formats/OpenEBookDoc.h"
#include "formats/WellFormedXHTML.h"
#include "platform/StoredNames.h"

#include <QBuffer>
#include <QCoreApplication>
#include <QMimeDatabase>
#include <QPointer>
#include <QThread>
#include <QThreadPool>
#include <QWebEngineProfile>
#include <QLoggingCategory>
#include <QWebEngineUrlRequestInfo>
#include <QWebEngineUrlRequestJob>
#include <atomic>

namespace wf {

namespace {

// Reads of inner files run here, off the interface thread. A few threads:
// a reader serialises its own reads, but several books may be open.
QThreadPool* readPool()
{
    // Made once, on first use, and not deleted: a QThreadPool's destructor waits for its running
    // tasks, so a slow read would otherwise hold up the end of the process.
    static QThreadPool* pool = [] {
        auto* p = new QThreadPool;
        p->setMaxThreadCount(4);
        p->setExpiryTimeout(30000);
        return p;
    }();
    return pool;
}

// Where replies are posted: an object of the interface thread that lives as
// long as the process, so a read that ends late never posts to a dead object.
QObject* replyContext()
{
    static QObject* context = [] {
        auto* o = new QObject;
        // The first call may come from another thread. An object can only be pushed away by the
        // thread it lives in, so the move happens here, right after it is made.
        if (QCoreApplication::instance())
            o->moveToThread(QCoreApplication::instance()->thread());
        return o;
    }();
    return context;
}

// Whether a decoded path could name something outside the book.
bool leavesTheBook(const QString& path)
{
    if (path.contains(QChar(0)))
        return true;
    // Leading slashes of either kind are skipped before the scheme test, so that a scheme written
    // after them, as in "//name:rest", is still looked at from its first letter.
    qsizetype start = 0;
    while (start < path.size() && (path.at(start) == u'/' || path.at(start) == u'\\'))
        ++start;
    if (MergedBookPage::startsWithScheme(QStringView(path).mid(start)))
        return true;
    // Cuts the path at both kinds of slash and compares whole segments: "/a/../b" and "a\..\b" are
    // refused, while a name such as "a..b" passes. With no slash left, end stops at the size and
    // from goes one past it, which ends the loop.
    qsizetype from = 0;
    while (from <= path.size()) {
        qsizetype end = from;
        while (end < path.size() && path.at(end) != u'/' && path.at(end) != u'\\')
            ++end;
        const QStringView segment = QStringView(path).mid(from, end - from);
        if (segment == u"..")
            return true;
        from = end + 1;
    }
    return false;
}

// Types that get a charset parameter in contentType. The "+xml" test takes in image/svg+xml as
// well as XHTML; a picture type such as image/png gets none.
bool isTextual(const QString& mime)
{
    return mime.startsWith(QLatin1String("text/")) || mime.endsWith(QLatin1String("+xml"))
        || mime == QLatin1String("application/xml") || mime == QLatin1String("application/javascript")
        || mime == QLatin1String("application/json");
}

// A type for a file the table says nothing about, from its name (without a
// parameter string) and its first bytes; "" when nothing better than
// "some bytes" is known.
QString sniffedType(const QString& innerPath, const QByteArray& data)
{
    const QMimeDatabase db;
    QString name = innerPath;
    const qsizetype semicolon = name.indexOf(u';');
    if (semicolon >= 0)
        name.truncate(semicolon);
    const QMimeType type = db.mimeTypeForFileNameAndData(name, data);
    // The default type is the database's answer for unknown bytes, so it counts as no answer and
    // the type is left out of the reply.
    if (!type.isValid() || type.isDefault())
        return QString();
    return type.name();
}

} // namespace

// ---- the holder --------------------------------------------------------------------------

MyDocDelegate::MyDocDelegate(std::weak_ptr<OpenEBookDoc> weak, std::shared_ptr<OpenEBookDoc> strong,
                             QString encodingName)
    : m_doc(std::move(weak)), m_retainedDoc(std::move(strong)), m_encodingName(std::move(encodingName)),
      m_retained(m_retainedDoc != nullptr)
{
}

std::shared_ptr<MyDocDelegate> MyDocDelegate::holderForDoc(std::weak_ptr<OpenEBookDoc> doc, QString encodingName)
{
    return std::shared_ptr<MyDocDelegate>(new MyDocDelegate(std::move(doc), nullptr, std::move(encodingName)));
}

std::shared_ptr<MyDocDelegate> MyDocDelegate::retainingHolder(std::shared_ptr<OpenEBookDoc> doc,
                                                              QString encodingName)
{
    // The weak reference is made in a statement of its own: the order in which arguments are
    // evaluated is not fixed, and doc is moved from in the call below.
    std::weak_ptr<OpenEBookDoc> weak = doc;
    return std::shared_ptr<MyDocDelegate>(new MyDocDelegate(std::move(weak), std::move(doc), std::move(encodingName)));
}

// A retained document is returned as it is; otherwise the weak reference is tried, which gives
// null once the document's last owner has gone. The caller's own reference then keeps it alive for
// as long as it is used.
std::shared_ptr<OpenEBookDoc> MyDocDelegate::doc() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_retainedDoc ? m_retainedDoc : m_doc.lock();
}

QString MyDocDelegate::encodingName() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_encodingName;
}

void MyDocDelegate::setEncodingName(const QString& name)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_encodingName = name;
}

// From here on doc() gives null, so new requests fail. A read that already holds a snapshot has
// its own reference and finishes normally.
void MyDocDelegate::removeDoc()
{
    // Locals are destroyed in reverse order, so declaring this before the lock makes the mutex
    // free by the time the document may be destroyed. Swapped, the document's destructor would run
    // with the mutex held.
    std::shared_ptr<OpenEBookDoc> released;  // let go outside the lock
    std::lock_guard<std::mutex> lock(m_mutex);
    released = std::move(m_retainedDoc);
    m_doc.reset();
}

// Switching on twice keeps the parts already there, with the page cut last and its lead page.
// Switching off drops the holder's reference only; a snapshot taken before still has its own.
void MyDocDelegate::setServesPageInParts(bool on)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    if (!on)
        m_pageParts.reset();
    else if (!m_pageParts)
        m_pageParts = std::make_shared<PageParts>();
}

void MyDocDelegate::setLeadPage(qint64 page)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    // Without parts switched on the number is dropped, not remembered, so serving in parts must be
    // set first. A new PageParts starts at page 0.
    if (m_pageParts)
        m_pageParts->setLeadPage(page);
}

bool MyDocDelegate::servesPageInParts() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_pageParts != nullptr;
}

MyDocDelegate::Snapshot MyDocDelegate::snapshot() const
{
    Snapshot s;
    // doc() and encodingName() each take the mutex themselves. It is not recursive, so they must
    // be called before the block below locks it, not inside.
    s.doc = doc();
    s.encodingName = encodingName();
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        s.pageParts = m_pageParts;
    }
    if (s.doc)
        s.xhtmlCheck = s.doc->xhtmlCheckSetting();
    return s;
}

// ---- responses ------------------------------------------------------------------------------

QByteArray OPEBResponse::contentType() const
{
    if (servedMimeType.isEmpty())
        return QByteArray();
    QByteArray type = servedMimeType.toLatin1();
    if (!encodingName.isEmpty() && isTextual(servedMimeType))
        type += "; charset=" + encodingName.toLatin1();
    return type;
}

// ---- the protocol -------------------------------------------------------------------------

const QStringList& OPEBProtocol::schemes()
{
    static const QStringList list{Scheme::Opeb, Scheme::Itss};
    return list;
}

bool OPEBProtocol::canInitWithRequest(const QUrl& url)
{
    return schemes().contains(url.scheme(), Qt::CaseInsensitive);
}

std::optional<QString> OPEBProtocol::innerPathForURL(const QUrl& url)
{
    // The query and fragment are not part of this path. An example for the second decoding:
    // "/%252e%252e/x" comes out here as "/%2e%2e/x", which looks harmless, and only the next round
    // turns it into "/../x". The form returned is the one decoded once.
    QString path = url.path(QUrl::FullyDecoded);
    if (!path.startsWith(u'/'))
        path.prepend(u'/');
    // Decoded once by the web engine and once more by a reader that retries
    // with the unescaped name: neither form may leave the book.
    const QString twice = QUrl::fromPercentEncoding(path.toUtf8());
    if (leavesTheBook(path) || leavesTheBook(twice))
        return std::nullopt;
    return path;
}

QString OPEBProtocol::mimeTypeForPath(const QString& innerPath, std::optional<bool> xhtmlCheck)
{
    const qsizetype slash = innerPath.lastIndexOf(u'/');
    const qsizetype dot = innerPath.lastIndexOf(u'.');
    // A dot before the last slash belongs to a directory: in "/a.b/c" the dot is at 2 and the
    // slash at 4, so the file has no extension. An empty result makes serve look at the bytes
    // instead.
    if (dot < 0 || dot < slash)
        return QString();
    const QString ext = innerPath.mid(dot + 1).toLower();
    if (ext == QLatin1String("html") || ext == QLatin1String("htm"))
        return QStringLiteral("text/html");
    // An unset check counts as off, so XHTML goes to the strict XML parser only when the setting
    // is explicitly true.
    if (ext == QLatin1String("xhtml"))
        return xhtmlCheck.value_or(false) ? QStringLiteral("application/xhtml+xml") : QStringLiteral("text/html");
    if (ext == QLatin1String("css"))
        return QStringLiteral("text/css");
    if (ext == QLatin1String("svg"))
        return QStringLiteral("image/svg+xml");
    return QString();
}

OPEBResponse OPEBProtocol::serve(const QUrl& url, const MyDocDelegate::Snapshot& source)
{
    OPEBResponse response;
    response.encodingName = source.encodingName;
    if (!source.doc)
        return response;
    const std::optional<QString> path = innerPathForURL(url);
    // Set before the path is tested, so a refused path and a missing file give the same answer.
    // With no document the response above keeps its initial status instead.
    response.status = OPEBResponse::Status::NotFound;
    if (!path)
        return response;
    response.innerPath = *path;
    std::optional<QByteArray> data;
    bool part = false;
    // A part name is tried against the kept page first. When that gives nothing (no such part,
    // already taken, another page), the name is looked up in the book like any other.
    if (source.pageParts) {
        if (const auto named = MergedPageParts::pageOfPartPath(*path)) {
            data = source.pageParts->takePart(named->first, named->second);
            part = data.has_value();
        }
    }
    if (!data) {
        // Held for the read alone; cutting, checking and sniffing below work on the response's own
        // data, so other reads of this book need not wait for them.
        std::lock_guard<std::recursive_mutex> lock(source.doc->readLock());
        data = source.doc->getDataFromInternalFile(*path);
    }
    if (!data)
        return response;
    response.status = OPEBResponse::Status::Ok;
    response.data = std::move(*data);
    response.mimeType = mimeTypeForPath(*path, source.xhtmlCheck);
    // A large merged page: its first files now, the rest as the page
    // scripts ask for it.
    if (source.pageParts && !part && response.data.size() > MergedPageParts::kSplitAbove
        && (response.mimeType == QLatin1String("text/html")
            || response.mimeType == QLatin1String("application/xhtml+xml"))) {
        if (std::optional<QByteArray> first = source.pageParts->firstPartOf(*path, response.data))
            response.data = std::move(*first);
    }
    // The web engine shows a malformed XHTML file only up to its first
    // error: one that is not well-formed goes out as HTML, whole.
    if (response.mimeType == QLatin1String("application/xhtml+xml") && !WellFormedXHTML::isWellFormed(response.data))
        response.mimeType = QStringLiteral("text/html");
    // The two types are kept apart: mimeType stays empty when the name decides nothing, while
    // servedMimeType then holds the sniffed type, or stays empty too.
    response.servedMimeType = response.mimeType.isEmpty() ? sniffedType(*path, response.data) : response.mimeType;
    return response;
}

OPEBResponse OPEBProtocol::serve(const QUrl& url, const MyDocDelegate* holder)
{
    if (!holder)
        return OPEBResponse{};
    return serve(url, holder->snapshot());
}

QWebEngineProfile* OPEBProtocol::newProfile(std::shared_ptr<MyDocDelegate> holder, QObject* parent)
{
    auto* profile = new QWebEngineProfile(parent);  // no storage name: off the record
    profile->setHttpCacheType(QWebEngineProfile::NoCache);
    profile->setPersistentCookiesPolicy(QWebEngineProfile::NoPersistentCookies);
    // The profile does not own its scheme handlers or its interceptor, so both are made its
    // children and go when it goes. One handler serves both schemes, from the same holder.
    auto* handler = new OPEBSchemeHandler(std::move(holder), profile);
    for (const QString& scheme : schemes())
        profile->installUrlSchemeHandler(scheme.toLatin1(), handler);
    profile->setUrlRequestInterceptor(new BookRequestInterceptor(profile));
    return profile;
}

// ---- what a book page may ask for ------------------------------------------------------------

Q_LOGGING_CATEGORY(lcBookRequests, "wf.book.requests")

bool BookRequestInterceptor::allowsRequest(const QUrl& url)
{
    // The list names what may load: the book's own schemes, data URLs and about:blank. Whatever
    // else a page asks for, http, https and file included, is refused.
    if (OPEBProtocol::canInitWithRequest(url))
        return true;
    const QString scheme = url.scheme().toLower();
    if (scheme == QLatin1String("data"))
        return true;
    return scheme == QLatin1String("about") && url.path() == QLatin1String("blank");
}

void BookRequestInterceptor::interceptRequest(QWebEngineUrlRequestInfo& info)
{
    const QUrl url = info.requestUrl();
    if (allowsRequest(url))
        return;
    info.block(true);
    ++m_refusedCount;
    // The oldest address makes room for the new one, so the list stays short however many requests
    // a page makes, while the counter goes on counting all refusals.
    if (m_refused.size() >= kKeptRefusals)
        m_refused.removeFirst();
    m_refused.append(url);
    // The address only: its query could carry what a script gathered.
    qCInfo(lcBookRequests).noquote() << "refused a book page's request for"
                                     << url.toString(QUrl::RemoveQuery | QUrl::RemoveFragment | QUrl::RemoveUserInfo)
                                     << "type" << int(info.resourceType());
}

// ---- the web engine's handler ----------------------------------------------------------------

OPEBSchemeHandler::OPEBSchemeHandler(std::shared_ptr<MyDocDelegate> holder, QObject* parent)
    : QWebEngineUrlSchemeHandler(parent), m_holder(std::move(holder))
{
    replyContext();  // made on the interface thread
}

OPEBSchemeHandler::~OPEBSchemeHandler() = default;

void OPEBSchemeHandler::setHolder(std::shared_ptr<MyDocDelegate> holder)
{
    // Affects requests started from now on; those under way go on with the snapshot they took from
    // the earlier holder.
    m_holder = std::move(holder);
}

void OPEBSchemeHandler::requestStarted(QWebEngineUrlRequestJob* job)
{
    MyDocDelegate::Snapshot source;
    if (m_holder)
        source = m_holder->snapshot();
    if (!source.doc) {
        job->fail(QWebEngineUrlRequestJob::RequestFailed);
        return;
    }
    // Read now, on the job's own thread, because the pool thread must not touch the job.
    const QUrl url = job->requestUrl();
    // A job the web engine drops meanwhile (the page went away) needs no read.
    auto gone = std::make_shared<std::atomic<bool>>(false);
    // The flag is shared by this connection and the pool task, so it outlives the job. The pool
    // thread reads it in place of the QPointer, which is not safe to test while another thread
    // destroys the object.
    QObject::connect(job, &QObject::destroyed, replyContext(), [gone] { gone->store(true); });
    QPointer<QWebEngineUrlRequestJob> target(job);
    // The lambda is mutable so that the document's reference can be moved out of the snapshot
    // further down; a copy would leave one to be released on the pool thread.
    readPool()->start([url, source = std::move(source), target, gone]() mutable {
        if (gone->load())
            return;
        auto response = std::make_shared<OPEBResponse>(OPEBProtocol::serve(url, source));
        // The reader is let go on the interface thread, where it lives.
        QMetaObject::invokeMethod(
            replyContext(),
            [target, response, doc = std::move(source.doc)]() mutable {
                // Comes before the test of the job, so that the reader is let go at once in either
                // case.
                doc.reset();
                // The job may have gone during the read. It is destroyed on this same thread, so
                // once the test passes it stays valid to the end of this function.
                if (!target)
                    return;
                if (!response->ok()) {
                    target->fail(response->status == OPEBResponse::Status::NotFound
                                     ? QWebEngineUrlRequestJob::UrlNotFound
                                     : QWebEngineUrlRequestJob::RequestFailed);
                    return;
                }
                // The web engine reads from the device after reply() has returned, so the buffer
                // must outlive this function; as a child of the job it goes with it.
                auto* buffer = new QBuffer(target);
                buffer->setData(response->data);
                buffer->open(QIODevice::ReadOnly);
                target->reply(response->contentType(), buffer);
            },
            Qt::QueuedConnection);
    });
}

} // namespace wf
