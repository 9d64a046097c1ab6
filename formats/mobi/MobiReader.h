#pragma once
// Our own reader of MOBI, AZW and PRC books: a PalmDB container layer (the
// record offset table and record reads), a book layer (record 0 with its
// PalmDOC and MOBI headers, the EXTH metadata, the text and image records)
// and the handle that the rest of the program holds. All numbers in the file
// are big-endian.
//
// Reads go through pread on the handle's descriptor, so they never move the
// stream's position and may come from several threads at once (the content
// scheme serves images from a thread pool); the stream itself is what the
// MOBI library reads after a rewind. The lazily built values (the text, the
// first image record) are guarded per handle.
#include <QByteArray>
#include <QMap>
#include <QString>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

#include "formats/mobi/MobiBytes.h"
#include "formats/mobi/MobiDecompressor.h"

namespace wf {

struct PalmDatabase {
    std::vector<uint32_t> recordOffsets;
    FILE* stream = nullptr;  // owned by the handle
    uint64_t fileSize = 0;
    char typeCreator[8] = {};
    uint16_t recordCount = 0;
    uint16_t listedRecordCount = 0;  // as the header says, whole in the file or not
    bool ok = false;
};

// Reads the header and the record list of the database in stream. A list
// cut short by the end of the file keeps the entries that are whole.
bool palmOpenDatabase(PalmDatabase& database, FILE* stream);
// Record i from its offset to the next record's (or the end of the file),
// cut at the end of the file; nothing when i is outside the list, the offset
// lies past the end, or the next offset comes before it.
std::optional<QByteArray> palmReadRecord(const PalmDatabase& database, uint32_t index);

enum MobiEncodingIndex : uint8_t { kMobiUTF8 = 0, kMobiWindows1252 = 1 };

struct MobiBook {
    PalmDatabase database;
    std::unique_ptr<MobiDecompressor> decompressor;
    uint32_t textLength = 0;  // 0: no limit
    uint16_t textRecordCount = 0;
    uint16_t textRecordSize = 0;
    bool ok = false;
    uint32_t firstImageRecord = 0;  // 0: not known yet
    bool firstImageSearched = false;  // a failed search is not repeated per image
    QMap<QString, QString> metadata;
    QString stringEncoding;  // IANA name: "UTF-8" or "windows-1252"
    uint8_t encodingIndex = kMobiUTF8;
    bool encrypted = false;
    uint32_t startReading = 0;
    uint32_t thumbnailOffset = 0xFFFFFFFF;
    uint32_t coverOffset = 0xFFFFFFFF;
    std::mutex imageLock;  // guards the search for the first image record
};

struct MobiHandle {
    FILE* stream = nullptr;
    MobiBook book;
    std::mutex textLock;    // guards rawText and cachedText
    std::mutex streamLock;  // held while the MOBI library reads the stream
    QByteArray rawText;   // the assembled text bytes (empty until assembled)
    QString cachedText;   // null until first asked for
    ~MobiHandle();
};

// Releases everything the handle holds and closes its stream. Null is fine.
void mobiCloseFile(MobiHandle* handle);
struct MobiHandleCloser {
    void operator()(MobiHandle* handle) const { mobiCloseFile(handle); }
};
using MobiHandlePtr = std::unique_ptr<MobiHandle, MobiHandleCloser>;

// Opens an existing regular file and parses its container and record 0.
// Null for every failure (no message).
MobiHandlePtr mobiOpenHandle(const QString& path);
MobiHandlePtr mobiOpenFile(const QString& path);

// Parses the database and record 0 of an open stream into book. On failure
// the book's ok flag is reset and everything read is dropped.
bool mobiParseRecord0(MobiBook& book, FILE* stream);
// The full name and the EXTH records of record 0.
void mobiParseEXTH(MobiBook& book, MobiBytes record0);

// The whole text, decoded in the book's encoding, assembled on first use and
// cached. Undecodable bytes become U+FFFD and a UTF-8 sequence cut by the
// text length is dropped, so a damaged book still reads. Null only when the
// book did not open cleanly.
QString mobiBookText(MobiHandle* handle);
// Whether the file ends before the records its list names: the list itself
// is cut, or records start at or past the end of the file (a download or a
// copy that stopped). The book still opens with the records it has.
bool mobiFileCutShort(const MobiHandle* handle);
// Releases the cached string; the assembled bytes stay.
void mobiDropText(MobiHandle* handle);
// The assembled text bytes (after mobiBookText), and releasing them.
QByteArray mobiRawText(MobiHandle* handle);
void mobiFreeRawText(MobiHandle* handle);
// Assembles the text bytes of records 1..textRecordCount; limit in bytes, or
// -1 for the whole book. Also stores them as the handle's raw text.
QByteArray mobiAssembleText(MobiHandle* handle, qint64 limit);

// The most text bytes a book may decode to: 32 times its file, at least
// 1 MB. Real books compress two or three times at most; a hostile one is
// cut there rather than allowed to claim memory without end.
uint64_t mobiTextCap(const MobiHandle* handle);

// The book encoding's IANA name; *index gets 0 for UTF-8, 1 for Windows-1252.
QString mobiTextEncoding(MobiHandle* handle, uint8_t* index = nullptr);
// 1, 2 or 72; 0 for a null handle.
uint32_t mobiCompressionType(MobiHandle* handle);
// Whether the text records can be decoded at all: false for a null handle
// and for a HUFF/CDIC book whose tables could not be loaded.
bool mobiTextDecodable(MobiHandle* handle);
// "title", "author", "publisher" ... (empty for a null handle).
QMap<QString, QString> mobiMetadata(MobiHandle* handle);

// Image n (0-based, counted from the first image record), or a null array.
QByteArray mobiImageRecord(MobiHandle* handle, qint64 n);
QByteArray mobiCoverImage(MobiHandle* handle);
// The cover's image number, -1 when the book names none.
qint64 mobiCoverIndex(MobiHandle* handle);
// The first image record, searched for when record 0 did not give it; 0 when
// there is none.
uint32_t mobiFindFirstImage(MobiHandle* handle);

FILE* mobiFileStream(MobiHandle* handle);

// Bytes in the given encoding (0 UTF-8, 1 Windows-1252), never failing:
// each ill-formed UTF-8 subpart becomes one U+FFFD, and a sequence cut at the
// end is dropped.
QString mobiStringFromBytes(MobiBytes bytes, uint8_t encodingIndex);
// Where byte positions of the bytes fall in mobiStringFromBytes of them, in
// UTF-16 units: -1 for a position inside a character or past the decoded
// end. The positions may come in any order.
std::vector<qint64> mobiCharPositions(MobiBytes bytes, uint8_t encodingIndex,
                                      const std::vector<qint64>& bytePositions);

} // namespace wf
