#pragma once
// The custom cursors of the PDF view: the zoom tool's magnifiers (plus
// without Shift, minus with it) and the diagonal resize cursors of the
// annotation handles. Each is drawn once, on first request, and kept for the
// rest of the run; a second request gives the very same cursor. Interface
// thread only (cursors are made from pixmaps).
#include <QCursor>

namespace NSCursor_Utils {

const QCursor& zoomInCursor();
const QCursor& zoomOutCursor();
// Handles whose corners run like "/" and like "\" on the screen.
const QCursor& resizeDiagonal45Cursor();
const QCursor& resizeDiagonal135Cursor();

} // namespace NSCursor_Utils
