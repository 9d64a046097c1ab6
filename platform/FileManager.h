#pragma once
// Showing a file in the desktop's file manager: the file manager's
// org.freedesktop.FileManager1 ShowItems call over the session bus, which
// opens its folder with the file selected; where no file manager answers,
// the folder is opened by the desktop's opener. Stands where the design
// reveals a file in the Finder.
//
// Interface thread. The call never waits on the bus: an answer (or its
// absence) arrives later, and the fallback runs then.
#include <QString>

#include <functional>

namespace wf::FileManager {

// Shows the file (or folder) in the file manager.
void revealFile(const QString& path);

// Replaces how the file is shown (tests); an empty function restores the desktop's.
void setRevealerForTesting(std::function<void(const QString& path)> revealer);

} // namespace wf::FileManager
