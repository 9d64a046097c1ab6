#include "platform/KeyedArchive.h"

#include "platform/BinaryPlistReader.h"
#include "platform/BinaryPlistWriter.h"
#include "platform/LargeBuffers.h"
#include "platform/PlistNodes.h"

#include <QColor>
#include <QDateTime>
#include <QFile>
#include <QFont>
#include <QHash>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <limits>
#include <memory>
#include <vector>

// The archive is written by our own binary writer (platform/BinaryPlistWriter:
// libplist's writer is slow on large object tables) and read in place by our
// own binary reader (platform/BinaryPlistReader): a tree of libplist nodes of
// the whole object table (tens of thousands of entries for a large notes
// file) cost more to build and free than the decoding itself.

namespace wf::KeyedArchive {
namespace {

using PlistNodes::kDateEpoch;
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

// Objects are read where they lie in the binary list (platform/BinaryPlistReader):
// only the objects asked for are looked at, each once. The names every
// object carries ("$class", "NS.keys", "NS.objects") and the classes are
// recognised once per string or class object of the list, not compared
// again for each of the tens of thousands of objects that share them.
class Unarchiver {
public:
    // objects: the list's indexes of the archive's "$objects".
    Unarchiver(const BinaryPlistReader& plist, std::vector<quint64> objects)
        : m_plist(plist),
          m_objects(std::move(objects)),
          m_slots(m_objects.size(), kNotYet),
          m_classes(m_objects.size(), Class::Unseen),
          m_keys(size_t(std::min<quint64>(plist.objectCount(), kMaxArchiveBytes)), Key::Unseen)
    {
    }

    // The object a reference (an entry of the list) names; nil for no reference.
    QVariant decodeRef(quint64 ref, int depth)
    {
        const std::optional<quint64> n = uidOf(ref);
        return n ? decodeUid(*n, depth) : QVariant();
    }

    // The archive's object of that number; nil for 0 and numbers beyond the table.
    QVariant decodeUid(quint64 n, int depth)
    {
        if (n == 0 || n >= m_objects.size() || depth > kMaxDepth)
            return {};
        switch (const quint32 slot = m_slots[n]) {
        case kNotYet:
            break;
        case kInProgress:
            return {};  // a reference back into an object being decoded is a cycle: nil
        default:
            return m_decoded[slot - 1];
        }
        m_slots[n] = kInProgress;
        QVariant v = decodeObject(m_objects[n], depth);
        m_decoded.push_back(v);
        m_slots[n] = quint32(m_decoded.size());
        return v;
    }

    // The object numbers an array (or set) object holds, undecoded (0 for
    // an item that is no reference); nullopt for an object of another class.
    std::optional<std::vector<quint64>> arrayItems(quint64 n)
    {
        if (n == 0 || n >= m_objects.size())
            return std::nullopt;
        const Parts parts = partsOf(m_objects[n]);
        if (parts.cls != Class::Array)
            return std::nullopt;
        std::vector<quint64> refs;
        if (const auto items = parts.objects ? m_plist.arrayRefs(*parts.objects) : std::nullopt) {
            refs.reserve(items->count);
            for (quint64 i = 0; i < items->count; ++i)
                refs.push_back(uidOf(m_plist.refAt(*items, i)).value_or(0));
        }
        return refs;
    }

    // The object number of a dictionary object's value for the key (the
    // last entry of that key whose value is not nil, as decoding keeps);
    // 0 when there is none.
    quint64 valueUid(quint64 n, const QString& key, int depth)
    {
        if (n == 0 || n >= m_objects.size())
            return 0;
        const Parts parts = partsOf(m_objects[n]);
        if (parts.cls != Class::Dictionary || !parts.keys || !parts.objects)
            return 0;
        const std::optional<BinaryPlistReader::Refs> keys = m_plist.arrayRefs(*parts.keys);
        const std::optional<BinaryPlistReader::Refs> values = m_plist.arrayRefs(*parts.objects);
        if (!keys || !values)
            return 0;
        if (key != m_keyAsked) {
            m_keyAsked = key;
            m_isKeyAsked.assign(m_keys.size(), Match::Unseen);
        }
        for (quint64 i = std::min(keys->count, values->count); i-- > 0;) {
            if (!isKeyAsked(m_plist.refAt(*keys, i), depth + 1))
                continue;
            const quint64 value = uidOf(m_plist.refAt(*values, i)).value_or(0);
            if (value == 0 || value >= m_objects.size())
                continue;
            // An array is not decoded to be looked at: it is the large part
            // a caller wants to take a piece at a time; nor is an integer
            // (a note's page, asked of every note before any is decoded).
            if (integerOf(value, depth + 1) || partsOf(m_objects[value]).cls == Class::Array ||
                decodeUid(value, depth + 1).isValid())
                return value;
        }
        return 0;
    }

    // The object's value when it is an integer, read where it lies: what
    // decoding it gives, without a QVariant kept of it.
    std::optional<qint64> integerOf(quint64 n, int depth) const
    {
        if (n == 0 || n >= m_objects.size() || depth > kMaxDepth)
            return std::nullopt;
        return m_plist.integerAt(m_objects[n]);
    }

private:
    // An object's slot: not decoded yet, being decoded, or 1 + where its value is.
    static constexpr quint32 kNotYet = 0;
    static constexpr quint32 kInProgress = std::numeric_limits<quint32>::max();
    enum class Match : quint8 { Unseen, Yes, No };

    // Whether a dictionary's key reference names the key valueUid looks
    // for: decided once per reference of the list (a writer stores equal
    // references once, so every note's key is one of a few).
    bool isKeyAsked(quint64 ref, int depth)
    {
        if (depth > kMaxDepth)
            return false;
        Match unseen = Match::Unseen;
        Match& match = ref < m_isKeyAsked.size() ? m_isKeyAsked[ref] : unseen;
        if (match == Match::Unseen) {
            const QVariant k = decodeRef(ref, depth);
            match = k.metaType().id() == QMetaType::QString && k.toString() == m_keyAsked ? Match::Yes : Match::No;
        }
        return match == Match::Yes;
    }
    enum class Class : quint8 { Unseen, None, Dictionary, Array, String, Data, Date, Color, Font, AttributedString, Other };
    enum class Key : quint8 { Unseen, Other, Class, Keys, Objects };

    // What an archived object's own dictionary holds of the entries every
    // object has: its class, and a container's keys and objects.
    struct Parts {
        Class cls = Class::None;
        std::optional<quint64> keys, objects;
    };

    Key keyOf(quint64 plistIndex)
    {
        if (plistIndex >= m_keys.size())
            return Key::Other;
        Key& key = m_keys[plistIndex];
        if (key == Key::Unseen) {
            const std::optional<QByteArrayView> name = m_plist.asciiAt(plistIndex);
            key = !name                    ? Key::Other
                  : *name == "$class"      ? Key::Class
                  : *name == "NS.keys"     ? Key::Keys
                  : *name == "NS.objects"  ? Key::Objects
                                           : Key::Other;
        }
        return key;
    }

    Parts partsOf(quint64 obj)
    {
        Parts parts;
        const std::optional<BinaryPlistReader::Refs> refs = m_plist.dictRefs(obj);
        if (!refs)
            return parts;
        const quint64 entries = refs->count / 2;
        std::optional<quint64> cls;
        // The last of equal keys counts, as in a dictionary read whole.
        for (quint64 i = 0; i < entries; ++i) {
            switch (keyOf(m_plist.refAt(*refs, i))) {
            case Key::Class:
                cls = m_plist.refAt(*refs, entries + i);
                break;
            case Key::Keys:
                parts.keys = m_plist.refAt(*refs, entries + i);
                break;
            case Key::Objects:
                parts.objects = m_plist.refAt(*refs, entries + i);
                break;
            default:
                break;
            }
        }
        const std::optional<quint64> n = cls ? uidOf(*cls) : std::nullopt;
        parts.cls = n && *n < m_objects.size() ? classOf(*n) : Class::None;
        return parts;
    }

    Class classOf(quint64 n)
    {
        Class& cls = m_classes[n];
        if (cls != Class::Unseen)
            return cls;
        cls = Class::None;
        const std::optional<quint64> name = entry(m_objects[n], "$classname");
        const std::optional<QByteArrayView> ascii = name ? m_plist.asciiAt(*name) : std::nullopt;
        if (!ascii)
            return cls;
        const QByteArrayView c = *ascii;
        if (c == "NSDictionary" || c == "NSMutableDictionary")
            cls = Class::Dictionary;
        else if (c == "NSArray" || c == "NSMutableArray" || c == "NSSet" || c == "NSMutableSet")
            cls = Class::Array;
        else if (c == "NSString" || c == "NSMutableString")
            cls = Class::String;
        else if (c == "NSData" || c == "NSMutableData")
            cls = Class::Data;
        else if (c == "NSDate")
            cls = Class::Date;
        else if (c == "NSColor")
            cls = Class::Color;
        else if (c == "NSFont")
            cls = Class::Font;
        else if (c == "NSAttributedString" || c == "NSMutableAttributedString")
            cls = Class::AttributedString;
        else
            cls = Class::Other;
        return cls;
    }

    // The reference an entry holds: a UID, or in archives that came from
    // XML {"CF$UID": n}.
    std::optional<quint64> uidOf(quint64 ref) const
    {
        if (const std::optional<quint64> u = m_plist.uidAt(ref))
            return u;
        const std::optional<BinaryPlistReader::Refs> refs = m_plist.dictRefs(ref);
        if (!refs || refs->count != 2)
            return std::nullopt;
        const std::optional<quint64> value = m_plist.valueForKey(ref, "CF$UID");
        if (!value)
            return std::nullopt;
        const std::optional<qint64> n = m_plist.integerAt(*value);
        return n ? std::optional<quint64>(quint64(*n)) : std::nullopt;
    }

    std::optional<quint64> entry(quint64 dict, const char* key) const { return m_plist.valueForKey(dict, key); }

    QByteArray dataOf(std::optional<quint64> ref) const
    {
        return ref ? m_plist.dataAt(*ref).value_or(QByteArray()) : QByteArray();
    }

    std::optional<double> numberOf(std::optional<quint64> ref) const
    {
        if (!ref)
            return std::nullopt;
        if (const std::optional<qint64> n = m_plist.integerAt(*ref))
            return double(*n);
        if (const std::optional<double> d = m_plist.realAt(*ref))
            return d;
        if (const std::optional<bool> b = m_plist.boolAt(*ref))
            return *b ? 1.0 : 0.0;
        return std::nullopt;
    }

    QVariant decodeEntry(quint64 dict, const char* key, int depth)
    {
        const std::optional<quint64> ref = entry(dict, key);
        return ref ? decodeRef(*ref, depth) : QVariant();
    }

    // Up to five components of a colour's text ("r g b a", NUL-ended), each
    // within 0...1; a part that is no number is 0.
    static QList<double> components(const QByteArray& data)
    {
        const qsizetype nul = data.indexOf('\0');
        const char* p = data.constData();
        const char* end = p + (nul < 0 ? data.size() : nul);
        QList<double> out;
        auto space = [](char c) { return c == ' ' || (c >= '\t' && c <= '\r'); };
        while (out.size() < 5) {
            while (p < end && space(*p))
                ++p;
            if (p == end)
                break;
            const char* word = p;
            while (p < end && !space(*p))
                ++p;
            bool ok = false;
            const double d = QByteArrayView(word, p - word).toDouble(&ok);
            out.append(ok && std::isfinite(d) ? std::clamp(d, 0.0, 1.0) : 0.0);
        }
        return out;
    }

    QVariant decodeColor(quint64 obj, int depth)
    {
        const double spaceNumber = numberOf(entry(obj, "NSColorSpace")).value_or(0);
        const qint64 space = std::isfinite(spaceNumber) && std::fabs(spaceNumber) < 1e6 ? qint64(spaceNumber) : 0;
        auto at = [](const QList<double>& c, qsizetype i, double fallback) { return i < c.size() ? c[i] : fallback; };
        switch (space) {
        case 1:
        case 2: {
            const QList<double> c = components(dataOf(entry(obj, "NSRGB")));
            return QColor::fromRgbF(float(at(c, 0, 0)), float(at(c, 1, 0)), float(at(c, 2, 0)), float(at(c, 3, 1)));
        }
        case 3:
        case 4: {
            const QList<double> c = components(dataOf(entry(obj, "NSWhite")));
            const float w = float(at(c, 0, 0));
            return QColor::fromRgbF(w, w, w, float(at(c, 1, 1)));
        }
        case 5: {
            const QList<double> c = components(dataOf(entry(obj, "NSCMYK")));
            return QColor::fromCmykF(float(at(c, 0, 0)), float(at(c, 1, 0)), float(at(c, 2, 0)), float(at(c, 3, 0)),
                                     float(at(c, 4, 1)))
                .toRgb();
        }
        default: {
            // A named or other colour may carry its value as a nested colour.
            const QVariant nested = decodeEntry(obj, "NSColor", depth + 1);
            return nested.metaType().id() == QMetaType::QColor ? nested : QVariant();
        }
        }
    }

    QVariant decodeObject(quint64 obj, int depth)
    {
        // A value whose bytes run past the data is nil, as no value at all.
        auto valueOf = [](auto v) { return v ? QVariant(*v) : QVariant(); };
        switch (m_plist.kindOf(obj)) {
        case BinaryPlistReader::Kind::String:
            return valueOf(m_plist.stringAt(obj));
        case BinaryPlistReader::Kind::Integer:
            return valueOf(m_plist.integerAt(obj));
        case BinaryPlistReader::Kind::Real:
            return valueOf(m_plist.realAt(obj));
        case BinaryPlistReader::Kind::Bool:
            return valueOf(m_plist.boolAt(obj));
        case BinaryPlistReader::Kind::Data:
            return valueOf(m_plist.dataAt(obj));
        case BinaryPlistReader::Kind::Dict:
            break;
        default:
            return {};
        }
        const Parts parts = partsOf(obj);
        switch (parts.cls) {
        case Class::Dictionary: {
            const auto keys = parts.keys ? m_plist.arrayRefs(*parts.keys) : std::nullopt;
            const auto values = parts.objects ? m_plist.arrayRefs(*parts.objects) : std::nullopt;
            QVariantMap out;
            const quint64 n = keys && values ? std::min(keys->count, values->count) : 0;
            for (quint64 i = 0; i < n; ++i) {
                const QVariant key = decodeRef(m_plist.refAt(*keys, i), depth + 1);
                if (key.metaType().id() != QMetaType::QString)
                    continue;
                QVariant value = decodeRef(m_plist.refAt(*values, i), depth + 1);
                // Keys mostly come in order: the end is the place to look first.
                if (value.isValid())
                    out.insert(out.cend(), key.toString(), value);
            }
            return out;
        }
        case Class::Array: {
            const auto refs = parts.objects ? m_plist.arrayRefs(*parts.objects) : std::nullopt;
            QVariantList out;
            if (!refs)
                return out;
            out.reserve(qsizetype(refs->count));
            for (quint64 i = 0; i < refs->count; ++i) {
                QVariant item = decodeRef(m_plist.refAt(*refs, i), depth + 1);
                if (item.isValid())
                    out.append(std::move(item));
            }
            return out;
        }
        case Class::String: {
            if (const std::optional<quint64> s = entry(obj, "NS.string"))
                if (std::optional<QString> text = m_plist.stringAt(*s))
                    return *text;
            return QString::fromUtf8(dataOf(entry(obj, "NS.bytes")));
        }
        case Class::Data:
            return dataOf(entry(obj, "NS.data"));
        case Class::Date: {
            const double t = numberOf(entry(obj, "NS.time")).value_or(std::nan(""));
            // Beyond a few thousand years either way is no date of ours.
            if (!std::isfinite(t) || std::fabs(t) > 1e11)
                return {};
            return QDateTime::fromMSecsSinceEpoch(kDateEpoch * 1000 + qint64(std::llround(t * 1000.0)), Qt::UTC);
        }
        case Class::Color:
            return decodeColor(obj, depth);
        case Class::Font: {
            const QVariant name = decodeEntry(obj, "NSName", depth + 1);
            if (name.metaType().id() != QMetaType::QString)
                return {};
            return fontFromName(name.toString(), numberOf(entry(obj, "NSSize")).value_or(0));
        }
        case Class::AttributedString: {
            const QVariant s = decodeEntry(obj, "NSString", depth + 1);
            if (s.metaType().id() != QMetaType::QString)
                return {};
            return QVariant::fromValue(AttributedString{s.toString()});
        }
        default:
            return {};
        }
    }

    const BinaryPlistReader& m_plist;
    std::vector<quint64> m_objects;
    // The objects decoded so far, in the order they were: a large archive
    // read a part at a time decodes few of its objects.
    std::vector<quint32> m_slots;  // by object number
    std::vector<QVariant> m_decoded;
    std::vector<Class> m_classes;  // by the class object's number
    std::vector<Key> m_keys;       // by the list's index of a key string
    QString m_keyAsked;            // the key valueUid last looked for
    std::vector<Match> m_isKeyAsked;  // by the list's index of a reference: whether it names that key
};

// The binary form of a list libplist read from XML, made by our own writer
// (libplist's is slow on large tables). What decoding reads as nothing (a
// bare date, a kind an archive has no use for) becomes a UID of nil, which
// decodes as nothing too.
BinaryPlistWriter::Ref binaryOfNode(BinaryPlistWriter& w, plist_t node, int depth, bool* ok)
{
    if (!node || depth > 512) {
        *ok = false;
        return w.addUid(0);
    }
    switch (plist_get_node_type(node)) {
    case PLIST_DICT: {
        std::vector<std::pair<BinaryPlistWriter::Ref, BinaryPlistWriter::Ref>> entries;
        plist_dict_iter it = nullptr;
        plist_dict_new_iter(node, &it);
        for (;;) {
            char* key = nullptr;
            plist_t value = nullptr;
            plist_dict_next_item(node, it, &key, &value);
            if (!value) {
                std::free(key);
                break;
            }
            const BinaryPlistWriter::Ref k = w.addString(QString::fromUtf8(key ? key : ""));
            std::free(key);
            entries.emplace_back(k, binaryOfNode(w, value, depth + 1, ok));
        }
        std::free(it);
        return w.addDict(std::move(entries));
    }
    case PLIST_ARRAY: {
        std::vector<BinaryPlistWriter::Ref> items;
        for (plist_t item : PlistNodes::itemsOf(node))
            items.push_back(binaryOfNode(w, item, depth + 1, ok));
        return w.addArray(std::move(items));
    }
    case PLIST_STRING:
        return w.addString(PlistNodes::stringOf(node));
    case PLIST_UINT:
        return w.addInteger(qint64(PlistNodes::uintOf(node)));
    case PLIST_REAL:
        return w.addReal(PlistNodes::realOf(node));
    case PLIST_BOOLEAN:
        return w.addBool(PlistNodes::boolOf(node));
    case PLIST_DATA:
        return w.addData(PlistNodes::dataOf(node));
    case PLIST_UID:
        return w.addUid(PlistNodes::uidOf(node));
    default:
        return w.addUid(0);
    }
}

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

struct Reader::Private {
    // Holds the bytes plist reads when a large file was read into it: it goes last.
    std::unique_ptr<LargeBuffers::HugePageMemory> buffer;
    BinaryPlistReader plist;
    std::unique_ptr<Unarchiver> unarchiver;
    quint64 root = 0;
};

Reader::Reader() : d(std::make_unique<Private>()) {}
Reader::~Reader() = default;

bool Reader::open(const QByteArray& data, QString* error, Check check)
{
    d = std::make_unique<Private>();
    if (data.isEmpty() || data.size() > std::numeric_limits<int32_t>::max()) {
        fail(error, "no data");
        return false;
    }
    BinaryPlistReader& plist = d->plist;
    if (!plist.open(data)) {
        // An archive written as XML: libplist reads it, and its binary form
        // is read like any other.
        const NodePtr node = parse(data);
        if (!node || plist_get_node_type(static_cast<plist_t>(node.get())) != PLIST_DICT) {
            fail(error, "not a property list");
            return false;
        }
        BinaryPlistWriter writer;
        bool ok = true;
        const BinaryPlistWriter::Ref top = binaryOfNode(writer, static_cast<plist_t>(node.get()), 0, &ok);
        if (!ok || !plist.open(writer.finish(top))) {
            fail(error, "not a property list");
            return false;
        }
    }
    if (check == Check::Now && !plist.isWhole()) {
        fail(error, "not a property list");
        return false;
    }
    const quint64 top = plist.topObject();
    if (plist.kindOf(top) != BinaryPlistReader::Kind::Dict) {
        fail(error, "not a property list");
        return false;
    }
    const std::optional<quint64> objects = plist.valueForKey(top, "$objects");
    const std::optional<quint64> topDict = plist.valueForKey(top, "$top");
    std::vector<quint64> table;
    if (!objects || !topDict || plist.kindOf(*objects) != BinaryPlistReader::Kind::Array ||
        !plist.itemsOf(*objects, table) || plist.kindOf(*topDict) != BinaryPlistReader::Kind::Dict) {
        fail(error, "not a keyed archive");
        return false;
    }
    d->unarchiver = std::make_unique<Unarchiver>(plist, std::move(table));
    const std::optional<quint64> rootRef = plist.valueForKey(*topDict, "root");
    const std::optional<quint64> root = rootRef ? plist.uidAt(*rootRef) : std::nullopt;
    d->root = root.value_or(0);
    if (!d->root && rootRef) {
        // An XML archive's {"CF$UID": n}.
        const std::optional<quint64> inner = plist.valueForKey(*rootRef, "CF$UID");
        const std::optional<qint64> n = inner ? plist.integerAt(*inner) : std::nullopt;
        d->root = n ? quint64(*n) : 0;
    }
    return true;
}

bool Reader::openFile(const QString& path, QString* error, Check check)
{
    d = std::make_unique<Private>();
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) {
        if (error)
            *error = f.errorString();
        return false;
    }
    if (f.size() > kMaxArchiveBytes) {
        fail(error, "the file is too large for a keyed archive");
        return false;
    }
    const qint64 size = f.size();
    if (size >= LargeBuffers::HugePageMemory::kFrom) {
        auto buffer = std::make_unique<LargeBuffers::HugePageMemory>();
        if (char* bytes = buffer->allocate(size_t(size))) {
            qint64 got = 0;
            while (got < size) {
                const qint64 n = f.read(bytes + got, size - got);
                if (n <= 0)
                    break;
                got += n;
            }
            // The bytes stay where they were read, kept as long as the reader.
            const bool opened = open(QByteArray::fromRawData(bytes, got), error, check);
            d->buffer = std::move(buffer);
            return opened;
        }
    }
    // Its own size: a read of the largest size allowed would first allocate all of it.
    return open(f.read(size), error, check);
}

bool Reader::isWhole() const
{
    return d->unarchiver && d->plist.isWhole();
}

Reader::Ref Reader::root() const
{
    return d->root;
}

QVariant Reader::decode(Ref ref, int depth)
{
    return d->unarchiver ? d->unarchiver->decodeUid(ref, depth) : QVariant();
}

std::optional<std::vector<Reader::Ref>> Reader::arrayItems(Ref ref) const
{
    return d->unarchiver ? d->unarchiver->arrayItems(ref) : std::nullopt;
}

std::optional<qint64> Reader::integer(Ref ref, int depth) const
{
    return d->unarchiver ? d->unarchiver->integerOf(ref, depth) : std::nullopt;
}

Reader::Ref Reader::valueRef(Ref dict, const QString& key, int depth)
{
    return d->unarchiver ? d->unarchiver->valueUid(dict, key, depth) : 0;
}

QVariant unarchiveObjectWithData(const QByteArray& data, QString* error)
{
    Reader reader;
    if (!reader.open(data, error))
        return {};
    QVariant root = reader.decode(reader.root());
    if (!root.isValid())
        fail(error, "the archive has no root object");
    return root;
}

QVariant unarchiveObjectWithFile(const QString& path, QString* error)
{
    Reader reader;
    if (!reader.openFile(path, error))
        return {};
    QVariant root = reader.decode(reader.root());
    if (!root.isValid())
        fail(error, "the archive has no root object");
    return root;
}

} // namespace wf::KeyedArchive
