#pragma once
// The reader of CHM help files that a book document holds. A CHM book is
// shown in one of two layouts:
// - merged: every topic file its contents name, in contents order, becomes
//   one section of the page "chmbook.html", like an EPUB;
// - org mode (the traditional layout, display mode 4): each topic file is a
//   page shown as it stands, its own links served by the content scheme.
// Books with fewer than 16 topic files, files of 102,400,001 bytes or more
// and books whose "CHMMode" is "org" take org mode.
//
// Threads. Created, opened and given its outline on the interface thread.
// The merge of a large book runs on a worker of its own, over a CHMLib
// handle of its own, and reports to the interface thread through a queued
// call guarded by a weak pointer; the page is served once it is complete
// (a request that comes earlier waits for it). Inner files are read by the
// content scheme's threads under readLock(); the page table of org mode is
// read by the index thread under its own lock.
//
// Untrusted: everything in the file. Paths from the book go through
// chmBookTopicPath before they are read or handed out as pages, so no page
// of the book leads outside it.
#include <QHash>
#include <QStringList>
#include <QUrl>
#include <functional>
#include <memory>
#include <mutex>

#include "formats/XMLBook.h"
#include "formats/chm/CHMFileInfo.h"
#include "platform/Error.h"

namespace wf {

struct BookFormat;
struct CHMMergeJob;
// The CHM format of the list of book formats.
const BookFormat& chmBookFormat();

class CHMDocument : public XMLBook {
public:
    // Files this large are shown only in the traditional layout.
    static constexpr qint64 kTraditionalOnlySize = 102400001;
    // Fewer topic files than this are shown topic by topic.
    static constexpr qsizetype kMinMergedFiles = 16;
    // Books of this many topic files or fewer take no annotations.
    static constexpr qsizetype kMaxFilesWithoutAnnotations = 4;

    explicit CHMDocument(IBookDocumentServices* doc);
    ~CHMDocument() override;

    // What the opening road registers for "CHM": the reader of the book at
    // url, already limited to the traditional layout when the file is that
    // large and put into org mode when the book's "CHMMode" is "org".
    // nullptr with an error (NSCocoaErrorDomain, 22, "Can't read from book
    // content.") when the file is no CHM we can read or has nothing to show.
    static std::shared_ptr<CHMDocument> openBook(IBookDocumentServices* doc, const QUrl& url, Error* error);

    bool readFromFile(const QString& path) override;
    void loadMetadata();
    // Nothing is built here: the page is merged when the outline arrives.
    bool readFileContent(const QString& path) override { return bool(m_info); }
    // Keeps the contents and decides the layout: merges the page (off the
    // interface thread) or makes the page table of org mode.
    void setOutlineRoot(std::shared_ptr<DocOutline> root) override;
    void close() override;

    bool exist(const QString& path) const override;
    std::optional<QByteArray> getDataFromInternalFile(const QString& path) override;
    QString currentEncodingName() const override { return m_info ? m_info->encodingName : QString(); }
    QString usedEncodingName() const override;

    std::shared_ptr<ZOduTOCGenerator> getTOCGenerator() override;
    std::shared_ptr<ZOduTOCGenerator> getIndexGenerator() override;
    std::shared_ptr<DocOutline> indexRoot() const { return _indexRoot.lock(); }
    void setIndexRoot(std::shared_ptr<DocOutline> root) override { _indexRoot = root; }

    // ---- org mode ----
    qint64 getTocFilePagesCount() const;
    // The page of a topic file ("#fragment" and a leading "/" ignored, the
    // case too); -1 when it is no page.
    qint64 getPageIndexByFilePath(const QString& path) override;
    // The topic file of a page; null for an index outside the table.
    QString getFilePathByPageIndex(qint64 index) const override;
    bool onlyTraditional() const { return _onlyTraditionalMode; }
    // True also puts the book into org mode.
    void setOnlyTraditional(bool only);

    bool supportAnnotations() const override { return !_noAnnotate; }
    // Searched by its merged pages or its topic pages; a book with neither
    // (contents without entries) has nothing to search.
    bool supportsSearch() const override;
    bool notSupportAnnotations() const { return _noAnnotate; }
    QString getBookPath() const override;
    QString getHomePagePath() const override;
    float textMultiplier() const override { return 1.4f; }
    QString docType() const override;
    // The CHMLib handle (a chmFile*), borrowed; reads through it need the
    // file's lock.
    QVariant documentHandle() const override;
    std::optional<QByteArray> getSearchTextDataFromPath(const QString& path) override;

    CHMFileInfo* chmFileInfo() const { return m_info.get(); }

    // ---- the merge ----
    // The page is being merged off the interface thread.
    bool isMergingPage() const;
    // Called on the interface thread while the page is merged: progress
    // with the files done and their number, then finished once, with
    // whether the page has any topic in it. Set before the outline.
    using MergeProgress = std::function<void(qint64 done, qint64 total)>;
    using MergeFinished = std::function<void(bool ok)>;
    void setMergeObserver(MergeProgress progress, MergeFinished finished);

    // The merged page of the topic files (in order) read from source;
    // progress (any thread) gets the files done and their number after
    // each and stops the merge by answering false (the result is then
    // null). merged, when given, receives the number of topics in the page.
    // coverPath, when given, is the picture the cover block shows (the
    // page scripts put it in place of the loading mark).
    static QString _mergeFilesByOutline(const CHMObjectSource& source, const QStringList& files,
                                        const QString& title, const QString& encoding,
                                        const std::function<bool(qint64 done, qint64 total)>& progress = {},
                                        qint64* merged = nullptr, const QString& coverPath = QString());
    // Rewrites one topic file's markup for its section: body content only,
    // links between topics made anchors of the page, ids and names
    // prefixed with the file key, images against the directory, line
    // breaks wrapped. Answers 0.
    static int _fix_html_markup(QString& markup, const QString& fileKey, const QString& directory,
                                const QString& directoryKey);

private:
    void _mergeFilesByOutline();
    void _parsePagesByOutline();
    void mergeFinished(bool ok);

    std::shared_ptr<CHMFileInfo> m_info;
    std::weak_ptr<DocOutline> _indexRoot;
    mutable std::mutex m_pagesMutex;  // guards the page table
    QStringList tocFilePages;
    QHash<QString, qint64> tocFilesDict;  // lower-cased topic path -> page
    bool _noAnnotate = false;
    bool _onlyTraditionalMode = false;
    std::shared_ptr<CHMMergeJob> m_mergeJob;  // under readLock()
    MergeProgress m_mergeProgress;
    MergeFinished m_mergeFinished;
};

} // namespace wf
