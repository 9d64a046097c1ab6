#include "platform/WebEngineFlags.h"

#include <QList>

namespace wf {

namespace {

// Laying a large book out leaves the page's heap full of dead layout:
// every slice of text is laid out out of sight, measured and moved into
// pages. The first full collections came while the book was still being
// laid out (the JavaScript heap is small, about 10 MB, so its growth
// limit comes early), and the sweep after each handed tens of megabytes
// back to the system a few kilobytes at a time: on a 2,383-page book,
// 800 to 3,000 such returns, which held the page 0.4 to 2 s while the
// reader turned pages. Starting the heap at this size keeps those
// collections out of the layout; the renderer of that book then peaks
// near 380 MB rather than 250 MB.
constexpr const char* kHeapStartFlag = "--initial-old-space-size=256";

bool hasJsFlags(const QByteArray& flags)
{
    const QList<QByteArray> words = flags.split(' ');
    for (const QByteArray& w : words) {
        if (w == "--js-flags" || w.startsWith("--js-flags="))
            return true;
    }
    return false;
}

} // namespace

QByteArray webEngineFlagsWith(const QByteArray& userFlags)
{
    const QByteArray flags = userFlags.trimmed();
    if (hasJsFlags(flags))
        return flags;
    const QByteArray ours = QByteArray("--js-flags=") + kHeapStartFlag;
    return flags.isEmpty() ? ours : flags + ' ' + ours;
}

void applyWebEngineFlags()
{
    qputenv("QTWEBENGINE_CHROMIUM_FLAGS", webEngineFlagsWith(qgetenv("QTWEBENGINE_CHROMIUM_FLAGS")));
}

} // namespace wf
