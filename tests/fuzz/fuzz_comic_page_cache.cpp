// Any bytes as the page cache file of a solid comic archive (the pages a
// reader unpacked in an earlier opening, kept in the cache folder): the
// first byte chooses whether the rest is the whole file or a list of
// changes to a sound cache file of the same archive (three bytes each: an
// offset, then a byte to flip its bits with; "truncate" cuts the file at
// the first offset). The archive is then read page by page as a reader
// leafs through it, twice. However damaged the cache, every page reads as
// the archive holds it.
#include <QByteArray>
#include <QDir>
#include <QFileInfo>
#include <QList>
#include <QString>

#include <archive.h>
#include <archive_entry.h>

#include <cstddef>
#include <cstdint>
#include <memory>

#include "formats/comic/ComicArchive.h"
#include "support/FuzzEnvironment.h"

using namespace wf;
using wftest::FuzzEnvironment;

namespace {

struct Book {
    QString path;
    QString cacheFolder;
    QList<QByteArray> pages;
    QByteArray soundCache;
    QString cacheName;  // named after the archive file
};

// A 7z archive of six pages of different sizes, written by libarchive,
// stored: a 7z is read as a solid archive whatever its compression, and an
// LZMA decoder's dictionary made for every reading would slow the fuzzer.
QByteArray sevenZip(const QList<QByteArray>& pages)
{
    QByteArray out(1 << 20, '\0');
    size_t used = 0;
    archive* a = archive_write_new();
    archive_write_set_format_7zip(a);
    archive_write_set_format_option(a, "7zip", "compression", "store");
    if (archive_write_open_memory(a, out.data(), size_t(out.size()), &used) != ARCHIVE_OK)
        __builtin_trap();
    for (qsizetype i = 0; i < pages.size(); ++i) {
        archive_entry* e = archive_entry_new();
        archive_entry_set_pathname(e, QStringLiteral("p%1.png").arg(i).toUtf8().constData());
        archive_entry_set_filetype(e, AE_IFREG);
        archive_entry_set_perm(e, 0644);
        archive_entry_set_size(e, pages.at(i).size());
        archive_write_header(a, e);
        archive_write_data(a, pages.at(i).constData(), size_t(pages.at(i).size()));
        archive_entry_free(e);
    }
    archive_write_close(a);
    archive_write_free(a);
    out.truncate(qsizetype(used));
    return out;
}

// Every page read as a reader leafs: forwards, a step back, from the end.
bool readsWhole(const Book& book)
{
    std::unique_ptr<ComicArchive> archive = ComicArchive::open(book.path);
    if (!archive || archive->entries().size() != book.pages.size())
        __builtin_trap();
    archive->usePageCache();
    const int order[] = {2, 3, 0, 5, 1, 4, 2, 0};
    for (int i : order) {
        const std::optional<QByteArray> page = archive->contentsOfEntry(archive->entries().at(i).index);
        if (!page || *page != book.pages.at(i))
            return false;
    }
    return true;
}

QString cacheFile(const Book& book)
{
    const QStringList files = QDir(book.cacheFolder).entryList({QStringLiteral("*.pages")}, QDir::Files);
    return files.size() == 1 ? QDir(book.cacheFolder).filePath(files.first()) : QString();
}

const Book& book()
{
    static const Book made = [] {
        Book b;
        FuzzEnvironment& env = FuzzEnvironment::instance();
        for (int i = 0; i < 6; ++i) {
            QByteArray page;
            for (int j = 0; j < 40 + i * 97; ++j)
                page.append(char('a' + (i * 7 + j * 13) % 26));
            b.pages.append(page);
        }
        b.path = env.root() + QStringLiteral("/book.cb7");
        b.cacheFolder = env.root() + QStringLiteral("/Comic Pages");
        if (!FuzzEnvironment::writeFile(b.path, sevenZip(b.pages)))
            __builtin_trap();
        ComicArchive::setPageCacheFolder(b.cacheFolder);
        FuzzEnvironment::clearFolder(b.cacheFolder);
        if (!readsWhole(b) || cacheFile(b).isEmpty())
            __builtin_trap();
        b.soundCache = FuzzEnvironment::readFile(cacheFile(b));
        b.cacheName = QFileInfo(cacheFile(b)).fileName();
        return b;
    }();
    return made;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const Book& b = book();
    if (size < 1)
        return 0;
    QByteArray file;
    if (data[0] & 1) {
        file = QByteArray(reinterpret_cast<const char*>(data + 1), qsizetype(size - 1));
    } else {
        file = b.soundCache;
        for (size_t at = 1; at + 3 <= size; at += 3) {
            const qsizetype offset = qsizetype(data[at] | (data[at + 1] << 8)) % (file.size() + 1);
            if ((data[0] & 2) && at == 1) {
                file.truncate(offset);
                continue;
            }
            if (offset < file.size())
                file[offset] = char(file.at(offset) ^ data[at + 2]);
        }
    }
    FuzzEnvironment::clearFolder(b.cacheFolder);
    if (!FuzzEnvironment::writeFile(QDir(b.cacheFolder).filePath(b.cacheName), file))
        __builtin_trap();
    // Read through the damaged cache, then through what became of it.
    if (!readsWhole(b) || !readsWhole(b))
        __builtin_trap();
    return 0;
}
