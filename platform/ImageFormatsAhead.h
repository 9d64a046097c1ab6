// Qt's image format plugins, loaded on a worker while the program starts.
#pragma once

namespace wf {

// The first image read from a file (the toolbar's icons, before any book
// page) makes Qt load every image format plugin to ask each whether it
// reads the file: a dozen libraries, 15-30 ms of the interface thread. A
// worker of the global pool does it ahead, on another processor; a reader
// that comes first waits for the same loading, never does it twice.
void loadImageFormatsAhead();

} // namespace wf
