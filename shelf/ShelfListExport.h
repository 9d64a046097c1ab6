#pragma once
// A list of the library as RTF: the names of the books shown in the
// content area, or of the books of a collection, one per line, written
// where the reader chooses. The file is written in one piece
// (platform/AtomicFile); the save panel asks before it replaces a file.
// Interface thread; the panel is modal.
#include <QString>

#include <functional>

class QWidget;

namespace ShelfListExport {

// How the save panel is run (answers the path, empty for cancel); tests
// replace it, an empty function restores the real one.
using SavePanelRunner = std::function<QString(const QString& proposedPath, QWidget* parent)>;
void setSavePanelRunner(SavePanelRunner runner);

// The panel proposing "<name>.rtf", then the text as RTF. Nothing is written
// for an empty text. The path written; empty when nothing was (a failed
// write is told to the reader).
QString exportList(const QString& text, const QString& name, QWidget* parent);

} // namespace ShelfListExport
