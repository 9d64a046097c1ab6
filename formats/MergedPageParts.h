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
// page it was last served and where it is cut (PageParts), not the parts:
// the first part is made for the page's own request, each further part only
// when it is asked for (once), from the page kept. (A page of megabytes
// copied into parts up front would hold back the first screen for all of
// it.)
#include <QByteArray>
#include <QList>
#include <QString>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

namespace wf {

namespace MergedPageParts {

// Pages larger than this are cut.
constexpr qsizetype kSplitAbove = 1024 * 1024;
// The text of the first part, about: a chapter or two, a dozen screens.
// The web engine parses and lays out all of it before the page scripts
// run, and the book's first page waits for that: more is only slower.
constexpr qsizetype kFirstPartBytes = 32 * 1024;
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

// Where a page is cut: the page itself (shared, not copied) and the bounds
// of its parts, each part made from it when asked for.
struct PagePlan {
    QByteArray page;
    // The first part: the page up to headEnd, the marker, the page on to
    // the first cut, the ending.
    qsizetype headEnd = 0;
    QByteArray marker;
    // Every further part: the page up to textStart, its text (from its cut
    // to the next, the last to textEnd), then the ending, the last the
    // page's own end (what follows textEnd).
    qsizetype textStart = 0;
    QList<qsizetype> cuts;
    qsizetype textEnd = 0;
    QByteArray ending;

    int count() const { return int(cuts.size()) + 1; }
    // Part n (0 the first), made anew; empty for no such part (or no cut).
    QByteArray part(int n) const;
};

// Where split and cutLaidOut cut the page, without making the parts.
std::optional<PagePlan> planSplit(const QByteArray& page, qsizetype firstBytes = kFirstPartBytes,
                                  qsizetype partBytes = kPartBytes);
std::optional<PagePlan> planLaidOut(const QByteArray& page, qint64 leadPage, qsizetype firstBytes = kFirstPartBytes,
                                    qsizetype partBytes = kLaidOutPartBytes);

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
    // Cuts the page and keeps it to make its further parts from: the first
    // part to serve in place of the page, or nullopt to serve the page whole.
    std::optional<QByteArray> firstPartOf(const QString& pagePath, const QByteArray& page);
    // The page the reader comes back to in a laid-out page: its first part
    // holds it.
    void setLeadPage(qint64 page);
    // Part n of the page last cut (once; nullopt after, or for another page).
    // The page is let go with its last part.
    std::optional<QByteArray> takePart(const QString& pagePath, int part);

private:
    std::mutex m_mutex;
    QString m_pagePath;
    // Parts are made outside the lock, from a plan no thread changes.
    std::shared_ptr<const MergedPageParts::PagePlan> m_plan;
    std::vector<bool> m_taken;
    int m_left = 0;
    qint64 m_leadPage = 0;
};

} // namespace wf
