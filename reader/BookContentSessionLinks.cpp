// The links of a book's pages that lead outside the book: where they go
// (the web, mail, another book of the library) and who opens them.
#include "reader/BookContentSession.h"

#include "app/CDocumentController.h"
#include "formats/CDestination.h"
#include "formats/XMLBook.h"

#include <QDesktopServices>
#include <QUrlQuery>

using namespace wf;

namespace {

BookContentSession::URLOpener& urlOpener()
{
    static BookContentSession::URLOpener opener;
    return opener;
}

} // namespace

// ---- links -------------------------------------------------------------------------------------------------------------

void BookContentSession::setURLOpener(URLOpener opener)
{
    urlOpener() = std::move(opener);
}

QUrl BookContentSession::externalLinkTarget(const QUrl& url, qint64 bookId)
{
    if (!url.isValid())
        return {};
    const QString scheme = url.scheme().toLower();
    if (scheme == QLatin1String("http") || scheme == QLatin1String("https") || scheme == QLatin1String("mailto"))
        return url;
    if (scheme != wf::Scheme::Wfbook.view())
        return {};
    const QString last = url.path().section(QLatin1Char('/'), -1);
    bool ok = false;
    const qint64 id = last.toLongLong(&ok);
    if (ok && id == 0) {
        // A link into the same book.
        return QUrl(QStringLiteral("wfbook://localhost/%1?%2").arg(bookId).arg(url.query(QUrl::FullyEncoded)));
    }
    return url;
}

void BookContentSession::openLink(const QString& urlText)
{
    openExternalLink(QUrl(urlText, QUrl::StrictMode), m_host ? m_host->bookId() : 0);
}

void BookContentSession::openExternalLink(const QUrl& url, qint64 bookId)
{
    const QUrl target = externalLinkTarget(url, bookId);
    if (!target.isValid())
        return;
    if (urlOpener()) {
        urlOpener()(target);
        return;
    }
    if (target.scheme() == wf::Scheme::Wfbook.view()) {
        // A link clicked in the page arrives at any time: after the open in
        // progress, if there is one.
        if (CDocumentController* controller = CDocumentController::sharedDocumentController())
            controller->performOpenRequest([target] {
                if (CDocumentController* c = CDocumentController::sharedDocumentController())
                    c->openDocumentWithContentsOfURL2(target);
            });
        return;
    }
    QDesktopServices::openUrl(target);
}
