#pragma once
// The metadata a book file carries about itself (title, author, category,
// publisher, date, description, language, ISBN), read for the library
// while it holds none for the book, so that books can be found by title,
// author and publisher. The format is the one the list of book formats
// gives for the file's extension; formats without such data give nothing.
//
// Any thread: the library's cover jobs read it. Book files are untrusted:
// each format's own bounded reader opens them.
#include <QString>
#include <QVariantMap>

namespace wf {

// Keys of the result, each present only when the book has it.
namespace BookMetaKey {
inline const QString Title = QStringLiteral("title");
inline const QString Author = QStringLiteral("author");
inline const QString Category = QStringLiteral("category");
inline const QString Publisher = QStringLiteral("publisher");
inline const QString PublishDate = QStringLiteral("publishDate");
inline const QString Description = QStringLiteral("description");
inline const QString Language = QStringLiteral("language");
inline const QString ISBN = QStringLiteral("isbn");
} // namespace BookMetaKey

QVariantMap readBookFileMetadata(const QString& path);

} // namespace wf
