#pragma once
// The library-wide content index "contents.wfidx3": every page of every book
// indexed while it is open, so that the library can search all books at
// once. The library search opens it (and keeps it for the rest of the run);
// the book search workers add each page they index to it while it is open.
// One process-wide reference, guarded: any thread may ask.
#include <QString>

#include <memory>

namespace wf {

class SearchIndex;

namespace ContentIndex {

inline const QString kFileName = QStringLiteral("contents.wfidx3");

// Opens the file in the search folder for writing, or creates it, and keeps
// it as the process-wide content index; null when neither works.
std::shared_ptr<SearchIndex> open();
// The process-wide content index; null while it is not open.
std::shared_ptr<SearchIndex> shared();
// Lets go of the process-wide reference (tests, shut-down).
void close();

} // namespace ContentIndex
} // namespace wf
