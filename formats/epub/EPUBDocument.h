#pragma once
// The reader of EPUB books that a book document holds: it opens the
// container, builds the merged page "epubbook.<ext>" once (later openings
// take it from the page cache), builds the contents outline from the
// navigation map, and serves the container's inner files by their paths.
#include <QUrl>
#include <memory>

#include "formats/COutline.h"
#include "formats/XMLBook.h"
#include "formats/epub/EPUBFileInfo.h"
#include "platform/Error.h"

namespace wf {

struct BookFormat;
// The EPUB format of the list of book formats.
const BookFormat& epubBookFormat();

class EPUBDocument : public XMLBook {
public:
    // The stock cover of a book whose package names none and whose first
    // page shows no image.
    static inline const QString kStockCoverName = QStringLiteral("_wf_res_epub_cover.png");
    // The stock cover's image, for whichever view serves the page.
    static std::optional<QByteArray> stockCoverData();

    explicit EPUBDocument(IBookDocumentServices* doc);
    ~EPUBDocument() override;

    // What the opening road registers for "EPUB" and "org.idpf.epub-container":
    // the reader of the book at url; nullptr with an error (NSCocoaErrorDomain
    // 22) when the file is no EPUB we can read: BookFormats::drmReason() when
    // its content is encrypted, damagedEPUBReason() when it is damaged or not
    // an archive at all. The caller then installs a cached page
    // (setBookCache) if it has one and calls readFileContent.
    static std::shared_ptr<EPUBDocument> openBook(IBookDocumentServices* doc, const QUrl& url, Error* error);

    bool readFromFile(const QString& path) override;
    // With a cached page installed and its path given, only takes the page's
    // served name from the path; otherwise builds the page. False when no
    // page can be had.
    bool readFileContent(const QString& path) override;
    // A book too large to be shown says so (epubSizeRefusal).
    QString contentFailureReason() const override { return m_contentFailureReason; }

    QString docType() const override;
    QString getBookPath() const override;
    QString getHomePagePath() const override;
    // The container's handle (a const wfepub::Epub*), borrowed.
    QVariant documentHandle() const override;
    std::shared_ptr<ZOduTOCGenerator> getTOCGenerator() override;
    std::optional<QByteArray> getDataFromInternalFile(const QString& path) override;

    EPUBFileInfo* epubFileInfo() const { return m_info.get(); }

private:
    std::shared_ptr<EPUBFileInfo> m_info;
    // Why readFromFile failed.
    wfepub::OpenRefusal m_openRefusal = wfepub::OpenRefusal::None;
    // The page's served name, also read by the content scheme's threads
    // (under readLock()).
    QString m_bookName;
    QString m_contentFailureReason;
};

// Builds the contents outline from the navigation map (EPUB 3 nav or NCX),
// else from the guide.
class EPUBTOCGenerator : public ZOduTOCGenerator {
public:
    explicit EPUBTOCGenerator(std::weak_ptr<EPUBFileInfo> info) : _info(std::move(info)) {}
    void doParsingForOutline(COutline& outline) override;

    // The outline path of a contents link: "<page>#<anchor>", the anchor
    // being what the page made of the file and fragment the link names.
    static QString outlinePathForLink(const QString& bookName, const QString& link);

private:
    std::weak_ptr<EPUBFileInfo> _info;
};

} // namespace wf
