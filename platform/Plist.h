#pragma once
// Property lists (binary and XML) to and from QVariant, through libplist.
//
// Types: QVariantMap = dict, QVariantList = array, QString = string,
// QByteArray = data, bool, integers (read back as qint64), double = real,
// QDateTime = date, wf::PlistUid = UID (keyed archives).
#include <QByteArray>
#include <QMetaType>
#include <QString>
#include <QVariant>

namespace wf {

struct PlistUid {
    quint64 value = 0;
    bool operator==(const PlistUid& o) const { return value == o.value; }
};

namespace Plist {

enum class Format { Binary, Xml };

// Serialises; an empty array on a value that has no plist form.
QByteArray toData(const QVariant& value, Format format);
// Parses binary or XML (detected); an invalid QVariant when the data is not a plist.
QVariant fromData(const QByteArray& data);

// Atomic write (temp file + rename); false when the value or the file failed
// (the old file is then as it was), with *error (when given) saying why.
bool writeFile(const QString& path, const QVariant& value, Format format = Format::Binary, QString* error = nullptr);
// Invalid QVariant when the file is missing or not a plist.
QVariant readFile(const QString& path);

} // namespace Plist
} // namespace wf

Q_DECLARE_METATYPE(wf::PlistUid)
