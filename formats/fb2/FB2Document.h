#pragma once
// The reader of FB2 books that a book document holds: it opens the file
// with our FB2 reader, builds the merged page "fictionbook.html" (or, when
// the page comes from the page cache, only the contents and the images),
// lets go of the file's bytes once built, and serves the page and the
// book's images by their ids.
//
// Threads: built on the interface thread; the content scheme's loaders ask
// for the page and the images under readLock(), and the images are decoded
// there on first use.
#include <QImage>
#include <QSize>
#include <QString>
#include <QUrl>
#include <memory>

#include "formats/COutline.h"
#include "formats/XMLBook.h"
#include "formats/fb2/FB2FileInfo.h"
#include "platform/Error.h"

namespace wf {

struct BookFormat;
// FB2 in the list of book formats: type "FB2" (also "public.fb2"), files
// ".fb2", its reader and its cover.
const BookFormat& fb2BookFormat();

class FB2Document : public XMLBook {
public:
    explicit FB2Document(IBookDocumentServices* doc);
    ~FB2Document() override;

    // The reader of the book at url for the book document doc; nullptr with
    // an error (NSCocoaErrorDomain, 256) when it can't be made. The caller
    // then installs a cached page (setBookCache) if it has one and calls
    // readFileContent.
    static std::shared_ptr<FB2Document> openBook(IBookDocumentServices* doc, const QUrl& url, Error* error);

    // Always true: a file that can't be read is found out by readFileContent.
    bool readFromFile(const QString& path) override;
    // Builds the page (or, with a cached page, the contents and images).
    // False when the file could not be read or holds no FictionBook with a
    // body: the book then fails to open rather than showing nothing.
    bool readFileContent(const QString& path) override;

    QString docType() const override;
    QString getBookPath() const override { return QStringLiteral("fictionbook.html"); }
    QString getHomePagePath() const override { return QStringLiteral("fictionbook.html#wf_bookcover"); }
    // The FB2 reader's handle (an FB2Handle*), borrowed.
    QVariant documentHandle() const override;
    std::optional<QByteArray> getDataFromInternalFile(const QString& path) override;
    std::shared_ptr<ZOduTOCGenerator> getTOCGenerator() override;
    // A book whose text refers to entities of its file's own making opens
    // without their text, and the reader is told why.
    ReadingNotice readingNotice() const override;

    FB2FileInfo* fb2FileInfo() const { return m_info.get(); }

private:
    std::shared_ptr<FB2FileInfo> m_info;
};

// Hands the sections that building the page left in the file information
// to the contents outline, once.
class FB2TOCGenerator : public ZOduTOCGenerator {
public:
    explicit FB2TOCGenerator(std::weak_ptr<FB2FileInfo> info) : _info(std::move(info)) {}
    void doParsingForOutline(COutline& outline) override;

private:
    std::weak_ptr<FB2FileInfo> _info;
};

} // namespace wf
