/*
 * Turns an FB2 book into one HTML page and answers requests for that page and the book's images by
 * inner path. Opening only sets up the shared file information; reading the content then fills it
 * with sections and images and makes the page, unless a cached page was installed before. The
 * contents generator later moves the sections out of that same file information, so it has
 * something to hand over only after the content was read.
 */
#include "formats/fb2/FB2Document.h"

#include <QCoreApplication>
#include <QDebug>
#include <QFileInfo>

#include "formats/BookFormats.h"
#include "formats/DocOutline.h"
#include "platform/LargeBuffers.h"
#include "formats/MergedBookPage.h"

namespace wf {

const BookFormat& fb2BookFormat()
{
    // Built on the first call and kept until the program ends, so the returned reference stays
    // valid; the language runs the initializer once even when threads meet here.
    static const BookFormat format = [] {
        BookFormat f;
        f.typeName = QStringLiteral("FB2");
        f.typeAliases = {QStringLiteral("public.fb2")};
        f.docType = QStringLiteral("fb2");
        f.extensions = {QStringLiteral("fb2")};
        f.mimeTypes = {QStringLiteral("application/x-fictionbook+xml")};
        f.kind = BookKind::Page;
        f.label = QStringLiteral("FB2");
        f.colour = QColor(0x3d, 0x7e, 0xb8);
        f.supportsAnnotations = true;
        f.unreadableReason = BookFormats::cannotReadContentReason();
        f.factory = [](IBookDocumentServices* doc, const QUrl& url, Error* error) -> std::shared_ptr<IRealDocument> {
            return FB2Document::openBook(doc, url, error);
        };
        f.coverThumbnail = [](const QString& path, const QSize& maxSize) {
            return fb2CoverThumbnail(nullptr, path, maxSize);
        };
        return f;
    }();
    return format;
}

FB2Document::FB2Document(IBookDocumentServices* doc) : XMLBook(doc) {}

QString FB2Document::docType() const
{
    return fb2BookFormat().docType;
}

FB2Document::~FB2Document() = default;

std::shared_ptr<FB2Document> FB2Document::openBook(IBookDocumentServices* doc, const QUrl& url, Error* error)
{
    auto book = XMLBook::open<FB2Document>(doc, url);
    if (!book)
        setError(error, NSCocoaErrorDomain, 256, QString());
    return book;
}

bool FB2Document::readFromFile(const QString& path)
{
    m_info = FB2FileInfo::initWithFile(path);
    return m_info != nullptr;
}

bool FB2Document::readFileContent(const QString& path)
{
    FB2Handle* handle = m_info ? m_info->fb2Handle() : nullptr;
    const QByteArray bytes = fb2FileBytes(handle);
    // A file that could not be opened still has a handle, only without data, so the failure shows
    // here and not in readFromFile.
    if (bytes.isEmpty())
        return false;
    // The page is UTF-8 whatever the file was; the file's own encoding
    // stays with the handle.
    setCurrentEncoding(QStringLiteral("UTF-8"));
    m_info->fingerprint = fingerPrint();
    bool read;
    // Both branches go through the file, because sections and images live in m_info and its
    // handle, not in the page; a cached page only saves making the markup.
    if (!bookCache().isEmpty()) {
        read = fb2ReadContentsAndImages(*m_info, bytes);
    } else {
        const QString page = fb2CreateBookHTML(*m_info, bytes, true);
        read = !page.isNull();
        if (read) {
            // Held for the assignment alone: loaders wait for the finished page to be put in
            // place, not for the whole build.
            std::lock_guard lock(readLock());
            docContent = page;
        }
    }
    // Done after a failed read too. Images can still be served afterwards, since their base64 text
    // was copied into the handle during the pass.
    fb2ReleaseFileData(handle);
    if (!read)
        qWarning("FB2: no book could be read from %s", qPrintable(_docURL.toDisplayString()));
    return read;
}

QVariant FB2Document::documentHandle() const
{
    // Without a book the variant is still valid and holds a null pointer, so callers must test the
    // pointer itself.
    return QVariant::fromValue(static_cast<void*>(m_info ? m_info->fb2Handle() : nullptr));
}

std::optional<QByteArray> FB2Document::getDataFromInternalFile(const QString& path)
{
    if (path.isNull())
        return std::nullopt;
    // One leading slash is dropped: "/fictionbook.html" and "fictionbook.html" both name the page.
    const QString name = path.startsWith(u'/') ? path.mid(1) : path;
    if (name == BookPage::kFictionBookName) {
        std::lock_guard lock(readLock());
        if (!_bookCache.isEmpty())
            return _bookCache;
        if (docContent.isNull())
            return std::nullopt;
        return LargeBuffers::toUtf8(docContent);
    }
    // The base class is asked first, so a path it knows hides an image with the same id.
    if (std::optional<QByteArray> own = XMLBook::getDataFromInternalFile(name))
        return own;
    // Anything else is an image of the book, by its id.
    const QByteArray image = fb2BinaryForId(m_info ? m_info->fb2Handle() : nullptr, name);
    if (image.isNull())
        return std::nullopt;
    return image;
}

std::shared_ptr<ZOduTOCGenerator> FB2Document::getTOCGenerator()
{
    return std::make_shared<FB2TOCGenerator>(m_info);
}

IRealDocument::ReadingNotice FB2Document::readingNotice() const
{
    if (!m_info || !m_info->entitiesLeftOut)
        return {};
    const QString name = QFileInfo(documentURL().toLocalFile()).fileName();
    return {QCoreApplication::translate("FB2Document", "Text of “%1” is left out.").arg(name),
            QCoreApplication::translate("FB2Document",
                                        "The file makes parts of its text from entities it defines itself. "
                                        "Wrenfield does not expand them: a few lines of such definitions can "
                                        "stand for more text than there is memory, as in a damaged or "
                                        "hostile file. Whatever else the book holds is shown.")};
}

void FB2TOCGenerator::doParsingForOutline(COutline& outline)
{
    const std::shared_ptr<FB2FileInfo> info = _info.lock();
    DocOutline* root = outline.getRootOutline().get();
    // Checked before anything is taken, so without a root the sections stay where they are for a
    // later build.
    if (!info || !info->tocRootOutline || !root)
        return;
    // The sections go over to the outline: the next build finds none.
    const QList<std::shared_ptr<DocOutline>> sections = info->tocRootOutline->children();
    // The copied list keeps the sections alive between leaving the old root and joining the new
    // one.
    info->tocRootOutline->removeAllChildren();
    for (const std::shared_ptr<DocOutline>& section : sections)
        root->appendChild(section);
}

} // namespace wf
