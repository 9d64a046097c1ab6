#pragma once
// Our reader of FictionBook 2 files: one XML document holding the book's
// description, its bodies (the text, and the notes) and its images as Base64
// "binary" elements. Plain functions over a file handle; libxml2's text
// reader walks the document node by node and fb2HandleNode turns each node
// into page markup, contents entries, metadata or stored images.
//
// Everything in the file is hostile. The bytes are decoded to UTF-8 once,
// when the file is opened, through ICU and lossily: a bad byte becomes
// U+FFFD, a control character a space, and the book still reads. The parser
// never touches the network and never resolves an external entity. Book
// text, titles, note links and image ids are escaped wherever they go into
// our HTML, and image ids go into addresses percent-escaped, so a book can
// neither add markup nor point an image outside itself. Reading stops at
// the first fatal error or when a read no longer advances.
//
// Ownership: whoever opens a handle closes it (fb2CloseFile, or the
// FB2HandlePtr that does). Threads: a handle is used by one thread at a
// time, except its images, which any thread may ask for (the content
// scheme's loaders); they are guarded by the handle's own lock.
#include <QByteArray>
#include <QHash>
#include <QImage>
#include <QSize>
#include <QString>
#include <QStringList>
#include <QVariantMap>

#include <memory>
#include <mutex>

typedef struct _xmlTextReader xmlTextReader;

namespace wf {

class DocOutline;
class FB2FileInfo;

// One "binary" element: its Base64 text until first asked for, then the
// decoded bytes.
struct FB2Binary {
    QByteArray base64;
    QByteArray data;
    bool decoded = false;
};

struct FB2Handle {
    // The whole file as UTF-8, ready for the parser; null when the file
    // could not be read, and once released.
    QByteArray fileData;
    // The IANA name the file's XML declaration gives ("UTF-8" without one).
    QString encoding;
    std::mutex binaryLock;  // guards binaries
    QHash<QString, FB2Binary> binaries;
    // The book's description.
    QString title;
    QString genre;
    QString description;
    QString author;
    QString pubdate;
    QString language;
    QString publisher;
    QString isbn;
};

void fb2CloseFile(FB2Handle* handle);
struct FB2HandleCloser {
    void operator()(FB2Handle* handle) const { fb2CloseFile(handle); }
};
using FB2HandlePtr = std::unique_ptr<FB2Handle, FB2HandleCloser>;

// The largest file we open: the parser counts in int, and decoding to
// UTF-8 may make a file larger.
inline constexpr qint64 kFB2MaxFileBytes = 512LL * 1024 * 1024;

// Sections nested deeper than this make no contents entries of their own.
inline constexpr quint32 kFB2MaxContentsDepth = 100;

// The encoding the file's first bytes name: a byte-order mark, else the
// "encoding" of the XML declaration (in double or single quotes), as its
// canonical IANA name. A file that can't be read, a missing or empty
// attribute, or a name ICU does not know give "UTF-8".
QString fb2SniffEncoding(const QString& path);
QString fb2SniffEncodingOfBytes(const QByteArray& head);
// The bytes as UTF-8 that the parser accepts: decoded from the encoding
// (lossily), without a byte-order mark, with control characters that XML
// forbids replaced by spaces. Valid clean UTF-8 comes back unchanged
// (shared, not copied).
QByteArray fb2ParseableBytes(const QByteArray& raw, const QString& encoding);

// A new handle with the file's data (decoded to UTF-8), its sniffed
// encoding and no images or metadata. Always a handle: its data is null
// when the file can't be read or is too large.
FB2HandlePtr fb2OpenFile(const QString& path);
// The same over bytes already in memory (tests, fuzzing).
FB2HandlePtr fb2OpenData(const QByteArray& raw);
QByteArray fb2FileBytes(const FB2Handle* handle);
QString fb2FileEncoding(const FB2Handle* handle);
void fb2ReleaseFileData(FB2Handle* handle);

// Stores decoded image data under an id.
void fb2SetBinary(FB2Handle* handle, const QByteArray& data, const QString& id);
// The decoded image of that id, decoded on first use; null for an unknown
// id. An image whose text is not pure ASCII decodes to empty data.
QByteArray fb2BinaryForId(FB2Handle* handle, const QString& id);

// Where one parse stands. Zeroed at its start; fb2HandleNode keeps it.
struct FB2NodeState {
    // ---- the element flags ----
    bool inDescription = false;
    bool inBody = false;
    bool inSection = false;  // in a top-level section
    bool inTitle = false;
    bool inEpigraph = false;
    bool inSubtitle = false;
    bool inTitleInfo = false;
    bool inPublishInfo = false;
    bool inGenre = false;
    bool inAnnotation = false;
    bool inBookTitle = false;
    bool inAuthor = false;
    bool inFirstName = false;
    bool inMiddleName = false;
    bool inLastName = false;
    bool inDate = false;
    bool inLang = false;
    bool inPublisher = false;
    bool inIsbn = false;
    bool inParagraph = false;
    bool paragraphOpened = false;
    bool inPoem = false;
    bool inStanza = false;
    bool inVerseLine = false;
    int inStrongOrEmphasis = 0;  // nesting depth
    bool inNoteLink = false;
    bool inNotesPart = false;
    bool inNoteSection = false;
    // Set by the node just handled; the caller moves in the contents tree.
    bool sectionStarted = false;
    bool sectionEnded = false;

    quint32 nestedSectionDepth = 0;
    QString binaryId;
    QString coverImageId;
    int depth = 0;
    qint32 sectionCounter = 0;
    qint32 nestedSectionCounter = 0;
    qint32 paragraphCounter = 0;
    // Where the cover image goes: the length of the page before it.
    qsizetype coverInsertionPoint = 0;
    // Note id (the link target without its "#") -> the link target.
    QHash<QString, QString> noteTargets;

    // ---- what keeps the markup whole ----
    // What each open "section" opened, so that its end closes exactly that.
    enum class SectionKind : quint8 { TopLevel, Nested, Note };
    struct SectionFrame {
        SectionKind kind;
        int depth;       // the element's depth
        bool madeEntry;  // it made a contents entry
        qint32 number;   // the number of its anchor
    };
    QList<SectionFrame> sections;
    // The title being read belongs to the innermost section itself (not to
    // a poem or an epigraph in it): only such a title names the entry.
    bool titleNamesSection = false;
    bool titleOpensFileSection = false;    // a title of a body, outside sections
    bool epigraphOpensFileSection = false;  // an epigraph of a body, outside sections
    bool notesFileSectionOpen = false;
    // The table, row and cell elements written to the page, innermost
    // last: each end closes what its own start wrote, and only that.
    enum class TablePart : quint8 { Table, Row, Cell };
    struct TableFrame {
        TablePart part;
        int depth;        // the element's depth
        const char* end;  // what its end writes
    };
    QList<TableFrame> tableParts;
    bool inTableCell() const { return !tableParts.isEmpty() && tableParts.last().part == TablePart::Cell; }
    const char* openBlockEnd = nullptr;  // what ends the open paragraph or heading
    QString labelText;                   // the title paragraph read so far
    bool hasCoverTag = false;            // an element already has the cover image's id
    bool storingBinary = false;          // the open binary's text is kept

    // ---- what the parse learnt ----
    bool sawFictionBook = false;
    bool sawOtherRoot = false;
    bool sawBody = false;
    bool sawEntityReference = false;  // text left out: see fb2HandleNode
    // Non-cover images are stored also without a page (a page from the
    // cache still serves its images).
    bool keepAllBinaries = false;
};

// Handles the reader's current node. Without a handle the file
// information's is used. Markup goes into page (UTF-8) when given;
// contents labels into outline (the current entry) when given; metadata and
// images into the handle; the cover into the file information.
void fb2HandleNode(xmlTextReader* reader, FB2NodeState& state, QByteArray* page, FB2Handle* handle,
                   FB2FileInfo* info, DocOutline* outline, bool lazyImages);

// The quick pass over the description and the images; bodies are skipped.
void fb2ReadPass(FB2Handle* handle, FB2FileInfo* info);
// The cover's decoded data; null without one.
QByteArray fb2CoverData(FB2Handle* handle);
// "title", "genre", "description", "author", "pubdate", "language",
// "publisher", "isbn", each only when the book has it.
QVariantMap fb2ReadMetadata(FB2Handle* handle);
// The labels of the top-level sections that have one.
void fb2BuildTOC(FB2Handle* handle, QStringList& labels);
// The book page "fictionbook.html" from the file's bytes (UTF-8, as
// fb2FileBytes gives them), filling the file information's contents and
// the handle's images. Null when nothing of a FictionBook could be read
// (not XML, another document, no body).
QString fb2CreateBookHTML(FB2FileInfo& info, const QByteArray& bytes, bool lazyImages);
// Only the contents and the images, for a book whose page comes from the
// cache; false as fb2CreateBookHTML would give null.
bool fb2ReadContentsAndImages(FB2FileInfo& info, const QByteArray& bytes);
// The cover scaled so that its longer side is at most the height, its full
// image kept in the cover cache under the book's path and the size; a null
// image without a cover. Uses the given open handle, else opens the file.
QImage fb2CoverThumbnail(FB2Handle* handle, const QString& path, const QSize& size);

} // namespace wf
