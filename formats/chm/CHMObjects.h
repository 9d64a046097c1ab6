#pragma once
// The objects of a CHM file by name, and the small functions every CHM
// reader (the book, the quick look, the thumbnail loader) reads them with.
//
// A CHM file is a directory of named objects ("/#SYSTEM", "/html/a.htm").
// CHMObjectSource is the one way in: CHMLibFile reads a real file through
// CHMLib; tests and fuzzers hand in objects of their own, so that the
// metadata loader can be fed any bytes without a file.
//
// Everything in the file is untrusted. CHMLib itself is handed no file
// that would take it down (CHMLibCheck.h). An object's stated length is never
// allocated up front: CHMLibFile reads in steps and keeps only what CHMLib
// really produced, up to kMaxObjectBytes, so a lying directory entry costs
// nothing. Names with NUL are refused (CHMLib would read a shorter name).
//
// Threads: CHMLib handles are not thread-safe; CHMLibFile serialises its
// own calls, so one file may be read from any thread.
#include <QByteArray>
#include <QString>
#include <memory>
#include <mutex>
#include <optional>

struct chmFile;

namespace wf {

class CHMObjectSource {
public:
    virtual ~CHMObjectSource() = default;
    // Whether the file's directory has the name exactly as given.
    virtual bool exists(const QString& path) const = 0;
    // The whole object; nullopt when it is absent or nothing could be read.
    // Safe to call from several threads at once.
    virtual std::optional<QByteArray> read(const QString& path) const = 0;
    // A source of the same objects for another thread to read without
    // waiting for this one; nullptr when this one is as good.
    virtual std::unique_ptr<CHMObjectSource> openAnother() const { return nullptr; }
};

class CHMLibFile : public CHMObjectSource {
public:
    // No object is read beyond this many bytes, whatever its entry says.
    static constexpr qint64 kMaxObjectBytes = qint64(256) << 20;

    // nullptr when CHMLib cannot open the file.
    static std::unique_ptr<CHMLibFile> open(const QString& path);
    ~CHMLibFile() override;
    CHMLibFile(const CHMLibFile&) = delete;
    CHMLibFile& operator=(const CHMLibFile&) = delete;

    bool exists(const QString& path) const override;
    std::optional<QByteArray> read(const QString& path) const override;
    // The same file through a handle of its own.
    std::unique_ptr<CHMObjectSource> openAnother() const override { return open(m_path); }
    // The CHMLib handle, borrowed; use it only under lock().
    chmFile* handle() const { return m_handle; }
    std::mutex& lock() const { return m_mutex; }
    const QString& path() const { return m_path; }
    qint64 fileSize() const { return m_fileSize; }

private:
    CHMLibFile(chmFile* handle, QString path, qint64 fileSize);

    chmFile* m_handle = nullptr;
    QString m_path;
    qint64 m_fileSize = 0;
    mutable std::mutex m_mutex;
};

// A path as CHMLib looks it up: "/" in front when missing; a path that
// begins "///" loses its first two characters; anything else as it is.
QString chmNormalizePath(const QString& path);

// The object at the path as given; when absent, once more with its percent
// escapes decoded (UTF-8), unless that gives the same text.
std::optional<QByteArray> chmRetrieveObjectAtPath(const CHMObjectSource& source, const QString& path);
// The same after chmNormalizePath.
std::optional<QByteArray> chmObjectData(const CHMObjectSource& source, const QString& path);

// An object's text: strictly in the encoding (an IANA name; empty is
// UTF-8), else strictly UTF-8, else ISO Latin-1 when the encoding was UTF-8
// and lossily in the encoding otherwise. Null when the object is absent or
// empty.
QString chmCopyObjectString(const CHMObjectSource& source, const QString& path, const QString& encoding);
// Bytes as chmCopyObjectString decodes them.
QString chmDecodeText(const QByteArray& bytes, const QString& encoding);

// Whether the encoding (an IANA name; empty is UTF-8) is one that gives
// every ASCII byte as its own character, which chmDecodeText then takes
// without a converter.
bool chmEncodingKeepsAscii(const QString& encoding);

// The first of index.htm, default.html and default.htm in the folder that
// exists, else index.html there unchecked.
QString chmDefaultPageInFolder(const CHMObjectSource& source, const QString& folder);

// The Windows code page of a CHM language id (0x0419 -> 1251); 0 for an id
// the table does not list, whose text is then read as UTF-8.
int chmCodePageForLanguageId(quint32 languageId);
// Its IANA name ("windows-1251"); null without a code page.
QString chmEncodingNameForLanguageId(quint32 languageId);

// A topic path of the book made safe to use as an inner path: "./" and "."
// segments dropped, ".." resolved inside the book (never above its root),
// backslashes as slashes, no leading "/". Null for a path that names
// nothing inside the book: empty, NUL, or a scheme of its own ("http:",
// "ms-its:", "C:").
QString chmBookTopicPath(const QString& path);
// The anchor of a topic file in the merged page: its path (no leading "/")
// in lower case with every "/" removed, percent-escaped as UTF-8 unless it
// already is.
QString chmFileKey(const QString& path);
// Whether the path names a picture the help viewer shows as a topic by
// itself (.jpg, .jpeg, .gif, .png, any case).
bool chmIsImagePath(const QString& path);

} // namespace wf
