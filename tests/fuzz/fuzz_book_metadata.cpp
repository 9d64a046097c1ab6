// Any bytes (after one byte: the file's extension) as a book just added to
// the library, whose metadata the library reads so that it can be found
// by title, author and publisher: MOBI above all (the four extensions of
// its kind: its name and EXTH records), and EPUB, FB2, PDF and CHM. What
// the book says is stored with the book's record and read back at the next
// start. Nothing may crash or hang; every value is trimmed text, and what
// is read back is what was stored.
#include <QByteArray>
#include <QFile>
#include <QString>
#include <QStringList>
#include <QUrl>
#include <QVariantList>
#include <QVariantMap>

#include <cstddef>
#include <cstdint>

#include "formats/Fingerprint.h"
#include "library/Article.h"
#include "library/Database.h"
#include "platform/AppFolders.h"
#include "shelf/ShelfBookMetadata.h"
#include "shelf/ShelfMetadataLoader.h"
#include "support/FuzzEnvironment.h"
#include "support/FuzzLibrary.h"

using namespace wf;
using wftest::FuzzEnvironment;

namespace {

const char* const kExtensions[8] = {"mobi", "azw3", "azw", "prc", "epub", "fb2", "pdf", "chm"};

QString bookPath(const char* extension)
{
    return FuzzEnvironment::instance().root() + QStringLiteral("/book.") + QLatin1String(extension);
}

// books.db of this machine with the one book of each extension.
const QByteArray& localLibrary()
{
    static const QByteArray made = [] {
        QStringList rows;
        QVariantList params;
        for (int i = 0; i < 8; ++i) {
            rows.append(QStringLiteral("(?, '', ?, ?)"));
            params << qint64(i + 1) << QString::fromLatin1(kExtensions[i])
                   << Database::storedURLString(QUrl::fromLocalFile(bookPath(kExtensions[i])));
        }
        return wftest::makeFuzzLibrary(
            QStringLiteral("insert into ebooks_local (book_id, fingerprint, type, file_url) values ")
                + rows.join(QLatin1Char(',')),
            params);
    }();
    return made;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    FuzzEnvironment::instance();
    const QByteArray& library = localLibrary();
    if (size < 1)
        return 0;
    const int kind = data[0] & 7;
    const QString path = bookPath(kExtensions[kind]);
    for (const char* extension : kExtensions)
        QFile::remove(bookPath(extension));
    if (!FuzzEnvironment::writeFile(path, QByteArray(reinterpret_cast<const char*>(data + 1), qsizetype(size - 1))))
        return 0;

    const QVariantMap meta = readBookFileMetadata(path);
    for (auto it = meta.cbegin(); it != meta.cend(); ++it) {
        const QString value = it.value().toString();
        if (value.isEmpty() || value != value.trimmed())
            __builtin_trap();
    }
    if (meta.isEmpty())
        return 0;

    // Stored as the library stores it, and read back at the next start.
    wftest::startFromFuzzLibrary(library);
    Database* db = Database::sharedDatabase();
    Article* book = db ? db->articleFromBookId(kind + 1) : nullptr;
    if (!book)
        __builtin_trap();
    const QString fingerprint = fingerprintOfFile(path);
    if (!storeBookFileMetadata(book, meta, fingerprint))
        __builtin_trap();
    Database::resetSharedForTesting();
    db = Database::sharedDatabase();
    book = db ? db->articleFromFingerprint(fingerprint) : nullptr;
    if (!book)
        __builtin_trap();
    using namespace BookMetaKey;
    const struct {
        const QString& key;
        QString stored;
    } fields[] = {
        {Title, book->bookTitle()},     {Author, book->author()},          {Category, book->category()},
        {Publisher, book->publisher()}, {PublishDate, book->date()},       {Description, book->headlines()},
        {Language, book->language()},   {ISBN, book->isbn()},
    };
    for (const auto& field : fields)
        if (meta.contains(field.key) && meta.value(field.key).toString() != field.stored)
            __builtin_trap();
    Database::resetSharedForTesting();
    return 0;
}
