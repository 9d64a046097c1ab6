#pragma once
// A large merged page served in parts, so that the reading view shows the
// first pages of a long book without waiting for the web engine to parse
// all of it (a page of tens of megabytes takes it seconds; the first screen
// needs a few kilobytes).
//
// The first part is the page itself with only its first files: the head,
// the cover block, the files up to a file boundary past kFirstPartBytes of
// text, and the page's own end. A marker in its head (the meta named
// kMetaName) gives the number of parts. Each further part is a document of
// its own: the page up to its text ("<div id="bookbody_org">"), the next
// files, and the page's end again, so that it is parsed as the whole page
// would be (the same document type, name spaces and character references).
// The page scripts (the paginator) fetch them one after another as
// "_wf_part-<n>-<page name>" beside the page and add their text in order;
// the pages and the page count are made only once every part is in.
//
// Only a page as the readers build it is cut: one whose files stand one
// after another in "bookbody_org", each closed by the merger's separator.
// A cut falls only where the merger ends a file and begins the next, never
// inside the text of a file.
//
// A page from the page cache is laid out already: its pages "wf_bp_<n>"
// stand one after another in "wf_bookbody". It is cut between two pages
// (cutLaidOut): the first part holds every page up to a few past the one
// the reader comes back to, and a second marker (kLastPageMetaName) gives
// the number of the book's last page, so that the page count is known
// before the rest is in. Each further part is the page up to
// "<div id="wf_bookbody">", the next pages, and the ends of the elements
// left open. The book scripts take the pages of each part in order.
//
// Parts are made on the content scheme's threads. A serving view keeps the
// parts of the page it was last served (PageParts); each part is handed out
// once and let go.
#include <QByteArray>
#include <QList>
#include <QString>
#include <mutex>
#include <optional>

namespace wf {

namespace MergedPageParts {

// Pages larger than this are cut.
constexpr qsizetype kSplitAbove = 1024 * 1024;
// The text of the first part, about: a few chapters, many screens.
constexpr qsizetype kFirstPartBytes = 192 * 1024;
// The text of every other part, about: the web engine parses each part in
// a task of its own, between the slices of the pagination, so that a page
// turn meanwhile waits for one small part at most.
constexpr qsizetype kPartBytes = 128 * 1024;
// <meta name="wf-page-parts" content="N" />
inline const QByteArray kMetaName = QByteArrayLiteral("wf-page-parts");
// <meta name="wf-last-page" content="N" />: the number of the last page of
// a laid-out page in parts.
inline const QByteArray kLastPageMetaName = QByteArrayLiteral("wf-last-page");
// A laid-out page: pages past the one the reader comes back to that come
// with the first part, and the pages' text of every further part, about.
// (Laid-out pages are parsed faster than the raw text the paginator
// measures; fewer, larger parts cost fewer round trips.)
constexpr qsizetype kLaidOutPagesAhead = 4;
constexpr qsizetype kLaidOutPartBytes = 384 * 1024;
inline const QString kPartPrefix = QStringLiteral("_wf_part-");

// The page in parts (at least two), or nullopt when it is no merged page to
// cut (no file boundary past the first part's size, no head to mark, a page
// with laid-out pages).
std::optional<QList<QByteArray>> split(const QByteArray& page, qsizetype firstBytes = kFirstPartBytes,
                                       qsizetype partBytes = kPartBytes);
// A laid-out page in parts (at least two), the first holding page leadPage
// and the pages up to kLaidOutPagesAhead past it (and at least firstBytes
// of pages); nullopt for a page that is not laid out as the book scripts
// keep it, or when the first part would hold most of it anyway.
std::optional<QList<QByteArray>> cutLaidOut(const QByteArray& page, qint64 leadPage,
                                            qsizetype firstBytes = kFirstPartBytes,
                                            qsizetype partBytes = kLaidOutPartBytes);

// "/dir/_wf_part-3-page.xhtml" for the page "/dir/page.xhtml" (inner paths,
// as the content scheme names them).
QString partPath(const QString& pagePath, int part);
// The page path and the part number of a part path; nullopt for any other path.
std::optional<std::pair<QString, int>> pageOfPartPath(const QString& path);

} // namespace MergedPageParts

// The parts of the page a view was last served. Thread-safe.
class PageParts {
public:
    // Cuts the page and keeps its further parts: the first part to serve
    // in place of the page, or nullopt to serve the page whole.
    std::optional<QByteArray> firstPartOf(const QString& pagePath, const QByteArray& page);
    // The page the reader comes back to in a laid-out page: its first part
    // holds it.
    void setLeadPage(qint64 page);
    // Part n of the page last cut (once; nullopt after, or for another page).
    std::optional<QByteArray> takePart(const QString& pagePath, int part);

private:
    std::mutex m_mutex;
    QString m_pagePath;
    QList<QByteArray> m_parts;
    qint64 m_leadPage = 0;
};

} // namespace wf
