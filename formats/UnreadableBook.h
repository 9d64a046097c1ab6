#pragma once
// Why a book file its reader could not read can't be read, in the reader's
// words: empty, cut short, not a book of the kind its name says, locked by
// its seller, or damaged. Found by looking at the file's own structure (its
// signature, its declared lengths, its end), not by asking the reader
// again. Any thread; the file is read, never written.
#include <QString>

namespace wf {

// The sentence that says what is wrong with the file at path, read as a
// book of the type name ("PDF", "CHM", "EPUB", "MOBI", "FB2", "COMIC" or
// one of their aliases); empty when nothing more can be said.
QString unreadableBookDetail(const QString& path, const QString& typeName);
// The sentence for a file that ends before its book does, whether the book
// could not be read at all or only in part.
QString cutShortBookFileDetail();

} // namespace wf
