#pragma once
// The XDG folders that stand for the user's application support, caches and
// preferences folders. Each is computed once and then cached; the first call
// creates the folder when it is missing.
#include <QString>

namespace wf::Paths {

QString supportFolder();      // $XDG_DATA_HOME/Wrenfield
QString discardableFolder();  // $XDG_CACHE_HOME/Wrenfield
QString configFolder();       // $XDG_CONFIG_HOME/Wrenfield
QString runtimeFolder();      // $XDG_RUNTIME_DIR (or a private folder under /tmp)

// Resource folder of the application (compiled-in ":/").
QString resourcePath(const QString& name);

// Tests point the XDG variables elsewhere and call this to forget the cache.
void resetForTesting();

} // namespace wf::Paths
