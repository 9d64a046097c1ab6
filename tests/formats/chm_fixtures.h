#pragma once
// CHM test helpers: the committed books of tests/fixtures/make_chms.py, and
// objects of our own ("/#SYSTEM", "/#WINDOWS", "/#STRINGS", topics) served
// from memory, so that the readers can be fed any bytes without a file.
#include <QByteArray>
#include <QHash>
#include <QString>
#include <QtEndian>

#include <initializer_list>
#include <utility>

#include "formats/chm/CHMObjects.h"

namespace chmtest {

inline QString fixture(const QString& name)
{
    return QStringLiteral(WF_SOURCE_DIR "/tests/fixtures/chm/") + name;
}

class MapSource : public wf::CHMObjectSource {
public:
    MapSource() = default;
    MapSource(std::initializer_list<std::pair<QString, QByteArray>> objects)
    {
        for (const auto& [name, data] : objects)
            m_objects.insert(name, data);
    }
    void insert(const QString& name, const QByteArray& data) { m_objects.insert(name, data); }
    bool exists(const QString& path) const override { return m_objects.contains(path); }
    std::optional<QByteArray> read(const QString& path) const override
    {
        const auto found = m_objects.constFind(path);
        if (found == m_objects.cend() || found->isEmpty())
            return std::nullopt;
        return *found;
    }

private:
    QHash<QString, QByteArray> m_objects;
};

inline QByteArray le32(quint32 v)
{
    QByteArray b(4, '\0');
    qToLittleEndian(v, b.data());
    return b;
}

inline QByteArray le16(quint16 v)
{
    QByteArray b(2, '\0');
    qToLittleEndian(v, b.data());
    return b;
}

// One "/#SYSTEM" entry: code, length, data; length defaults to the data's.
inline QByteArray systemEntry(quint16 code, const QByteArray& data, int length = -1)
{
    return le16(code) + le16(quint16(length < 0 ? data.size() : length)) + data;
}

inline QByteArray cstr(const QByteArray& text)
{
    return text + QByteArray(1, '\0');
}

// The language entry: id, DBCS flag, full-text-search flag.
inline QByteArray languageEntry(quint32 languageId)
{
    return systemEntry(4, le32(languageId) + le32(0) + le32(1) + QByteArray(24, '\0'));
}

inline QByteArray systemObject(const QByteArray& entries, quint32 version = 3)
{
    return le32(version) + entries;
}

// "/#WINDOWS" with one entry of the given size whose fields hold the
// "/#STRINGS" offsets (title 0x14, contents 0x60, index 0x64, default
// 0x68, home 0x6C).
inline QByteArray windowsObject(quint32 count, quint32 entrySize, const QHash<int, quint32>& fields)
{
    QByteArray entry(int(entrySize), '\0');
    for (auto it = fields.cbegin(); it != fields.cend(); ++it)
        if (it.key() + 4 <= entry.size())
            qToLittleEndian(it.value(), entry.data() + it.key());
    return le32(count) + le32(entrySize) + entry;
}

} // namespace chmtest
