#pragma once
// The EPUB container: a ZIP archive (read through libarchive) holding an OCF
// container file, a package document (OPF), a navigation map (EPUB 2 NCX or
// EPUB 3 nav document) and the content files.
//
// The calls are shaped after the container calls the EPUB reader and the
// cover code make: open and close, the data of an inner file, metadata, a walk
// over the spine and a walk over the contents. Handles are owned by the
// caller (closing is resetting the handle); every call accepts a null handle
// and then answers nothing.
//
// Paths handed out and taken in are paths inside the container, from its
// root, without a leading "/" and already percent-decoded: every href of the
// package, the NCX and the nav document is decoded and resolved against the
// folder of the document that holds it. A path that climbs above the root is
// refused.
//
// An open container is immutable and shares nothing with other containers:
// inner files may be read from several threads at once. Iterators keep what
// they walk alive, so closing a container under an iterator is harmless.
#include <QByteArray>
#include <QString>
#include <QStringList>
#include <memory>

namespace wfepub {

struct Epub;
struct EIterator;
struct TIterator;

struct EpubCloser { void operator()(Epub* epub) const; };
struct EIteratorFree { void operator()(EIterator* it) const; };
struct TIteratorFree { void operator()(TIterator* it) const; };

using EpubHandle = std::unique_ptr<Epub, EpubCloser>;
using EIteratorHandle = std::unique_ptr<EIterator, EIteratorFree>;
using TIteratorHandle = std::unique_ptr<TIterator, TIteratorFree>;

// Metadata kinds of epub_get_metadata: the Dublin Core elements in this
// order, then the package's own meta entries.
enum MetadataKind {
    MetaIdentifier = 0,
    MetaTitle = 1,
    MetaCreator = 2,
    MetaContributor = 3,
    MetaSubject = 4,
    MetaPublisher = 5,
    MetaDescription = 6,
    MetaDate = 7,
    MetaType = 8,
    MetaFormat = 9,
    MetaSource = 10,
    MetaLanguage = 11,
    MetaRelation = 12,
    MetaCoverage = 13,
    MetaRights = 14,
    MetaEntries = 15,
};

// Spine walks of epub_get_iterator.
enum SpineKind {
    SpineAll = 0,
    SpineLinear = 1,
    SpineNonLinear = 2,
};

// Contents walks of epub_get_titerator.
enum TocKind {
    TocNavMap = 0,
    TocGuide = 1,
};

// The largest inner file that is ever read into memory, whatever the
// archive declares.
inline constexpr qint64 kMaxInnerFileSize = qint64(512) << 20;

// Opens the book at path. Null when the file is no readable EPUB: not a ZIP
// archive, no package document, or not one spine item that can be read (every
// content file encrypted, for one). A debug level above 0 logs why opening
// failed; refusal (when given) receives what kind of failure it was.
enum class OpenRefusal {
    None,
    // Not a ZIP archive, cut short, no package document, no spine file in
    // the archive: the file is damaged or no EPUB at all.
    Unreadable,
    // The package or every spine file is there but encrypted (by the
    // publisher's encryption list or the archive's own encryption).
    Encrypted,
};
EpubHandle epub_open(const QString& path, int debug = 0, OpenRefusal* refusal = nullptr);
// Closes the container and empties the handle.
void epub_close(EpubHandle& epub);

// The values of one metadata kind, in document order. Creators and
// contributors with a role read "Role: Name" ("aut" reads "Author"); meta
// entries read "name: content" (EPUB 2) or "property: value" (EPUB 3).
QStringList epub_get_metadata(const Epub* epub, int kind);

// The path of the manifest item with that id; null when there is none.
QString epub_get_manifest_href_by_id(const Epub* epub, const QString& id);
// The path of the cover named by the guide ("cover" reference), else by the
// EPUB 3 landmarks, else the manifest item marked "cover-image"; null when
// none names one.
QString epub_get_guidecover_url(const Epub* epub);
// The path of the first linear page of the spine (else of its first page);
// null for an empty spine.
QString epub_get_firstpage_url(const Epub* epub);

// The bytes of one inner file (a leading "/" is ignored; "." and ".."
// segments are resolved; the name is matched exactly, else without regard to
// case, else percent-decoded). Empty when there is no such file or
// it cannot be read: damaged, encrypted, or larger than the declared size or
// kMaxInnerFileSize.
QByteArray epub_get_data(const Epub* epub, const QString& name);
// The same under a cap of the caller's (never above kMaxInnerFileSize): a
// file that declares more than cap bytes is refused before it is inflated,
// and tooLarge (when given) tells so.
QByteArray epub_get_data(const Epub* epub, const QString& name, qint64 cap, bool* tooLarge = nullptr);

// What the archive declares of one inner file (found as epub_get_data finds
// it): its inflated and its stored size. False when there is no such file.
// Declared sizes bound what reading it can ever give (an entry is never
// inflated past them), so they may be checked before anything is read.
bool epub_get_sizes(const Epub* epub, const QString& name, quint64* size, quint64* compressedSize);

// A walk over the spine of the given kind, at its first item. Null only for a
// null container.
EIteratorHandle epub_get_iterator(const Epub* epub, int kind, int options = 0);
// Whether the current item can be read: it names a manifest item whose file
// is in the archive and not encrypted. False past the end.
bool epub_it_get_curr(const EIterator* it);
// The current item's path; null past the end or when its manifest item is
// missing.
QString epub_it_get_curr_url(const EIterator* it);
// The current item's media type; null when unknown.
QString epub_it_get_curr_type(const EIterator* it);
// Moves to the next item, readable or not; false at the end.
bool epub_it_get_next(EIterator* it);
void epub_free_iterator(EIteratorHandle& it);

// A walk over the contents: the navigation map (TocNavMap) or the guide
// (TocGuide). Null when the book has no entries of that kind. For the
// navigation map the EPUB 3 nav document is preferred in an EPUB 3 package
// and the NCX in older ones; either stands in for the other. The guide falls
// back to the EPUB 3 landmarks.
TIteratorHandle epub_get_titerator(const Epub* epub, int kind, int options = 0);
bool epub_tit_curr_valid(const TIterator* it);
// 1 for top-level entries; 0 past the end.
int epub_tit_get_curr_depth(const TIterator* it);
// The entry's label, white space collapsed; null when it has none.
QString epub_tit_get_curr_label(const TIterator* it);
// The entry's target: a path with an optional "#fragment"; an outside link
// (with a scheme) as written; null when it has none or it climbs above the
// root.
QString epub_tit_get_curr_link(const TIterator* it);
// Moves to the next entry; false at the end.
bool epub_tit_next(TIterator* it);
void epub_free_titerator(TIteratorHandle& it);

// Joins a relative href onto the folder of the document at basePath (both
// paths inside the container) and removes "." and ".." segments. A leading
// "/" means the root. Null when ".." climbs above the root or a segment holds
// a NUL. No percent-decoding happens here.
QString resolveContainerPath(const QString& basePath, const QString& relative);

} // namespace wfepub
