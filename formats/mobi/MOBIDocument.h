#pragma once
// The reader of MOBI, AZW, AZW3 (KF8) and PRC books that a book document
// holds: it opens the file with our own MOBI reader, builds the merged page
// "mobibook.html" once, keeps the book's contents HTML for the outline (and
// in the contents cache "<fingerprint>.toc" for later openings, whose page
// comes from the page cache), and serves the page and the book's images.
#include <QStringList>
#include <QUrl>
#include <memory>

#include "formats/COutline.h"
#include "formats/XMLBook.h"
#include "formats/mobi/MOBIFileInfo.h"
#include "platform/Error.h"

namespace wf {

struct BookFormat;
// The MOBI format (MOBI, AZW, AZW3 and PRC files) of the list of book formats.
const BookFormat& mobiBookFormat();

class MOBIDocument : public XMLBook {
public:
    explicit MOBIDocument(IBookDocumentServices* doc);
    ~MOBIDocument() override;

    // What the opening road registers for the type name "MOBI": the reader
    // of the book at url, made with the book document doc; nullptr with an
    // error (NSCocoaErrorDomain, 256) when our reader cannot open the file.
    // The caller then installs a cached page (setBookCache) if it has one
    // and calls readFileContent.
    static std::shared_ptr<MOBIDocument> openBook(IBookDocumentServices* doc, const QUrl& url, Error* error);

    bool readFromFile(const QString& path) override;
    // Builds the page, or with a cached page installed takes the contents
    // HTML from the contents cache. False when no page can be built: the
    // book then fails to open rather than showing nothing.
    bool readFileContent(const QString& path) override;

    QString docType() const override;
    QString getBookPath() const override { return QStringLiteral("mobibook.html"); }
    QString getHomePagePath() const override { return QStringLiteral("mobibook.html#wf_bookcover"); }
    // The MOBI reader's handle (a MobiHandle*), borrowed.
    QVariant documentHandle() const override;
    std::optional<QByteArray> getDataFromInternalFile(const QString& path) override;
    std::shared_ptr<ZOduTOCGenerator> getTOCGenerator() override;
    // A file cut short (its records end before the list of them does) is
    // shown as far as it goes, and the reader told so.
    ReadingNotice readingNotice() const override;

    MOBIFileInfo* mobiFileInfo() const { return m_info.get(); }
    // "<application cache folder>/<fingerprint>.toc"; empty without a
    // fingerprint.
    static QString contentsCachePath(const QString& fingerprint);

private:
    std::shared_ptr<MOBIFileInfo> m_info;
};

// Builds the contents outline from a book's contents HTML.
class MOBITOCGenerator : public ZOduTOCGenerator {
public:
    explicit MOBITOCGenerator(std::weak_ptr<MOBIFileInfo> info) : _info(std::move(info)) {}
    // Parses the contents HTML into the outline once: it is consumed.
    void doParsingForOutline(COutline& outline) override;

private:
    std::weak_ptr<MOBIFileInfo> _info;
};

// The outline of a contents HTML: linked entries lead to "mobibook.html"
// and their target; the nesting follows the markup (blockquotes deeper, bold
// shallower, entries under a "Contents" heading one level below it).
void mobiParseTOCHTML(const QString& html, COutline& outline);
// The labels of the top entries of a contents HTML, past a lone wrapping
// entry or a "table of contents" heading.
void mobiBuildTOCOutline(const QString& html, QStringList& labels);

} // namespace wf
