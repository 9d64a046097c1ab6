#pragma once
// The fingerprint of a book file: the MD5 of its bytes as 32 lower-case hex
// digits. It keys the notes, caches, indexes and covers of a book.
#include <QString>

// Null when the path is not a regular file (a pipe, socket or device, even
// through a link) or can't be opened or read to its end: an unknown
// fingerprint, never the digest of content we did not see. Files of
// kFingerprintStreamThreshold bytes or more are streamed in chunks of
// kFingerprintStreamChunk bytes; smaller ones are read in one piece.
QString fingerprintOfFile(const QString& path);
// Streams the file in chunks of chunkSize bytes (4096 when 0 or less).
QString streamedFileFingerprint(const QString& path, qint64 chunkSize = 0);

inline constexpr qint64 kFingerprintStreamThreshold = 102400001;
inline constexpr qint64 kFingerprintStreamChunk = 64 * 1024;
