#pragma once
// The reader of a PDF book. It opens the file with poppler (asking for the
// password of an encrypted file), keeps one CPDFPage per page, the page
// labels and the table that finds a page by its label, the contents outline,
// the pages' text and links (made when first asked for, a bounded number
// kept), finds text, renders thumbnails and gives the file's identifiers.
// It links the book's full-text search to the search worker of the search
// subsystem, which indexes the pages' text on threads of its own.
//
// Ownership: the book document holds the reader (shared); the reader owns
// its pages and its poppler document. Threads: everything here runs on the
// interface thread. The render thread and the index thread open the file
// again with their own poppler documents (poppler documents are not shared
// between threads), with the password kept here.
//
// Untrusted: the file. poppler parses it; what we read from it (labels,
// outline titles, link targets) is only shown or checked, never run.
#include <QByteArray>
#include <QHash>
#include <QImage>
#include <QObject>
#include <QString>
#include <QUrl>
#include <functional>
#include <list>
#include <memory>
#include <optional>
#include <vector>

#include "annotations/IAnnotationPage.h"
#include "annotations/NotesStore.h"
#include "formats/IRealDocument.h"
#include "pdf/CPDFPage.h"
#include "pdf/CPDFSelection.h"
#include "platform/Error.h"

namespace Poppler {
class Document;
}
class CPDFView;

namespace wf {

class WorkerDataSource;
struct EarlyPDFNotes;  // CPDFDocumentNotes.cpp
struct PDFBookOpening;

class CPDFDocument : public QObject,
                     public IRealDocument,
                     public IAnnotationDocument,
                     public std::enable_shared_from_this<CPDFDocument> {
    Q_OBJECT
public:
    // Search options of findString: bit flags, combined with |.
    enum FindOption { CaseInsensitiveSearch = 1, BackwardsSearch = 4 };
    // How many pages keep their text and links at a time.
    static constexpr int kTextPageCacheSize = 48;

    // Opens a book for its book document; an encrypted file asks for its
    // password (the platform's password dialog) until it is right or the
    // user gives up. Null with the reason "Can't read from book content."
    // (NSCocoaErrorDomain 22) for a file that is damaged, no PDF, or whose
    // password was not given.
    static std::shared_ptr<CPDFDocument> openBook(IBookDocumentServices* doc, const QUrl& url, Error* error);
    // The file with a known password (empty for none); null when it can't
    // be read or the password is wrong (*needsPassword then says so).
    static std::shared_ptr<CPDFDocument> openFile(const QString& path, const QByteArray& password = {},
                                                  bool* needsPassword = nullptr);
    ~CPDFDocument() override;

    // The search worker of the search subsystem, registered at start-up: it
    // gets the data source (page texts of this file, the index name) and
    // the book document, which hears of indexing and hits.
    using SearchWorkerFactory = std::function<std::shared_ptr<ISearchWorker>(
        std::shared_ptr<ISearchWorkerDataSource> source, IBookDocumentServices* doc)>;
    static void setSearchWorkerFactory(SearchWorkerFactory factory);
    // Registers the search subsystem's worker for every PDF book (the
    // worker owns the data source; the book document hears the hits; pages
    // are named by the library id) and this layer's page texts for the
    // indexing of PDF files. The program calls it once at start-up.
    static void registerSearchWorkers();

    // ---- pages ----
    quint64 pageCount() const override { return m_pages.size(); }
    void setPageCount(quint64) override {}
    // Null outside the document.
    CPDFPage* page(qint64 index) const;
    QString filePath() const { return m_path; }
    QByteArray password() const { return m_password; }
    QByteArray documentPassword() const override { return m_password; }
    Poppler::Document* popplerDocument() const { return m_poppler.get(); }

    // ---- labels ----
    QString pageLabelAtIndex(qint64 index) const;
    // The page a label names: a label of the front matter ("ii", any case),
    // else the label's number counted from the page labelled "1" (from the
    // first page when none is). 0 when nothing fits.
    qint64 indexForPageLabel(const QString& label) const override;
    // The page a reader's typed label or page number leads to: as
    // indexForPageLabel, but a number past the last page leads to the last
    // page rather than back to the first.
    qint64 indexForTypedPage(const QString& label) const;
    qint64 findPageLabel(const QString& label) const override;
    CPDFPage* pageWithLabel(const QString& label) const { return page(indexForPageLabel(label)); }

    // ---- text, links, find ----
    const PDFTextPage& textPage(qint64 index) const;
    QList<PDFLink> links(qint64 index) const;
    // The next match after from (before it, with BackwardsSearch; from the
    // start or the end of the book without from), within the pages
    // [firstPage, lastPage] (-1: the book's ends); null when none.
    std::shared_ptr<CPDFSelection> findSelection(const QString& string, const CPDFSelection* from, int options,
                                              qint64 firstPage = -1, qint64 lastPage = -1) const;
    // Every match on one page, in reading order.
    QList<std::shared_ptr<CPDFSelection>> findAllOnPage(const QString& string, qint64 page) const;
    std::shared_ptr<CPDFSelection> selectionForRange(qint64 page, PDFTextRange range) const;

    // ---- thumbnails and identifiers ----
    // The page (or, without one, the page at the index) as a thumbnail whose
    // longer side is size.
    QImage thumbImageAtPage(const CPDFPage* page, qint64 index, double size) const;
    // The trailer identifiers as lower-case hexadecimal text; from the file
    // data's trailer when poppler gives none; nullopt when there are none.
    std::optional<QStringList> fileIDStrings(const QByteArray& fileData) const;
    // The two identifiers of the trailer's /ID, as written between "<" and
    // ">" (ISO Latin-1); nullopt when the data has no such trailer.
    static std::optional<QStringList> scanTrailerFileID(const QByteArray& fileData);

    // ---- annotations (the notes; CPDFDocumentNotes.cpp) ----
    // Every annotation of the program on the book's pages, page by page.
    QList<std::shared_ptr<CPDFAnnotation>> notes() const;
    // Writes the book's notes file through the notes store: every
    // annotation's dictionary, and those of the file that no kind could
    // read (kept as they were). With nothing to write the file is removed.
    // False when a file was to be written and could not be (*error, when
    // given, says why).
    bool saveNotesToFile(const QString& path, QString* error = nullptr);
    // The same on the notes store's writer thread: the dictionaries are
    // taken now, their archive is made and written there; done(ok) follows
    // on the interface thread while context lives.
    void saveNotesToFileLater(const QString& path, QObject* context,
                              std::function<void(bool ok, const QString& error)> done);
    // Reads the notes file and puts its annotations on their pages through
    // the view (straight onto the pages without one), with no undo steps.
    // Answers whether the file is of an older version and should be
    // written again. *read (may be null) tells what was found: an
    // unreadable file has been set aside by then.
    bool readNotesFromFile(const QString& path, CPDFView* view, NotesFileContents* read = nullptr);
    // Answers whether at least one annotation was added.
    bool addAnnotationsFromDictionaries(const QVariantList& notes, CPDFView* view);
    // The notes as an FDF file for the PDF of that file name and those
    // identifiers (written only when there are two; annotations/FDFWriting.h).
    QByteArray notesFDFDataForFile(const QString& fileName, const std::optional<QStringList>& fileIDStrings) const;
    // The same for this book's own file: its name and its identifiers.
    QByteArray notesFDFData() const;
    // This book's identifiers, from poppler, else from the trailer at the
    // file's end.
    std::optional<QStringList> ownFileIDStrings() const;
    // Writes notesFDFData to the file in one piece (a file that was there
    // stays whole when the write fails); false with *error saying why.
    bool saveNotesToFDF(const QString& path, Error* error = nullptr) const;
    // Dictionaries of the notes file that made no annotation.
    QVariantList unreadNotes() const { return m_unreadNotes; }
    // The same reading, with the file read and its annotations made on a
    // worker thread, so that a book with many notes opens at once; they
    // are put on their pages (no undo, no notices) on the interface thread,
    // then done(older, what was found) is called there. Saving first
    // finishes a reading still under way, so a notes file is never
    // written without the notes it held.
    void readNotesFromFileLater(const QString& path, CPDFView* view,
                                std::function<void(bool older, const NotesFileContents& read)> done);
    // The notes of the pages on screen when the reading began (and one
    // page on either side) are put on their pages before the rest are read.
    bool isReadingNotes() const { return m_pendingNotes != nullptr; }
    // Whether the page has the notes of the file on it (every page once
    // no reading is under way).
    bool areNotesReadOnPage(qint64 index) const;
    // Waits for a reading under way and puts its annotations on their pages now.
    void finishReadingNotes();

    // ---- IAnnotationDocument ----
    qint64 annotationPageCount() const override { return qint64(m_pages.size()); }
    IAnnotationPage* annotationPage(qint64 index) const override;
    // The owning document is set and no PDF is being written.
    bool inViewingMode() const { return m_doc != nullptr; }

    // ---- IRealDocument ----
    std::shared_ptr<DocOutline> outlineRoot() const override { return m_outlineRoot; }
    void setOutlineRoot(std::shared_ptr<DocOutline> root) override { m_outlineRoot = std::move(root); }
    // An outline beyond the bounds of its reading (PdfOutlineWalk) is
    // listed as far as it was read, and the reader told so.
    ReadingNotice readingNotice() const override;
    // The sidebar's annotation list of the reader's pages.
    std::shared_ptr<ZOduTOCGenerator> getAnnotationGenerator() override;
    void setDelegate(QObject* delegate) override { m_delegate = delegate; }
    QObject* delegate() const override { return m_delegate; }
    void close() override;
    DocOutline* outlineItemForSelection(const ZOduSelection* selection) const override;
    bool beginFindString(const QString& string, int options) override;
    bool isFinding() const override;
    bool shouldCancelFindString(const QString& string) override;
    std::shared_ptr<ZOduSelection> findString(const QString& string, const std::shared_ptr<ZOduSelection>& from,
                                              int options) override;
    void repairSearchIndex() override;
    void prepareSearchIndex(const QVariant& indexing) override;
    bool openSearchIndex() override;
    QUrl documentURL() const override { return m_url; }
    QString docType() const override;
    QString fingerPrint() const override;
    qint64 article() const override;
    QString getBookPath() const override { return QString(); }
    QString getHomePagePath() const override { return QString(); }
    float textMultiplier() const override { return 1.0f; }
    void setTextMultiplier(float) override {}
    bool supportAnnotations() const override { return false; }
    bool supportsSearch() const override { return m_searchWorker != nullptr; }

    IBookDocumentServices* wrenfieldDoc() const { return m_doc; }
    ISearchWorker* searchWorker() const { return m_searchWorker.get(); }
    std::shared_ptr<WorkerDataSource> workerSource() const { return m_workerSource; }

private:
    // Every note dictionary to save, read ones and unread ones; interface thread.
    QVariantList noteListForSaving();
    CPDFDocument(PDFBookOpening opened, const QString& path, const QByteArray& password);
    void linkSearchWorker(IBookDocumentServices* doc);

    struct CachedPage {
        PDFTextPage text;
        QList<PDFLink> links;
        bool linksRead = false;
    };
    CachedPage& cachedPage(qint64 index) const;

    std::unique_ptr<Poppler::Document> m_poppler;
    QString m_path;
    QUrl m_url;
    QByteArray m_password;
    IBookDocumentServices* m_doc = nullptr;
    QObject* m_delegate = nullptr;
    std::vector<std::unique_ptr<CPDFPage>> m_pages;
    std::shared_ptr<DocOutline> m_outlineRoot;
    bool m_outlineCut = false;
    QHash<QString, qint64> m_labelsDict;  // lower-cased label -> page, before the page labelled "1"
    qint64 m_page1Index = 0;
    std::shared_ptr<ISearchWorker> m_searchWorker;
    std::shared_ptr<WorkerDataSource> m_workerSource;
    QVariantList m_unreadNotes;
    // The notes last read from the notes file or written to it: another
    // tab of the same book writes the same file (NotesBaseline).
    std::shared_ptr<NotesBaseline> m_notesBaseline;
    std::shared_ptr<NotesBaseline> makeNotesBaseline();
    struct PendingNotes;
    std::shared_ptr<PendingNotes> m_pendingNotes;
    void applyPendingNotes();
    void applyEarlyPDFNotes(const std::shared_ptr<EarlyPDFNotes>& early);
    void placeReadNotes(const QList<std::pair<std::shared_ptr<CPDFAnnotation>, qint64>>& annotations);

    // Least recently used last.
    mutable std::list<std::pair<qint64, CachedPage>> m_cache;
};

// The first page of a PDF file as an image whose longer side is maxSize
// (the book's cover); a null image when the file can't be read or is
// encrypted. Any thread: it opens the file on its own.
QImage pdfCoverThumbnail(const QString& path, const QSize& maxSize);

} // namespace wf
