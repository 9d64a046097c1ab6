#include "platform/KeyedArchive.h"

#include "platform/BinaryPlistWriter.h"
#include "platform/PlistNodes.h"

#include <QColor>
#include <QDateTime>
#include <QFile>
#include <QFont>
#include <QHash>
#include <QSet>

#include <cmath>
#include <limits>
#include <memory>
#include <vector>

// The archive is written by our own binary writer (platform/BinaryPlistWriter:
// libplist's writer is slow on large object tables) and read as libplist
// nodes directly: going through QVariant trees of the whole object table
// (tens of thousands of entries for a large notes file) cost more than the
// archive itself.

namespace wf::KeyedArchive {
namespace {

using PlistNodes::kDateEpoch;
using PlistNodes::itemsOf;
using PlistNodes::NodePtr;
using PlistNodes::parse;
constexpr int kMaxDepth = 256;

QString componentText(double v)
{
    return QString::number(v, 'g', 9);
}

// Font names carry bold and italic the way PostScript names do.
struct FontStyle {
    const char* suffix;
    bool bold;
    bool italic;
};
constexpr FontStyle kFontStyles[] = {
    {"-BoldItalic", true, true}, {"-BoldOblique", true, true}, {"-Bold", true, false},
    {"-Italic", false, true},    {"-Oblique", false, true},
};

QString fontName(const QFont& font)
{
    QString name = font.family();
    if (font.bold() && font.italic())
        name += QLatin1String("-BoldItalic");
    else if (font.bold())
        name += QLatin1String("-Bold");
    else if (font.italic())
        name += QLatin1String("-Italic");
    return name;
}

QFont fontFromName(QString name, double size)
{
    bool bold = false;
    bool italic = false;
    for (const FontStyle& s : kFontStyles) {
        const QLatin1String suffix(s.suffix);
        if (name.size() > suffix.size() && name.endsWith(suffix)) {
            name.chop(suffix.size());
            bold = s.bold;
            italic = s.italic;
            break;
        }
    }
    QFont font(name);
    if (size > 0 && std::isfinite(size))
        font.setPointSizeF(std::min(size, 1000.0));
    font.setBold(bold);
    font.setItalic(italic);
    return font;
}

// ---- writing ----------------------------------------------------------------------------

class Archiver {
public:
    using Ref = BinaryPlistWriter::Ref;

    Archiver() { m_table.push_back(m_w.addAsciiKey("$null")); }

    QByteArray finish(const QVariant& root, bool* ok)
    {
        const quint64 top = encode(root, 0, ok);
        if (!*ok)
            return {};
        const Ref objects = m_w.addArray(std::move(m_table));
        const Ref topDict = m_w.addDict({{m_w.addAsciiKey("root"), m_w.addUid(top)}});
        const Ref archive = m_w.addDict({{m_w.addAsciiKey("$archiver"), m_w.addAsciiKey("NSKeyedArchiver")},
                                         {m_w.addAsciiKey("$objects"), objects},
                                         {m_w.addAsciiKey("$top"), topDict},
                                         {m_w.addAsciiKey("$version"), m_w.addInteger(100000)}});
        return m_w.finish(archive);
    }

private:
    // Puts an object into the archive's table: its index is its UID.
    quint64 add(Ref object)
    {
        m_table.push_back(object);
        return quint64(m_table.size() - 1);
    }

    quint64 classUid(const char* name)
    {
        auto it = m_classes.constFind(name);
        if (it != m_classes.constEnd())
            return *it;
        const Ref chain = m_w.addArray({m_w.addAsciiKey(name), m_w.addAsciiKey("NSObject")});
        const quint64 n =
            add(m_w.addDict({{m_w.addAsciiKey("$classname"), m_w.addAsciiKey(name)}, {m_w.addAsciiKey("$classes"), chain}}));
        m_classes.insert(name, n);
        return n;
    }

    quint64 stringUid(const QString& s)
    {
        auto it = m_strings.constFind(s);
        if (it != m_strings.constEnd())
            return *it;
        const quint64 n = add(m_w.addString(s));
        m_strings.insert(s, n);
        return n;
    }

    // An object of a class with the given entries (the class entry added here).
    quint64 addObject(const char* className, std::vector<std::pair<Ref, Ref>> entries)
    {
        entries.emplace_back(m_w.addAsciiKey("$class"), m_w.addUid(classUid(className)));
        return add(m_w.addDict(std::move(entries)));
    }

    // The index of the encoded value; 0 (nil) for an invalid one.
    quint64 encode(const QVariant& v, int depth, bool* ok)
    {
        if (depth > kMaxDepth) {
            *ok = false;
            return 0;
        }
        if (!v.isValid())
            return 0;
        const int type = v.metaType().id();
        if (type == qMetaTypeId<AttributedString>()) {
            const quint64 text = stringUid(v.value<AttributedString>().string);
            return addObject("NSAttributedString", {{m_w.addAsciiKey("NSString"), m_w.addUid(text)}});
        }
        switch (type) {
        case QMetaType::QString:
            return stringUid(v.toString());
        case QMetaType::QVariantMap:
        case QMetaType::QVariantHash: {
            const QVariantMap map = v.toMap();
            std::vector<Ref> keys;
            std::vector<Ref> values;
            keys.reserve(size_t(map.size()));
            values.reserve(size_t(map.size()));
            for (auto it = map.cbegin(); it != map.cend(); ++it) {
                const quint64 value = encode(it.value(), depth + 1, ok);
                if (!*ok)
                    return 0;
                if (value == 0)
                    continue;
                keys.push_back(m_w.addUid(stringUid(it.key())));
                values.push_back(m_w.addUid(value));
            }
            return addObject("NSDictionary", {{m_w.addAsciiKey("NS.keys"), m_w.addArray(std::move(keys))},
                                              {m_w.addAsciiKey("NS.objects"), m_w.addArray(std::move(values))}});
        }
        case QMetaType::QVariantList:
        case QMetaType::QStringList: {
            const QVariantList list = v.toList();
            std::vector<Ref> items;
            items.reserve(size_t(list.size()));
            for (const QVariant& item : list) {
                const quint64 n = encode(item, depth + 1, ok);
                if (!*ok)
                    return 0;
                if (n != 0)
                    items.push_back(m_w.addUid(n));
            }
            return addObject("NSArray", {{m_w.addAsciiKey("NS.objects"), m_w.addArray(std::move(items))}});
        }
        case QMetaType::Bool:
            return add(m_w.addBool(v.toBool()));
        case QMetaType::Int:
        case QMetaType::Long:
        case QMetaType::LongLong:
        case QMetaType::Short:
            return add(m_w.addInteger(v.toLongLong()));
        case QMetaType::UInt:
        case QMetaType::ULong:
        case QMetaType::ULongLong:
        case QMetaType::UShort:
            return add(m_w.addUnsigned(v.toULongLong()));
        case QMetaType::Double:
        case QMetaType::Float:
            return add(m_w.addReal(v.toDouble()));
        case QMetaType::QByteArray:
            return add(m_w.addData(v.toByteArray()));
        case QMetaType::QDateTime: {
            const QDateTime t = v.toDateTime();
            if (!t.isValid())
                return 0;
            const double time = double(t.toMSecsSinceEpoch() - kDateEpoch * 1000) / 1000.0;
            return addObject("NSDate", {{m_w.addAsciiKey("NS.time"), m_w.addReal(time)}});
        }
        case QMetaType::QColor: {
            const QColor c = v.value<QColor>().toRgb();
            if (!c.isValid())
                return 0;
            QString text = componentText(c.redF()) + QLatin1Char(' ') + componentText(c.greenF()) +
                           QLatin1Char(' ') + componentText(c.blueF());
            if (c.alpha() != 255)
                text += QLatin1Char(' ') + componentText(c.alphaF());
            QByteArray bytes = text.toLatin1();
            bytes.append('\0');
            return addObject("NSColor", {{m_w.addAsciiKey("NSColorSpace"), m_w.addInteger(2)},  // device RGB
                                         {m_w.addAsciiKey("NSRGB"), m_w.addData(bytes)}});
        }
        case QMetaType::QFont: {
            const QFont f = v.value<QFont>();
            const quint64 name = stringUid(fontName(f));
            return addObject("NSFont", {{m_w.addAsciiKey("NSName"), m_w.addUid(name)},
                                        {m_w.addAsciiKey("NSSize"), m_w.addReal(f.pointSizeF() > 0 ? f.pointSizeF() : 12.0)},
                                        {m_w.addAsciiKey("NSfFlags"), m_w.addInteger(16)}});
        }
        default:
            *ok = false;
            return 0;
        }
    }

    BinaryPlistWriter m_w;
    std::vector<Ref> m_table;
    QHash<QString, quint64> m_strings;
    QHash<QByteArray, quint64> m_classes;
};

// ---- reading ----------------------------------------------------------------------------

// The reference a node holds: a UID, or in XML archives {"CF$UID": n}.
std::optional<quint64> uidOf(plist_t node)
{
    if (!node)
        return std::nullopt;
    const plist_type type = plist_get_node_type(node);
    if (type == PLIST_UID)
        return PlistNodes::uidOf(node);
    if (type == PLIST_DICT && plist_dict_get_size(node) == 1) {
        plist_t n = plist_dict_get_item(node, "CF$UID");
        if (n && plist_get_node_type(n) == PLIST_UINT)
            return PlistNodes::uintOf(n);
    }
    return std::nullopt;
}

using PlistNodes::stringOf;

QByteArray dataOf(plist_t node)
{
    if (!node || plist_get_node_type(node) != PLIST_DATA)
        return {};
    return PlistNodes::dataOf(node);
}

std::optional<double> numberOf(plist_t node)
{
    if (!node)
        return std::nullopt;
    switch (plist_get_node_type(node)) {
    case PLIST_UINT:
        return double(qint64(PlistNodes::uintOf(node)));
    case PLIST_REAL:
        return PlistNodes::realOf(node);
    case PLIST_BOOLEAN:
        return PlistNodes::boolOf(node) ? 1.0 : 0.0;
    default:
        return std::nullopt;
    }
}


class Unarchiver {
public:
    explicit Unarchiver(std::vector<plist_t> objects) : m_objects(std::move(objects)) {}

    QVariant decodeRef(plist_t ref, int depth)
    {
        const std::optional<quint64> n = uidOf(ref);
        if (!n || *n == 0 || *n >= m_objects.size() || depth > kMaxDepth)
            return {};
        auto done = m_decoded.constFind(*n);
        if (done != m_decoded.constEnd())
            return *done;
        // A reference back into an object being decoded is a cycle: nil.
        if (m_inProgress.contains(*n))
            return {};
        m_inProgress.insert(*n);
        QVariant v = decodeObject(m_objects[*n], depth);
        m_inProgress.remove(*n);
        m_decoded.insert(*n, v);
        return v;
    }

private:
    QByteArray className(plist_t obj) const
    {
        const std::optional<quint64> n = uidOf(plist_dict_get_item(obj, "$class"));
        if (!n || *n >= m_objects.size())
            return {};
        plist_t cls = m_objects[*n];
        if (plist_get_node_type(cls) != PLIST_DICT)
            return {};
        plist_t name = plist_dict_get_item(cls, "$classname");
        if (!name || plist_get_node_type(name) != PLIST_STRING)
            return {};
        uint64_t len = 0;
        const char* p = plist_get_string_ptr(name, &len);
        return QByteArray(p ? p : "", p ? qsizetype(len) : 0);
    }

    static QList<double> components(const QByteArray& data)
    {
        const qsizetype nul = data.indexOf('\0');
        const QList<QByteArray> parts = data.left(nul < 0 ? data.size() : nul).simplified().split(' ');
        QList<double> out;
        for (const QByteArray& p : parts) {
            bool ok = false;
            const double d = p.toDouble(&ok);
            out.append(ok && std::isfinite(d) ? std::clamp(d, 0.0, 1.0) : 0.0);
            if (out.size() == 5)
                break;
        }
        return out;
    }

    QVariant decodeColor(plist_t obj, int depth)
    {
        const double spaceNumber = numberOf(plist_dict_get_item(obj, "NSColorSpace")).value_or(0);
        const qint64 space = std::isfinite(spaceNumber) && std::fabs(spaceNumber) < 1e6 ? qint64(spaceNumber) : 0;
        auto at = [](const QList<double>& c, qsizetype i, double fallback) { return i < c.size() ? c[i] : fallback; };
        switch (space) {
        case 1:
        case 2: {
            const QList<double> c = components(dataOf(plist_dict_get_item(obj, "NSRGB")));
            return QColor::fromRgbF(float(at(c, 0, 0)), float(at(c, 1, 0)), float(at(c, 2, 0)), float(at(c, 3, 1)));
        }
        case 3:
        case 4: {
            const QList<double> c = components(dataOf(plist_dict_get_item(obj, "NSWhite")));
            const float w = float(at(c, 0, 0));
            return QColor::fromRgbF(w, w, w, float(at(c, 1, 1)));
        }
        case 5: {
            const QList<double> c = components(dataOf(plist_dict_get_item(obj, "NSCMYK")));
            return QColor::fromCmykF(float(at(c, 0, 0)), float(at(c, 1, 0)), float(at(c, 2, 0)), float(at(c, 3, 0)),
                                     float(at(c, 4, 1)))
                .toRgb();
        }
        default: {
            // A named or other colour may carry its value as a nested colour.
            const QVariant nested = decodeRef(plist_dict_get_item(obj, "NSColor"), depth + 1);
            return nested.metaType().id() == QMetaType::QColor ? nested : QVariant();
        }
        }
    }

    QVariant decodeObject(plist_t node, int depth)
    {
        switch (plist_get_node_type(node)) {
        case PLIST_STRING:
            return stringOf(node);
        case PLIST_UINT:
            return qint64(PlistNodes::uintOf(node));
        case PLIST_REAL:
            return PlistNodes::realOf(node);
        case PLIST_BOOLEAN:
            return PlistNodes::boolOf(node);
        case PLIST_DATA:
            return dataOf(node);
        case PLIST_DICT:
            break;
        default:
            return {};
        }
        const QByteArray cls = className(node);
        if (cls == "NSDictionary" || cls == "NSMutableDictionary") {
            const std::vector<plist_t> keys = itemsOf(plist_dict_get_item(node, "NS.keys"));
            const std::vector<plist_t> values = itemsOf(plist_dict_get_item(node, "NS.objects"));
            QVariantMap out;
            const size_t n = std::min(keys.size(), values.size());
            for (size_t i = 0; i < n; ++i) {
                const QVariant key = decodeRef(keys[i], depth + 1);
                if (key.metaType().id() != QMetaType::QString)
                    continue;
                QVariant value = decodeRef(values[i], depth + 1);
                if (value.isValid())
                    out.insert(key.toString(), std::move(value));
            }
            return out;
        }
        if (cls == "NSArray" || cls == "NSMutableArray" || cls == "NSSet" || cls == "NSMutableSet") {
            const std::vector<plist_t> refs = itemsOf(plist_dict_get_item(node, "NS.objects"));
            QVariantList out;
            out.reserve(qsizetype(refs.size()));
            for (plist_t r : refs) {
                QVariant item = decodeRef(r, depth + 1);
                if (item.isValid())
                    out.append(std::move(item));
            }
            return out;
        }
        if (cls == "NSString" || cls == "NSMutableString") {
            plist_t s = plist_dict_get_item(node, "NS.string");
            if (s && plist_get_node_type(s) == PLIST_STRING)
                return stringOf(s);
            return QString::fromUtf8(dataOf(plist_dict_get_item(node, "NS.bytes")));
        }
        if (cls == "NSData" || cls == "NSMutableData")
            return dataOf(plist_dict_get_item(node, "NS.data"));
        if (cls == "NSDate") {
            const double t = numberOf(plist_dict_get_item(node, "NS.time")).value_or(std::nan(""));
            // Beyond a few thousand years either way is no date of ours.
            if (!std::isfinite(t) || std::fabs(t) > 1e11)
                return {};
            return QDateTime::fromMSecsSinceEpoch(kDateEpoch * 1000 + qint64(std::llround(t * 1000.0)), Qt::UTC);
        }
        if (cls == "NSColor")
            return decodeColor(node, depth);
        if (cls == "NSFont") {
            const QVariant name = decodeRef(plist_dict_get_item(node, "NSName"), depth + 1);
            if (name.metaType().id() != QMetaType::QString)
                return {};
            return fontFromName(name.toString(), numberOf(plist_dict_get_item(node, "NSSize")).value_or(0));
        }
        if (cls == "NSAttributedString" || cls == "NSMutableAttributedString") {
            const QVariant s = decodeRef(plist_dict_get_item(node, "NSString"), depth + 1);
            if (s.metaType().id() != QMetaType::QString)
                return {};
            return QVariant::fromValue(AttributedString{s.toString()});
        }
        return {};
    }

    std::vector<plist_t> m_objects;
    QHash<quint64, QVariant> m_decoded;
    QSet<quint64> m_inProgress;
};

void fail(QString* error, const char* reason)
{
    if (error)
        *error = QString::fromLatin1(reason);
}

} // namespace

QByteArray archivedDataWithRootObject(const QVariant& root)
{
    Archiver archiver;
    bool ok = true;
    QByteArray data = archiver.finish(root, &ok);
    return ok ? data : QByteArray();
}

QVariant unarchiveObjectWithData(const QByteArray& data, QString* error)
{
    if (data.isEmpty() || data.size() > std::numeric_limits<int32_t>::max()) {
        fail(error, "no data");
        return {};
    }
    const NodePtr holder = parse(data);
    plist_t node = holder.get();
    if (!node || plist_get_node_type(node) != PLIST_DICT) {
        fail(error, "not a property list");
        return {};
    }
    plist_t objects = plist_dict_get_item(node, "$objects");
    plist_t top = plist_dict_get_item(node, "$top");
    if (!objects || plist_get_node_type(objects) != PLIST_ARRAY || !top || plist_get_node_type(top) != PLIST_DICT) {
        fail(error, "not a keyed archive");
        return {};
    }
    Unarchiver unarchiver(itemsOf(objects));
    QVariant root = unarchiver.decodeRef(plist_dict_get_item(top, "root"), 0);
    if (!root.isValid())
        fail(error, "the archive has no root object");
    return root;
}

QVariant unarchiveObjectWithFile(const QString& path, QString* error)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) {
        if (error)
            *error = f.errorString();
        return {};
    }
    if (f.size() > kMaxArchiveBytes) {
        fail(error, "the file is too large for a keyed archive");
        return {};
    }
    // Its own size: a read of the largest size allowed would first allocate all of it.
    return unarchiveObjectWithData(f.read(f.size()), error);
}

} // namespace wf::KeyedArchive
