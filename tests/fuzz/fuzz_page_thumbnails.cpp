// Any bytes as a page thumbnail stored in the cache folder by an earlier
// opening (after one byte: the size asked for), read as the thumbnail
// sidebar reads it through the page thumbnail store. The cache folder is
// anybody's: a stored picture is taken only when it is a picture no larger
// than the size asked for, and a damaged one never takes the reader down.
#include <QByteArray>
#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QImage>
#include <QString>
#include <QThread>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <memory>

#include "app/PageThumbnailSource.h"
#include "reader/PageThumbnailStore.h"
#include "support/FuzzEnvironment.h"

using namespace wf;
using wftest::FuzzEnvironment;

namespace {

// A book of three pages that can picture none of them: whatever the store
// shows came from the cache folder.
class StoredOnlySource : public IPageThumbnailSource {
public:
    QString cacheKey() const override { return QStringLiteral("0123456789abcdef0123456789abcdef"); }
    qint64 pageCount() const override { return 3; }
    bool rendersOnWorker() const override { return true; }
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    FuzzEnvironment::instance();
    if (size < 1)
        return 0;
    const int side = 1 + data[0];
    const QByteArray stored(reinterpret_cast<const char*>(data + 1), qsizetype(size - 1));
    auto source = std::make_shared<StoredOnlySource>();
    const QString path = PageThumbnailStore::storedPath(source->cacheKey(), 1, side);
    FuzzEnvironment::clearFolder(QFileInfo(path).absolutePath());
    if (!FuzzEnvironment::writeFile(path, stored))
        __builtin_trap();

    bool ready = false;
    {
        PageThumbnailStore store(source);
        QObject::connect(&store, &PageThumbnailStore::thumbnailReady, [&](qint64 page, int asked) {
            if (page != 1 || asked != side)
                __builtin_trap();
            ready = true;
        });
        store.setWanted({1, 0, 7, -1}, side);
        // (What a worker hands over counts until it is delivered.)
        while (!store.isIdle()) {
            QCoreApplication::sendPostedEvents();
            QThread::yieldCurrentThread();
        }
        QCoreApplication::sendPostedEvents();
        const QImage shown = store.thumbnail(1, side);
        if (ready == shown.isNull())
            __builtin_trap();
        if (!shown.isNull() && std::max(shown.width(), shown.height()) > side)
            __builtin_trap();
        if (!store.thumbnail(0, side).isNull())
            __builtin_trap();
    }
    PageThumbnailStore::waitForStoring();
    return 0;
}
