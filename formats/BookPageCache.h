#pragma once
// The page cache of reflowable books: the merged page as the page scripts
// laid it out, kept in the application cache folder so that a book opens at
// once the next time. A fingerprint's page is named in the per-book
// information "BookCacheName" (a file name of the cache folder); its merged
// style sheet is "<fingerprint>.css" beside it.
//
// A name never leads to a half-written page: pages are written whole, off
// the interface thread, and named only afterwards; a page dropped (or
// written again) while it was being written is not named. A page that is
// not whole when read (a crash, a full disk, another program) is dropped
// and made anew. Only files of the cache folder are ever deleted, whatever
// a stored name says.
//
// Threads: everything here is called on the interface thread; the writing
// itself runs on one writer thread, so that two writes of one file land in
// the order they were asked for.
#include <QByteArray>
#include <QString>

#include <functional>
#include <optional>

namespace wf {

class BookPageCache {
public:
    // A cached page larger than this is not read but dropped: the largest
    // page a reader merges has a quarter as many characters.
    static constexpr qint64 kMaxBookCacheBytes = qint64(1) << 30;

    // The cached page of a fingerprint; null when none is named. A name
    // stored whole by an older version ("/Users/…") is rewritten to its
    // file name on first use, and that use still reads it where it was.
    static QString bookCachePathForFingerprint(const QString& fingerprint);
    // Deletes the page and the style cache and forgets the page's name. A
    // write of the fingerprint still on its way is never named afterwards.
    static void dropBookCacheForFingerprint(const QString& fingerprint);
    // Whether a cached page is whole: it ends with "</html>", holds the
    // book body and no parse-error banner of the web engine (an older
    // version cached such pages).
    static bool isUsableBookCache(const QByteArray& data);

    struct CachedPage {
        QString path;
        QByteArray data;
    };
    // The named page of a fingerprint when it is whole; a page that is not
    // (or is too large to be ours) is dropped. nullopt without a usable page.
    static std::optional<CachedPage> readCachedPage(const QString& fingerprint);
    // The bytes of a cached page's file, read into room of their own with
    // a few bytes to spare past the end (see cachedPageForDisplayMode);
    // nullopt when it can't be opened, nothing when it is larger than
    // kMaxBookCacheBytes. Any thread.
    static std::optional<QByteArray> readPageFile(const QString& path);
    // The merged style sheet kept with the page; empty without one.
    static QByteArray readCssCache(const QString& fingerprint);

    // Writes the page (and the style sheet, when given) under the name
    // "<fingerprint>-<bookPath>" and names it once written. done(ok, name)
    // follows on the interface thread, also when the asker went meanwhile:
    // ok is false when nothing was written, or the page was dropped (or
    // written again) before it was named.
    static void writeBookCache(const QString& fingerprint, const QString& bookPath, const QByteArray& page,
                               const QByteArray& css, std::function<void(bool ok)> done);
    // The text size a book was laid out at by nature (a MOBI book's own
    // multiplier, known only when its page is built) goes with its cached
    // page, on the page's root element, so that the page reopens at the
    // size it was cut for. Any thread.
    static QString withTextMultiplier(const QString& page, float multiplier);
    // nullopt when the page carries none (an older cache) or a bad one.
    static std::optional<float> textMultiplierOf(const QByteArray& page);

    // Called on the writing thread before a page is written (tests).
    static void setBookCacheWriteHookForTesting(std::function<void()> hook);
};

} // namespace wf
