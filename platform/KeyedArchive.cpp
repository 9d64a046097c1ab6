#include "platform/KeyedArchive.h"

#include "platform/Plist.h"

#include <QColor>
#include <QDateTime>
#include <QFile>
#include <QFont>
#include <QHash>
#include <QSet>
#include <QTimeZone>

#include <cmath>

namespace wf::KeyedArchive {
namespace {

// Seconds between the Unix epoch and the epoch of archived dates (2001-01-01 UTC).
constexpr qint64 kDateEpoch = 978307200;
constexpr int kMaxDepth = 256;

const QString kClass = QStringLiteral("$class");
const QString kClassName = QStringLiteral("$classname");
const QString kClasses = QStringLiteral("$classes");
const QString kKeys = QStringLiteral("NS.keys");
const QString kObjects = QStringLiteral("NS.objects");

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
    const bool bold = font.bold();
    const bool italic = font.italic();
    if (bold && italic)
        name += QLatin1String("-BoldItalic");
    else if (bold)
        name += QLatin1String("-Bold");
    else if (italic)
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

class Archiver {
public:
    Archiver() { m_objects.append(QStringLiteral("$null")); }

    QByteArray finish(const QVariant& root, bool* ok)
    {
        const quint64 top = encode(root, 0, ok);
        if (!*ok)
            return {};
        QVariantMap archive;
        archive.insert(QStringLiteral("$archiver"), QStringLiteral("NSKeyedArchiver"));
        archive.insert(QStringLiteral("$version"), 100000);
        archive.insert(QStringLiteral("$top"), QVariantMap{{QStringLiteral("root"), uid(top)}});
        archive.insert(QStringLiteral("$objects"), m_objects);
        return Plist::toData(archive, Plist::Format::Binary);
    }

private:
    static QVariant uid(quint64 n) { return QVariant::fromValue(PlistUid{n}); }

    quint64 add(QVariant object)
    {
        m_objects.append(std::move(object));
        return quint64(m_objects.size() - 1);
    }

    quint64 classUid(const QString& name, const QStringList& chain)
    {
        auto it = m_classes.constFind(name);
        if (it != m_classes.constEnd())
            return *it;
        QVariantMap cls;
        cls.insert(kClassName, name);
        cls.insert(kClasses, chain);
        const quint64 n = add(cls);
        m_classes.insert(name, n);
        return n;
    }

    quint64 stringUid(const QString& s)
    {
        auto it = m_strings.constFind(s);
        if (it != m_strings.constEnd())
            return *it;
        const quint64 n = add(s);
        m_strings.insert(s, n);
        return n;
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
            QVariantMap obj;
            obj.insert(QStringLiteral("NSString"), uid(stringUid(v.value<AttributedString>().string)));
            obj.insert(kClass, uid(classUid(QStringLiteral("NSAttributedString"),
                                            {QStringLiteral("NSAttributedString"), QStringLiteral("NSObject")})));
            return add(obj);
        }
        switch (type) {
        case QMetaType::QString:
            return stringUid(v.toString());
        case QMetaType::QVariantMap:
        case QMetaType::QVariantHash: {
            const QVariantMap map = v.toMap();
            QVariantList keys;
            QVariantList values;
            keys.reserve(map.size());
            values.reserve(map.size());
            for (auto it = map.cbegin(); it != map.cend(); ++it) {
                const quint64 value = encode(it.value(), depth + 1, ok);
                if (!*ok)
                    return 0;
                if (value == 0)
                    continue;
                keys.append(uid(stringUid(it.key())));
                values.append(uid(value));
            }
            QVariantMap obj;
            obj.insert(kKeys, keys);
            obj.insert(kObjects, values);
            obj.insert(kClass, uid(classUid(QStringLiteral("NSDictionary"),
                                            {QStringLiteral("NSDictionary"), QStringLiteral("NSObject")})));
            return add(obj);
        }
        case QMetaType::QVariantList:
        case QMetaType::QStringList: {
            const QVariantList list = v.toList();
            QVariantList items;
            items.reserve(list.size());
            for (const QVariant& item : list) {
                const quint64 n = encode(item, depth + 1, ok);
                if (!*ok)
                    return 0;
                if (n != 0)
                    items.append(uid(n));
            }
            QVariantMap obj;
            obj.insert(kObjects, items);
            obj.insert(kClass, uid(classUid(QStringLiteral("NSArray"),
                                            {QStringLiteral("NSArray"), QStringLiteral("NSObject")})));
            return add(obj);
        }
        case QMetaType::Bool:
        case QMetaType::Int:
        case QMetaType::UInt:
        case QMetaType::Long:
        case QMetaType::ULong:
        case QMetaType::LongLong:
        case QMetaType::ULongLong:
        case QMetaType::Short:
        case QMetaType::UShort:
        case QMetaType::Double:
        case QMetaType::Float:
        case QMetaType::QByteArray:
            return add(v);
        case QMetaType::QDateTime: {
            const QDateTime t = v.toDateTime();
            if (!t.isValid())
                return 0;
            QVariantMap obj;
            obj.insert(QStringLiteral("NS.time"), double(t.toMSecsSinceEpoch() - kDateEpoch * 1000) / 1000.0);
            obj.insert(kClass, uid(classUid(QStringLiteral("NSDate"),
                                            {QStringLiteral("NSDate"), QStringLiteral("NSObject")})));
            return add(obj);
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
            QVariantMap obj;
            obj.insert(QStringLiteral("NSColorSpace"), 2);  // device RGB
            obj.insert(QStringLiteral("NSRGB"), bytes);
            obj.insert(kClass, uid(classUid(QStringLiteral("NSColor"),
                                            {QStringLiteral("NSColor"), QStringLiteral("NSObject")})));
            return add(obj);
        }
        case QMetaType::QFont: {
            const QFont f = v.value<QFont>();
            QVariantMap obj;
            obj.insert(QStringLiteral("NSName"), uid(stringUid(fontName(f))));
            obj.insert(QStringLiteral("NSSize"), f.pointSizeF() > 0 ? f.pointSizeF() : 12.0);
            obj.insert(QStringLiteral("NSfFlags"), 16);
            obj.insert(kClass, uid(classUid(QStringLiteral("NSFont"),
                                            {QStringLiteral("NSFont"), QStringLiteral("NSObject")})));
            return add(obj);
        }
        default:
            *ok = false;
            return 0;
        }
    }

    QVariantList m_objects;
    QHash<QString, quint64> m_strings;
    QHash<QString, quint64> m_classes;
};

class Unarchiver {
public:
    explicit Unarchiver(const QVariantList& objects) : m_objects(objects) {}

    QVariant decodeUid(const QVariant& ref, int depth)
    {
        if (ref.metaType().id() != qMetaTypeId<PlistUid>())
            return {};
        const quint64 n = ref.value<PlistUid>().value;
        if (n == 0 || n >= quint64(m_objects.size()) || depth > kMaxDepth)
            return {};
        auto done = m_decoded.constFind(n);
        if (done != m_decoded.constEnd())
            return *done;
        // A reference back into an object being decoded is a cycle: nil.
        if (m_inProgress.contains(n))
            return {};
        m_inProgress.insert(n);
        QVariant v = decodeObject(m_objects.at(qsizetype(n)), depth);
        m_inProgress.remove(n);
        m_decoded.insert(n, v);
        return v;
    }

private:
    QString className(const QVariantMap& obj) const
    {
        const QVariant ref = obj.value(kClass);
        if (ref.metaType().id() != qMetaTypeId<PlistUid>())
            return {};
        const quint64 n = ref.value<PlistUid>().value;
        if (n >= quint64(m_objects.size()))
            return {};
        return m_objects.at(qsizetype(n)).toMap().value(kClassName).toString();
    }

    static QList<double> components(const QByteArray& text)
    {
        QList<double> out;
        const QList<QByteArray> parts = text.left(text.indexOf('\0') < 0 ? text.size() : text.indexOf('\0'))
                                            .simplified()
                                            .split(' ');
        for (const QByteArray& p : parts) {
            bool ok = false;
            const double d = p.toDouble(&ok);
            if (!ok || !std::isfinite(d))
                break;
            out.append(std::clamp(d, 0.0, 1.0));
            if (out.size() == 5)
                break;
        }
        return out;
    }

    QVariant decodeColor(const QVariantMap& obj, int depth)
    {
        const qint64 space = obj.value(QStringLiteral("NSColorSpace")).toLongLong();
        auto component = [](const QList<double>& c, qsizetype i, double fallback) {
            return i < c.size() ? c[i] : fallback;
        };
        switch (space) {
        case 1:
        case 2: {
            const QList<double> c = components(obj.value(QStringLiteral("NSRGB")).toByteArray());
            return QColor::fromRgbF(float(component(c, 0, 0)), float(component(c, 1, 0)), float(component(c, 2, 0)),
                                    float(component(c, 3, 1)));
        }
        case 3:
        case 4: {
            const QList<double> c = components(obj.value(QStringLiteral("NSWhite")).toByteArray());
            const float w = float(component(c, 0, 0));
            return QColor::fromRgbF(w, w, w, float(component(c, 1, 1)));
        }
        case 5: {
            const QList<double> c = components(obj.value(QStringLiteral("NSCMYK")).toByteArray());
            return QColor::fromCmykF(float(component(c, 0, 0)), float(component(c, 1, 0)), float(component(c, 2, 0)),
                                     float(component(c, 3, 0)), float(component(c, 4, 1)))
                .toRgb();
        }
        default: {
            // A named or other colour may carry its value as a nested colour.
            const QVariant nested = decodeUid(obj.value(QStringLiteral("NSColor")), depth + 1);
            if (nested.metaType().id() == QMetaType::QColor)
                return nested;
            return {};
        }
        }
    }

    QVariant decodeObject(const QVariant& v, int depth)
    {
        const int type = v.metaType().id();
        if (type == QMetaType::QString)
            return v;
        if (type != QMetaType::QVariantMap)
            return v;  // numbers, booleans, data, dates: inline
        const QVariantMap obj = v.toMap();
        const QString cls = className(obj);
        if (cls == QLatin1String("NSDictionary") || cls == QLatin1String("NSMutableDictionary")) {
            const QVariantList keys = obj.value(kKeys).toList();
            const QVariantList values = obj.value(kObjects).toList();
            QVariantMap out;
            const qsizetype n = std::min(keys.size(), values.size());
            for (qsizetype i = 0; i < n; ++i) {
                const QVariant key = decodeUid(keys[i], depth + 1);
                if (key.metaType().id() != QMetaType::QString)
                    continue;
                QVariant value = decodeUid(values[i], depth + 1);
                if (value.isValid())
                    out.insert(key.toString(), std::move(value));
            }
            return out;
        }
        if (cls == QLatin1String("NSArray") || cls == QLatin1String("NSMutableArray") ||
            cls == QLatin1String("NSSet") || cls == QLatin1String("NSMutableSet")) {
            const QVariantList refs = obj.value(kObjects).toList();
            QVariantList out;
            out.reserve(refs.size());
            for (const QVariant& r : refs) {
                QVariant item = decodeUid(r, depth + 1);
                if (item.isValid())
                    out.append(std::move(item));
            }
            return out;
        }
        if (cls == QLatin1String("NSString") || cls == QLatin1String("NSMutableString")) {
            const QVariant s = obj.value(QStringLiteral("NS.string"));
            if (s.metaType().id() == QMetaType::QString)
                return s;
            return QString::fromUtf8(obj.value(QStringLiteral("NS.bytes")).toByteArray());
        }
        if (cls == QLatin1String("NSData") || cls == QLatin1String("NSMutableData"))
            return obj.value(QStringLiteral("NS.data")).toByteArray();
        if (cls == QLatin1String("NSDate")) {
            const double t = obj.value(QStringLiteral("NS.time")).toDouble();
            // Beyond a few thousand years either way is no date of ours.
            if (!std::isfinite(t) || std::fabs(t) > 1e11)
                return {};
            return QDateTime::fromMSecsSinceEpoch(kDateEpoch * 1000 + qint64(std::llround(t * 1000.0)),
                                                  Qt::UTC);
        }
        if (cls == QLatin1String("NSColor"))
            return decodeColor(obj, depth);
        if (cls == QLatin1String("NSFont")) {
            const QVariant name = decodeUid(obj.value(QStringLiteral("NSName")), depth + 1);
            if (name.metaType().id() != QMetaType::QString)
                return {};
            return fontFromName(name.toString(), obj.value(QStringLiteral("NSSize")).toDouble());
        }
        if (cls == QLatin1String("NSAttributedString") || cls == QLatin1String("NSMutableAttributedString")) {
            const QVariant s = decodeUid(obj.value(QStringLiteral("NSString")), depth + 1);
            if (s.metaType().id() != QMetaType::QString)
                return {};
            return QVariant::fromValue(AttributedString{s.toString()});
        }
        return {};
    }

    const QVariantList& m_objects;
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
    if (data.isEmpty()) {
        fail(error, "empty data");
        return {};
    }
    const QVariant plist = Plist::fromData(data);
    if (plist.metaType().id() != QMetaType::QVariantMap) {
        fail(error, "not a property list");
        return {};
    }
    const QVariantMap archive = plist.toMap();
    const QVariant objects = archive.value(QStringLiteral("$objects"));
    const QVariant top = archive.value(QStringLiteral("$top"));
    if (objects.metaType().id() != QMetaType::QVariantList || top.metaType().id() != QMetaType::QVariantMap) {
        fail(error, "not a keyed archive");
        return {};
    }
    const QVariantList list = objects.toList();
    Unarchiver unarchiver(list);
    QVariant root = unarchiver.decodeUid(top.toMap().value(QStringLiteral("root")), 0);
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
    return unarchiveObjectWithData(f.read(kMaxArchiveBytes), error);
}

} // namespace wf::KeyedArchive
