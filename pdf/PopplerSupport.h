#pragma once
// How every part of the PDF code opens a file with poppler: quietly (the
// library's complaints about a damaged file go to the debug log, not to the
// user's terminal), with the password if there is one, and with the render
// settings of the view. Any thread; each thread opens its own document.
#include <QByteArray>
#include <QString>
#include <memory>

namespace Poppler {
class Document;
}

namespace wf {

// Null when the file can't be read as a PDF. A document that needs another
// password comes back locked: ask isLocked() before anything else (poppler
// must not be asked anything more of a locked document).
std::unique_ptr<Poppler::Document> loadPopplerDocument(const QString& path, const QByteArray& password = {});
// Anti-aliased text and shapes when smooth, rendered by Splash (the
// renderer of poppler's own tools).
void setPopplerRenderHints(Poppler::Document& document, bool smooth);

} // namespace wf
