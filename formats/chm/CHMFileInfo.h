#pragma once
// An open CHM file and what its system objects say about it: title, the
// contents and index files, the default and home pages, and the text
// encoding of its strings and topic files.
//
// chmLoadFileInfo reads "/#WINDOWS", "/#STRINGS" and "/#SYSTEM" through
// CHMSystemReader, a bounded reader: every offset, count and entry length
// in those objects is checked against the object before use, a string
// without its NUL ends at the object's end, and a malformed object gives
// less metadata, never a read outside it. The source is any
// CHMObjectSource, so tests feed it objects of their own.
//
// Owned by its reader (or a quick-look object); filled once on the thread
// that made it, then only read.
#include <QByteArray>
#include <QString>
#include <memory>

#include "formats/chm/CHMObjects.h"

namespace wf {

class CHMFileInfo {
public:
    explicit CHMFileInfo(std::unique_ptr<CHMObjectSource> source);
    // initWithFile: nullptr when CHMLib cannot open the file.
    static std::unique_ptr<CHMFileInfo> initWithFile(const QString& path);

    const CHMObjectSource& source() const { return *m_source; }
    // The CHMLib file when the source is one; nullptr otherwise.
    CHMLibFile* chmFile() const { return dynamic_cast<CHMLibFile*>(m_source.get()); }

    // An IANA name; "UTF-8" while none is set.
    QString currentEncoding() const { return _encoding.isEmpty() ? QStringLiteral("UTF-8") : _encoding; }
    void setCurrentEncoding(const QString& encoding) { _encoding = encoding; }

    quint32 chmVersion = 0;
    QString chmHomeFile;
    QString chmDefaultFile;
    QString tocPath;
    QString indexPath;
    QString chmTocFile_HHPOptions;
    QString chmIndexFile_HHPOptions;
    QString chmDefaultTopic_HHPOptions;
    QString chmTitle_HHPOptions;
    QString chmTitle;
    // The custom name, or the one of the language id; null when neither.
    QString encodingName;
    bool chmDBCSInUse = false;
    bool chmFullTextSearchOn = false;

private:
    std::unique_ptr<CHMObjectSource> m_source;
    QString _encoding;  // empty: UTF-8
};

// Little-endian fields of a system object, each read only when it lies
// wholly inside the object.
class CHMSystemReader {
public:
    explicit CHMSystemReader(const QByteArray& data) : m_data(data) {}
    qsizetype size() const { return m_data.size(); }
    bool has(qsizetype offset, qsizetype length) const
    {
        return offset >= 0 && length >= 0 && offset <= m_data.size() && length <= m_data.size() - offset;
    }
    // 0 when the field is not inside the object.
    quint32 u32(qsizetype offset) const;
    quint16 u16(qsizetype offset) const;
    // The bytes from offset to the first NUL, or to the end of the object
    // (at most maxBytes); empty outside the object.
    QByteArray cString(qsizetype offset, qsizetype maxBytes = 64 * 1024) const;

private:
    const QByteArray& m_data;
};

// Fills the metadata; false when the file has no "/#SYSTEM" object. A
// non-empty custom encoding name decides the encoding of every string;
// without one the language id of "/#SYSTEM" does.
bool chmLoadFileInfo(CHMFileInfo& info, const QString& customEncodingName);

} // namespace wf
