#include "platform/Plist.h"

#include "platform/AtomicFile.h"
#include "platform/PlistNodes.h"

#include <QDateTime>
#include <QFile>
#include <QTimeZone>

#include <cmath>
#include <limits>
#include <memory>

namespace wf::Plist {
namespace {

using PlistNodes::kDateEpoch;
using PlistNodes::NodePtr;

plist_t toNode(const QVariant& v, int depth)
{
    if (depth > 512)
        return nullptr;
    const int type = v.metaType().id();
    if (type == qMetaTypeId<PlistUid>())
        return plist_new_uid(v.value<PlistUid>().value);
    switch (type) {
    case QMetaType::QVariantMap: {
        plist_t dict = plist_new_dict();
        const QVariantMap map = v.toMap();
        for (auto it = map.cbegin(); it != map.cend(); ++it) {
            plist_t child = toNode(it.value(), depth + 1);
            if (!child) {
                plist_free(dict);
                return nullptr;
            }
            plist_dict_set_item(dict, it.key().toUtf8().constData(), child);
        }
        return dict;
    }
    case QMetaType::QVariantHash: {
        QVariantMap m;
        const QVariantHash h = v.toHash();
        for (auto it = h.cbegin(); it != h.cend(); ++it)
            m.insert(it.key(), it.value());
        return toNode(m, depth);
    }
    case QMetaType::QVariantList:
    case QMetaType::QStringList: {
        plist_t arr = plist_new_array();
        const QVariantList list = v.toList();
        for (const QVariant& item : list) {
            plist_t child = toNode(item, depth + 1);
            if (!child) {
                plist_free(arr);
                return nullptr;
            }
            plist_array_append_item(arr, child);
        }
        return arr;
    }
    case QMetaType::QString:
        return plist_new_string(v.toString().toUtf8().constData());
    case QMetaType::QByteArray: {
        const QByteArray b = v.toByteArray();
        return plist_new_data(b.constData(), quint64(b.size()));
    }
    case QMetaType::Bool:
        return plist_new_bool(v.toBool() ? 1 : 0);
    case QMetaType::Int:
    case QMetaType::Long:
    case QMetaType::LongLong:
    case QMetaType::Short:
    case QMetaType::Char:
    case QMetaType::SChar:
        // libplist keeps integers as 64 bits; a negative value keeps its bits.
        return plist_new_uint(static_cast<uint64_t>(v.toLongLong()));
    case QMetaType::UInt:
    case QMetaType::ULong:
    case QMetaType::ULongLong:
    case QMetaType::UShort:
    case QMetaType::UChar:
        return plist_new_uint(v.toULongLong());
    case QMetaType::Double:
    case QMetaType::Float:
        return plist_new_real(v.toDouble());
    case QMetaType::QDateTime: {
        const qint64 ms = v.toDateTime().toMSecsSinceEpoch() - kDateEpoch * 1000;
        qint64 sec = ms / 1000;
        qint64 rem = ms % 1000;
        if (rem < 0) {
            rem += 1000;
            --sec;
        }
        if (sec > std::numeric_limits<int32_t>::max() || sec < std::numeric_limits<int32_t>::min())
            return nullptr;
        return plist_new_date(int32_t(sec), int32_t(rem * 1000));
    }
    default:
        return nullptr;
    }
}

QVariant fromNode(plist_t node, int depth)
{
    if (!node || depth > 512)
        return {};
    switch (plist_get_node_type(node)) {
    case PLIST_DICT: {
        QVariantMap map;
        plist_dict_iter it = nullptr;
        plist_dict_new_iter(node, &it);
        for (;;) {
            char* key = nullptr;
            plist_t val = nullptr;
            plist_dict_next_item(node, it, &key, &val);
            if (!val) {
                free(key);
                break;
            }
            map.insert(QString::fromUtf8(key ? key : ""), fromNode(val, depth + 1));
            free(key);
        }
        free(it);
        // XML has no UID element: keyed archives write {"CF$UID": n}.
        if (map.size() == 1) {
            const QVariant uid = map.value(QStringLiteral("CF$UID"));
            if (uid.metaType().id() == QMetaType::LongLong)
                return QVariant::fromValue(PlistUid{quint64(uid.toLongLong())});
        }
        return map;
    }
    case PLIST_ARRAY: {
        QVariantList list;
        const std::vector<plist_t> items = PlistNodes::itemsOf(node);
        list.reserve(qsizetype(items.size()));
        for (plist_t item : items)
            list.append(fromNode(item, depth + 1));
        return list;
    }
    case PLIST_STRING:
        return PlistNodes::stringOf(node);
    case PLIST_DATA:
        return PlistNodes::dataOf(node);
    case PLIST_BOOLEAN:
        return PlistNodes::boolOf(node);
    case PLIST_UINT:
        return qint64(PlistNodes::uintOf(node));
    case PLIST_REAL:
        return PlistNodes::realOf(node);
    case PLIST_DATE: {
        int32_t sec = 0, usec = 0;
        plist_get_date_val(node, &sec, &usec);
        return QDateTime::fromMSecsSinceEpoch((qint64(sec) + kDateEpoch) * 1000 + usec / 1000,
                                              Qt::UTC);
    }
    case PLIST_UID:
        return QVariant::fromValue(PlistUid{PlistNodes::uidOf(node)});
    default:
        return {};
    }
}

} // namespace

QByteArray toData(const QVariant& value, Format format)
{
    NodePtr node(toNode(value, 0));
    if (!node)
        return {};
    char* out = nullptr;
    uint32_t len = 0;
    if (format == Format::Binary) {
        plist_to_bin(static_cast<plist_t>(node.get()), &out, &len);
        QByteArray result(out, out ? qsizetype(len) : 0);
        plist_to_bin_free(out);
        return result;
    }
    plist_to_xml(static_cast<plist_t>(node.get()), &out, &len);
    QByteArray result(out, out ? qsizetype(len) : 0);
    plist_to_xml_free(out);
    return result;
}

QVariant fromData(const QByteArray& data)
{
    const NodePtr holder = PlistNodes::parse(data);
    return fromNode(holder.get(), 0);
}

bool writeFile(const QString& path, const QVariant& value, Format format, QString* error)
{
    const QByteArray data = toData(value, format);
    if (data.isEmpty()) {
        if (error)
            *error = QStringLiteral("the value has no property list form");
        return false;
    }
    return writeFileAtomically(path, data, error);
}

QVariant readFile(const QString& path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return {};
    // Property lists arrive from the sync folder too: one that is far larger than any we
    // write is not read into memory.
    constexpr qint64 kMaxPlistBytes = 64 * 1024 * 1024;
    if (f.size() > kMaxPlistBytes) {
        qWarning("%s is too large for a property list", qPrintable(path));
        return {};
    }
    return fromData(f.read(kMaxPlistBytes));
}

} // namespace wf::Plist
