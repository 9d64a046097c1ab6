#pragma once
// What the content area shares with its picture jobs: the requests waiting
// (under the mutex), and the results a job hands back. Private to
// ShelfView's sources.
#include <QImage>
#include <QString>
#include <QVariantMap>

#include <deque>
#include <mutex>

#include "shelf/ShelfView.h"

// The pictures kept in memory at most (in kilobytes): a few screens of
// covers, whatever the size of the folder.
constexpr int kImageCacheKilobytes = 48 * 1024;

inline QString imageKey(const QString& cacheKey, int size)
{
    return cacheKey + QLatin1Char('-') + QString::number(size);
}

struct ShelfView::Shared {
    std::mutex mutex;
    // Newest first: what the viewer shows now is made before what it
    // showed a moment ago.
    std::deque<ShelfItemJob> queue;
    bool running = false;
};

struct ShelfView::ImageResult {
    ShelfItemWeak item;
    QString key;
    QImage image;
    // The book's metadata and fingerprint, when the library had none.
    QVariantMap meta;
    QString fingerprint;
};
