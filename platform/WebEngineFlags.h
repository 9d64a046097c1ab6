#pragma once

#include <QByteArray>

namespace wf {

// The web engine's switches as the reading view wants them, given those the
// user set (QTWEBENGINE_CHROMIUM_FLAGS): the JavaScript heap starts large
// enough that laying out a large book brings no full collection (see the
// .cpp). A user's own "--js-flags" are kept as they are, and nothing else
// of theirs changes.
QByteArray webEngineFlagsWith(const QByteArray& userFlags);

// Puts them into QTWEBENGINE_CHROMIUM_FLAGS. Must run in main() before the
// web engine starts (before the application object exists).
void applyWebEngineFlags();

} // namespace wf
