#pragma once
// Showing a file in the desktop's file manager: the file manager's
// org.freedesktop.FileManager1 ShowItems call over the session bus, which
// opens its folder with the file selected; where no file manager answers,
// the folder is opened by the desktop's application for folders. When neither a file manager on the bus nor
// an application for folders answers, the caller is told why, so that the
// user is not left with nothing happening.
//
// Interface thread. The call never waits on the bus: an answer (or its
// absence) arrives later, and the fallback runs then.
#include <QString>

#include <functional>

namespace wf::FileManager {

// Shows the file (or folder) in the file manager; failed gets the reason
// (on the interface thread, perhaps later) when it could not be shown.
void revealFile(const QString& path, std::function<void(const QString& reason)> failed = {});

// Replaces how the file is shown (tests); an empty function restores the desktop's.
void setRevealerForTesting(std::function<void(const QString& path)> revealer);

} // namespace wf::FileManager
