/*
 * Lists a folder with readdir and spells its entries' file URLs by appending percent-encoded names
 * to the folder's URL string. QUrl stays the authority: the table for ASCII is filled from
 * fileURLStringOfPath's answers, and fileURLStringOfEntry falls back to that function for names it
 * can't spell itself. The folder's URL string must already end in a slash, because the name is
 * written straight after it.
 */
#include "platform/FolderListing.h"

#include <QFile>
#include <QUrl>

#include <algorithm>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>

namespace wf::FolderListing {

QString fileURLStringOfPath(const QString& path, bool isDir)
{
    return QUrl::fromLocalFile(isDir && !path.endsWith(QLatin1Char('/')) ? path + QLatin1Char('/') : path)
        .toString(QUrl::FullyEncoded);
}

namespace {

// How a file URL's path spells each printable ASCII character, as QUrl
// spells it (asked once): itself or its percent escape; none for one left
// to QUrl.
struct PathSpelling {
    char16_t text[128][3] = {};
    quint8 length[128] = {};

    PathSpelling()
    {
        const QString head = QStringLiteral("file:///a");
        for (char16_t c = 0x20; c < 0x7f; ++c) {
            const QString url =
                fileURLStringOfPath(QStringLiteral("/a") + QChar(c) + QLatin1Char('z'), false);
            const qsizetype n = url.size() - head.size() - 1;
            if (url.startsWith(head) && url.endsWith(QLatin1Char('z')) && n >= 1 && n <= 3) {
                for (qsizetype i = 0; i < n; ++i)
                    text[c][i] = url.at(head.size() + i).unicode();
                length[c] = quint8(n);
            }
        }
    }
};

} // namespace

QString fileURLStringOfEntry(const QString& folderUrlString, const QString& folderPath, const QString& name,
                             bool isDir)
{
    static const PathSpelling spelling;
    static constexpr char16_t kHex[] = u"0123456789ABCDEF";
    // At most three UTF-8 bytes of three characters each per UTF-16 unit
    // (four for a pair of units).
    QString url(folderUrlString.size() + name.size() * 9 + 1, Qt::Uninitialized);
    char16_t* out = reinterpret_cast<char16_t*>(url.data());
    std::copy_n(reinterpret_cast<const char16_t*>(folderUrlString.constData()), folderUrlString.size(), out);
    out += folderUrlString.size();
    const auto escape = [&out](uint byte) {
        *out++ = u'%';
        *out++ = kHex[byte >> 4];
        *out++ = kHex[byte & 0xf];
    };
    const char16_t* in = reinterpret_cast<const char16_t*>(name.constData());
    const char16_t* const end = in + name.size();
    while (in < end) {
        const char16_t c = *in++;
        // Length 0 marks a character the table has no spelling for, such as a tab; being below
        // 0x80 it misses the UTF-8 branches too and reaches the fallback.
        if (c < 0x80 && spelling.length[c]) {
            for (int i = 0; i < spelling.length[c]; ++i)
                *out++ = spelling.text[c][i];
        } else if (c >= 0x80 && c < 0x800) {
            // Two UTF-8 bytes: U+00E9 gives 0xc3 and 0xa9, written %C3%A9.
            escape(0xc0 | (c >> 6));
            escape(0x80 | (c & 0x3f));
        } else if (c >= 0x800 && !QChar::isSurrogate(c)) {
            escape(0xe0 | (c >> 12));
            escape(0x80 | ((c >> 6) & 0x3f));
            escape(0x80 | (c & 0x3f));
        } else if (QChar::isHighSurrogate(c) && in < end && QChar::isLowSurrogate(*in)) {
            // The low half is consumed here as well, so the pair becomes one four-byte sequence:
            // U+1F600 is written %F0%9F%98%80.
            const char32_t u = QChar::surrogateToUcs4(c, *in++);
            escape(0xf0 | (u >> 18));
            escape(0x80 | ((u >> 12) & 0x3f));
            escape(0x80 | ((u >> 6) & 0x3f));
            escape(0x80 | (u & 0x3f));
        } else {
            // A control character or a lone surrogate: as QUrl has it.
            const QString path = folderPath.endsWith(QLatin1Char('/')) ? folderPath + name
                                                                         : folderPath + QLatin1Char('/') + name;
            // What was written to url so far is dropped; the whole path is encoded anew.
            return fileURLStringOfPath(path, isDir);
        }
    }
    if (isDir)
        *out++ = u'/';
    url.truncate(out - reinterpret_cast<const char16_t*>(url.constData()));
    return url;
}


std::optional<std::vector<Entry>> visibleEntries(const QString& folder)
{
    DIR* dir = ::opendir(QFile::encodeName(folder).constData());
    if (!dir)
        return std::nullopt;
    std::vector<Entry> entries;
    while (const dirent* e = ::readdir(dir)) {
        if (e->d_name[0] == '.')
            continue;
        bool isDir = false;
        switch (e->d_type) {
        case DT_DIR:
            isDir = true;
            break;
        case DT_LNK:
        case DT_UNKNOWN: {
            // Followed, as a link to a folder is walked like the folder.
            struct stat st {};
            // The name is resolved against the open directory, so no full path is built. A
            // failure, as for a dangling link, drops just this entry.
            if (::fstatat(::dirfd(dir), e->d_name, &st, 0) != 0)
                continue;
            isDir = S_ISDIR(st.st_mode);
            break;
        }
        default:
            break;
        }
        entries.push_back(Entry{QFile::decodeName(e->d_name), isDir});
    }
    ::closedir(dir);
    // Compares UTF-16 code units, so "B" comes before "a".
    std::sort(entries.begin(), entries.end(), [](const Entry& a, const Entry& b) { return a.name < b.name; });
    return entries;
}

} // namespace wf::FolderListing
