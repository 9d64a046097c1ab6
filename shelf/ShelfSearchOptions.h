#pragma once
// The kind of library search a library tab asks for: where (type 10 the
// location shown when the search began, anything else the whole library)
// and what (30 file name, 40 content, 50 title, 60 author, 70 publisher).
#include <QUrl>

struct ShelfSearchOptions {
    static constexpr qint64 kInLocation = 10;
    static constexpr qint64 kFileName = 30;
    static constexpr qint64 kContent = 40;
    static constexpr qint64 kTitle = 50;
    static constexpr qint64 kAuthor = 60;
    static constexpr qint64 kPublisher = 70;

    qint64 searchType = 20;
    qint64 searchTargetType = kFileName;
    // Set only for searches in a location (type 10).
    QUrl searchLocation;

    bool inLocation() const { return searchType == kInLocation; }
};
