#pragma once
#include <QObject>

namespace wf {

// Turns SIGTERM and SIGINT into an orderly quit of the application (the same
// road as the Quit command), so that a desktop session that logs out loses
// nothing. Install once, after the application object exists.
void installQuitSignalHandlers();

} // namespace wf
