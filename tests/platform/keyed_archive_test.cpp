// Keyed archives of the notes files: values kept exactly through a round
// trip, the archive layout itself, and hostile archives that must neither
// crash nor hang.
#include "platform/BinaryPlistReader.h"
#include "platform/BinaryPlistWriter.h"
#include "platform/KeyedArchive.h"
#include "platform/Plist.h"

#include <QColor>
#include <QDateTime>
#include <QFile>
#include <QFont>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using wf::PlistUid;
namespace ka = wf::KeyedArchive;

namespace {

// Wraps a number as a reference into $objects; a plain integer in its place would be a value, not
// a reference.
QVariant uid(quint64 n)
{
    return QVariant::fromValue(PlistUid{n});
}

// Builds an archive by hand around the given objects, so a test can make ones the real archiver
// would not write. The root defaults to 1 because index 0 holds "$null" by convention.
QByteArray archiveOf(const QVariantList& objects, quint64 root = 1)
{
    QVariantMap a;
    a.insert("$archiver", "NSKeyedArchiver");
    a.insert("$version", 100000);
    a.insert("$top", QVariantMap{{"root", uid(root)}});
    a.insert("$objects", objects);
    return wf::Plist::toData(a, wf::Plist::Format::Binary);
}

// What the reader answers for an object, in the form libplist's reading
// (Plist::fromData) gives, so that the two can be compared whole.
QVariant readerValue(const wf::BinaryPlistReader& r, quint64 index, int depth = 0)
{
    using Kind = wf::BinaryPlistReader::Kind;
    // Damaged bytes can make a container refer to itself. Past depth 64 an invalid value is
    // returned, which ends the descent.
    if (depth > 64)
        return {};
    // Both lists are local to the call because the loops below recurse while still walking them;
    // shared ones would be overwritten by the inner call.
    std::vector<quint64> items, keys;
    // The reader's typed getters answer with an optional; an empty one becomes an invalid QVariant
    // instead of being dereferenced.
    auto valueOf = [](auto v) { return v ? QVariant(*v) : QVariant(); };
    switch (r.kindOf(index)) {
    case Kind::Bool:
        return valueOf(r.boolAt(index));
    case Kind::Integer:
        return valueOf(r.integerAt(index));
    case Kind::Real:
        return valueOf(r.realAt(index));
    case Kind::String:
        return valueOf(r.stringAt(index));
    case Kind::Data:
        return valueOf(r.dataAt(index));
    case Kind::Uid:
        return r.uidAt(index) ? uid(*r.uidAt(index)) : QVariant();
    case Kind::Array: {
        QVariantList out;
        r.itemsOf(index, items);
        for (quint64 i : items)
            out.append(readerValue(r, i, depth + 1));
        return out;
    }
    case Kind::Dict: {
        QVariantMap out;
        // Fills two parallel lists: keys[i] belongs to items[i]. A key that cannot be read as a
        // string is stored as "?", so several such keys end up as one entry.
        r.entriesOf(index, keys, items);
        for (size_t i = 0; i < keys.size(); ++i)
            out.insert(r.stringAt(keys[i]).value_or("?"), readerValue(r, items[i], depth + 1));
        return out;
    }
    default:
        return {};
    }
}

// The class chain holds just the name and NSObject. For "NSMutableDictionary" it does not list
// NSDictionary, so the unarchiver has to know the mutable name itself.
QVariantMap classObject(const QString& name)
{
    return QVariantMap{{"$classname", name}, {"$classes", QStringList{name, "NSObject"}}};
}

} // namespace

TEST(KeyedArchive, RoundTripKeepsEveryValue)
{
    QFont font("DejaVu Sans");
    font.setPointSizeF(17.5);
    font.setBold(true);
    // The time ends in 456 ms, so an archive that kept whole seconds would fail the comparison
    // below.
    const QDateTime when = QDateTime::fromMSecsSinceEpoch(1700000123456, Qt::UTC);
    const QVariantMap note{
        {"type", "FreeText"},
        {"contents", QString::fromUtf8("Ünïcode \xF0\x9F\x93\x9D")},
        {"color", QColor::fromRgbF(0.1f, 0.2f, 0.3f, 0.4f)},
        {"fontColor", QColor(255, 88, 82)},
        {"font", font},
        {"modificationDate", when},
        {"lineWidth", 2.5},
        {"alignment", 2},
        {"pageIndex", quint32(7)},
        {"flag", true},
        {"dash", QVariantList{6.0, 4.0}},
        {"data", QByteArray("\0\1\2", 3)},
        {"pointLists", QVariantList{QVariantList{"{1, 2}", "{3, 4}"}, QVariantList{}}},
    };
    const QVariantMap root{{"version", 170}, {"notes", QVariantList{note, note}}};

    const QVariant back = ka::unarchiveObjectWithData(ka::archivedDataWithRootObject(root));
    // toMap() on any other type gives an empty map, so the type is settled first; otherwise a
    // failure would show up only as missing values.
    ASSERT_EQ(back.metaType().id(), QMetaType::QVariantMap);
    const QVariantMap r = back.toMap();
    EXPECT_EQ(r.value("version").toLongLong(), 170);
    const QVariantList notes = r.value("notes").toList();
    ASSERT_EQ(notes.size(), 2);
    // The same note was stored twice and the second is examined, so objects shared between the two
    // must resolve the second time as well.
    const QVariantMap n = notes[1].toMap();
    EXPECT_EQ(n.value("type").toString(), "FreeText");
    EXPECT_EQ(n.value("contents").toString(), note.value("contents").toString());
    // QColor compares 16-bit components, so 0.1 has to come back as the same step out of 65535;
    // too few digits in the archive would fail here.
    EXPECT_EQ(n.value("color").value<QColor>(), note.value("color").value<QColor>());
    EXPECT_EQ(n.value("fontColor").value<QColor>(), QColor(255, 88, 82));
    const QFont f = n.value("font").value<QFont>();
    EXPECT_EQ(f.family(), "DejaVu Sans");
    EXPECT_DOUBLE_EQ(f.pointSizeF(), 17.5);
    EXPECT_TRUE(f.bold());
    EXPECT_FALSE(f.italic());
    EXPECT_EQ(n.value("modificationDate").toDateTime(), when);
    EXPECT_DOUBLE_EQ(n.value("lineWidth").toDouble(), 2.5);
    EXPECT_EQ(n.value("alignment").toLongLong(), 2);
    // Written from a quint32 but compared by value: the archive keeps the number, not the C++
    // integer type.
    EXPECT_EQ(n.value("pageIndex").toLongLong(), 7);
    EXPECT_TRUE(n.value("flag").toBool());
    EXPECT_EQ(n.value("dash").toList(), (QVariantList{6.0, 4.0}));
    // The length is given because the data starts with a zero byte; without it QByteArray would
    // stop there and be empty.
    EXPECT_EQ(n.value("data").toByteArray(), QByteArray("\0\1\2", 3));
    EXPECT_EQ(n.value("pointLists").toList().size(), 2);
    EXPECT_EQ(n.value("pointLists").toList()[0].toList()[1].toString(), "{3, 4}");

    // An invalid value is nil: left out, not an error.
    const QVariantMap withNil{{"a", 1}, {"nil", QVariant()}};
    EXPECT_EQ(ka::unarchiveObjectWithData(ka::archivedDataWithRootObject(withNil)).toMap().keys(),
              QStringList({"a"}));
}

TEST(KeyedArchive, WritesTheArchiverLayout)
{
    const QByteArray data = ka::archivedDataWithRootObject(QVariantMap{{"type", "Text"}, {"contents", "Text"}});
    const QVariantMap plist = wf::Plist::fromData(data).toMap();
    EXPECT_EQ(plist.value("$archiver").toString(), "NSKeyedArchiver");
    EXPECT_EQ(plist.value("$version").toLongLong(), 100000);
    const QVariantList objects = plist.value("$objects").toList();
    EXPECT_EQ(objects.value(0).toString(), "$null");
    const QVariant root = plist.value("$top").toMap().value("root");
    // The root must be a UID. value<PlistUid>() on another type would give a default value, and
    // the lookup below would then quietly go to the wrong object.
    ASSERT_EQ(root.metaType().id(), qMetaTypeId<PlistUid>());
    const QVariantMap dict = objects.value(qsizetype(root.value<PlistUid>().value)).toMap();
    EXPECT_EQ(dict.value("NS.keys").toList().size(), 2);
    // Equal strings are one object.
    EXPECT_EQ(objects.count(QVariant(QString("Text"))), 1);
    // The class is a reference too: $class holds the index of an object whose $classname gives the
    // name.
    const quint64 cls = dict.value("$class").value<PlistUid>().value;
    EXPECT_EQ(objects.value(qsizetype(cls)).toMap().value("$classname").toString(), "NSDictionary");
}

TEST(KeyedArchive, ReadsTheFormsOtherWritersUse)
{
    // Mutable classes, a string object, white and CMYK colours, an
    // attributed string and a named colour with its value nested.
    const QVariantList objects{
        "$null",
        QVariantMap{{"NS.keys", QVariantList{uid(2), uid(3), uid(4), uid(5), uid(6)}},
                    {"NS.objects", QVariantList{uid(7), uid(9), uid(10), uid(11), uid(14)}},
                    {"$class", uid(8)}},
        "s", "white", "cmyk", "text", "named",
        QVariantMap{{"NS.string", "mutable"}, {"$class", uid(12)}},
        classObject("NSMutableDictionary"),
        QVariantMap{{"NSColorSpace", 3}, {"NSWhite", QByteArray("0.5 0.25\0", 9)}, {"$class", uid(13)}},
        QVariantMap{{"NSColorSpace", 5}, {"NSCMYK", QByteArray("0 0 0 1", 7)}, {"$class", uid(13)}},
        QVariantMap{{"NSString", uid(15)}, {"$class", uid(16)}},
        classObject("NSMutableString"),
        classObject("NSColor"),
        QVariantMap{{"NSColorSpace", 6}, {"NSColor", uid(9)}, {"$class", uid(13)}},
        "attributed",
        classObject("NSMutableAttributedString"),
    };
    // Each uid is a position in the list above, counted from "$null" at 0. The key "s" is object 2
    // and its value object 7, whose class 12 is NSMutableString; "named" is object 6 with value
    // 14, which leads on to the white colour at 9.
    const QVariantMap m = ka::unarchiveObjectWithData(archiveOf(objects)).toMap();
    EXPECT_EQ(m.value("s").toString(), "mutable");
    // The text "0.5 0.25" is grey level, then alpha, and its ninth byte is a closing zero that the
    // parser must accept. The grey goes into red, green and blue alike. The tolerance is needed
    // because 0.5 is not an exact step of 65535.
    const QColor white = m.value("white").value<QColor>();
    EXPECT_NEAR(white.redF(), 0.5, 1e-4);
    EXPECT_NEAR(white.blueF(), 0.5, 1e-4);
    EXPECT_NEAR(white.alphaF(), 0.25, 1e-4);
    // Full black ink with no other gives RGB 0, 0, 0. toRgb() comes first because QColor also
    // compares the colour model, so a CMYK black would differ from an RGB one.
    EXPECT_EQ(m.value("cmyk").value<QColor>().toRgb(), QColor(0, 0, 0));
    EXPECT_EQ(m.value("text").value<ka::AttributedString>().string, "attributed");
    EXPECT_NEAR(m.value("named").value<QColor>().greenF(), 0.5, 1e-4);
}

TEST(KeyedArchive, HostileArchivesGiveNothingOrWhatCanBeRead)
{
    QString error;
    EXPECT_FALSE(ka::unarchiveObjectWithData(QByteArray(), &error).isValid());
    EXPECT_FALSE(ka::unarchiveObjectWithData("not a plist at all", &error).isValid());
    EXPECT_FALSE(error.isEmpty());
    // This is a well-formed property list, but its top is an array, so there is neither $top nor
    // $objects to follow.
    EXPECT_FALSE(ka::unarchiveObjectWithData(wf::Plist::toData(QVariantList{1, 2}, wf::Plist::Format::Binary)).isValid());

    // A root beyond the objects, a UID where none belongs, a dictionary
    // that contains itself, short key lists, keys that are no strings,
    // an unknown class, and a date far beyond any calendar.
    EXPECT_FALSE(ka::unarchiveObjectWithData(archiveOf({"$null"}, 5)).isValid());
    // Six keys face four values. "self" (3) points back to object 1, "unknown" (4) to 7, "date"
    // (5) to 8 and "color" (6) to 9; then come a reference to object 99, which does not exist, and
    // a bare 12 that is no reference at all.
    const QVariantList objects{
        "$null",
        QVariantMap{{"NS.keys", QVariantList{uid(3), uid(4), uid(5), uid(6), uid(99), 12}},
                    {"NS.objects", QVariantList{uid(1), uid(7), uid(8), uid(9)}},
                    {"$class", uid(2)}},
        classObject("NSDictionary"),
        "self", "unknown", "date", "color",
        QVariantMap{{"$class", uid(10)}},
        QVariantMap{{"NS.time", 1e300}, {"$class", uid(11)}},
        QVariantMap{{"NSColorSpace", 6.4e29}, {"NSRGB", QByteArray("nan x", 5)}, {"$class", uid(12)}},
        classObject("NSSomethingElse"),
        classObject("NSDate"),
        classObject("NSColor"),
    };
    // An invalid result also turns into an empty map here, so the checks accept both outcomes: the
    // archive refused, or the bad entries left out.
    const QVariantMap m = ka::unarchiveObjectWithData(archiveOf(objects)).toMap();
    EXPECT_FALSE(m.contains("self"));
    EXPECT_FALSE(m.contains("unknown"));
    EXPECT_FALSE(m.contains("date"));
    // A colour space beyond any number is none: no colour.
    EXPECT_FALSE(m.contains("color"));

    // Shared references that would double at every level are decoded once.
    QVariantList wide{"$null"};
    // Objects 1 to 60 are arrays that each name the next object twice; object 60 names the leaf at
    // 61, and 62 is the class they share. Decoded reference by reference, that would be 2^60
    // leaves, and the test would not end.
    const int levels = 60;
    for (int i = 0; i < levels; ++i)
        wide.append(QVariantMap{{"NS.objects", QVariantList{uid(quint64(i + 2)), uid(quint64(i + 2))}},
                                {"$class", uid(quint64(levels + 2))}});
    wide.append("leaf");
    wide.append(classObject("NSArray"));
    const QVariant deep = ka::unarchiveObjectWithData(archiveOf(wide));
    // Looks at the outermost level only. Comparing or walking the whole value would visit both
    // branches at every level and meet the same doubling.
    EXPECT_EQ(deep.toList().size(), 2);
}

TEST(BinaryPlistWriter, LibplistReadsWhatItWrites)
{
    // Every kind of object, counts past the one-byte marker, strings that
    // are not ASCII, and tables large enough for two- and four-byte
    // references and offsets.
    for (int count : {3, 300, 70000}) {
        // 3 items fit in the low four bits of the marker and need one-byte references; 300 objects
        // exceed 255 and need two bytes; 70000 exceed 65535 and need more.
        wf::BinaryPlistWriter w;
        std::vector<wf::BinaryPlistWriter::Ref> items;
        // The numbers are all different, so sharing equal objects could not shrink the table. They
        // run from -5 to 69999209992 at the largest count, which no longer fits in 32 bits; hence
        // the LL.
        for (int i = 0; i < count; ++i)
            items.push_back(w.addInteger(i * 1000003LL - 5));
        const QString text = QString::fromUtf8("Grüße \xF0\x9F\x93\x9D, a string longer than fifteen");
        const QByteArray bytes(40, '\x7f');
        // The add calls return references that mean something only within this writer. The
        // dictionary is put together from them, and finish() is then told which reference is the
        // top object.
        const auto dict = w.addDict({{w.addString("text"), w.addString(text)},
                                     {w.addString("data"), w.addData(bytes)},
                                     {w.addString("real"), w.addReal(-2.5e-7)},
                                     {w.addString("yes"), w.addBool(true)},
                                     {w.addString("no"), w.addBool(false)},
                                     {w.addString("neg"), w.addInteger(-1)},
                                     {w.addString("big"), w.addUnsigned(1ULL << 40)},
                                     {w.addString("uid"), w.addUid(70000)},
                                     {w.addString("numbers"), w.addArray(items)}});
        const QVariantMap back = wf::Plist::fromData(w.finish(dict)).toMap();
        EXPECT_EQ(back.value("text").toString(), text);
        EXPECT_EQ(back.value("data").toByteArray(), bytes);
        EXPECT_EQ(back.value("real").toDouble(), -2.5e-7);
        EXPECT_TRUE(back.value("yes").toBool());
        EXPECT_FALSE(back.value("no").toBool());
        EXPECT_EQ(back.value("neg").toLongLong(), -1);
        EXPECT_EQ(back.value("big").toLongLong(), 1LL << 40);
        // 70000 is above 65535, so the UID itself takes more than two bytes.
        EXPECT_EQ(back.value("uid").value<PlistUid>().value, 70000u);
        const QVariantList numbers = back.value("numbers").toList();
        // Stops here on a wrong size, because last() must not be called on an empty list.
        ASSERT_EQ(numbers.size(), count);
        EXPECT_EQ(numbers.last().toLongLong(), (count - 1) * 1000003LL - 5);
    }
}

TEST(BinaryPlistReader, ReadsWhatLibplistReads)
{
    // Lists of both writers: every kind of object, counts past the
    // one-byte marker, UTF-16 strings, the 16-byte form of large unsigned
    // numbers, and tables needing two- and four-byte references.
    std::vector<QByteArray> lists;
    for (int count : {3, 300, 70000}) {
        // A fresh writer for each count keeps the three tables separate; each finished list is
        // kept for the comparison below.
        wf::BinaryPlistWriter w;
        std::vector<wf::BinaryPlistWriter::Ref> items;
        for (int i = 0; i < count; ++i)
            items.push_back(w.addInteger(i * 1000003LL - 5));
        const auto dict = w.addDict({{w.addString("text"), w.addString(QString::fromUtf8("Grüße \xF0\x9F\x93\x9D, longer than fifteen"))},
                                     {w.addString(QString::fromUtf8("clé")), w.addData(QByteArray(40, '\x7f'))},
                                     {w.addString("real"), w.addReal(-2.5e-7)},
                                     {w.addString("yes"), w.addBool(true)},
                                     {w.addString("no"), w.addBool(false)},
                                     {w.addString("neg"), w.addInteger(-1)},
                                     {w.addString("big"), w.addUnsigned(1ULL << 40)},
                                     {w.addString("huge"), w.addUnsigned(~0ULL)},
                                     {w.addString("uid"), w.addUid(70000)},
                                     {w.addString("empty"), w.addString(QString())},
                                     {w.addString("numbers"), w.addArray(items)}});
        lists.push_back(w.finish(dict));
    }
    // One list comes from libplist's writer, so the reader is not tested against our own writer
    // alone. It adds empty data, an empty nested array and a UID.
    lists.push_back(wf::Plist::toData(QVariantMap{{"a", QVariantList{1, -70000, 2.5, "x", QByteArray(), true}},
                                                  {"nested", QVariantMap{{"deep", QVariantList{QVariantList{}}}}},
                                                  {"uid", uid(3)}},
                                      wf::Plist::Format::Binary));
    for (const QByteArray& data : lists) {
        wf::BinaryPlistReader r;
        ASSERT_TRUE(r.open(data));
        // Compares the whole tree at once, so readerValue has to build the same shapes as
        // fromData, down to a PlistUid for a UID.
        EXPECT_EQ(readerValue(r, r.topObject()), wf::Plist::fromData(data));
    }
    // The reader takes the binary form only: nothing at all and an XML list are both refused at
    // open().
    wf::BinaryPlistReader r;
    EXPECT_FALSE(r.open(QByteArray()));
    EXPECT_FALSE(r.open(wf::Plist::toData(QVariantMap{{"a", 1}}, wf::Plist::Format::Xml)));
}

TEST(BinaryPlistReader, DamagedListsAreReadWithinTheirBytes)
{
    wf::BinaryPlistWriter w;
    std::vector<wf::BinaryPlistWriter::Ref> items;
    // 40 is more than the 14 that fit in a marker, so the array gets the marker 0xAF with a
    // separate count, which the search further down relies on.
    for (int i = 0; i < 40; ++i)
        items.push_back(w.addString(QStringLiteral("item number %1").arg(i)));
    const QByteArray good = w.finish(w.addDict({{w.addString("items"), w.addArray(items)},
                                                {w.addString("more"), w.addData(QByteArray(30, 'd'))}}));
    // Every cut and every byte set to 0xFF: the reader answers only from
    // the bytes there are (the sanitizer builds would see a read beyond),
    // and a list libplist refuses is not whole.
    wf::BinaryPlistReader whole;
    // open() and isWhole() are separate questions: a damaged list may open and be read in part,
    // and only isWhole() speaks for all of it.
    ASSERT_TRUE(whole.open(good));
    EXPECT_TRUE(whole.isWhole());
    for (qsizetype n = 0; n < good.size(); ++n) {
        wf::BinaryPlistReader r;
        // The values read are not checked, since a cut list may give anything; what matters is
        // that walking it ends and stays within its bytes.
        if (r.open(good.left(n)))
            readerValue(r, r.topObject());
        QByteArray bad = good;
        bad[n] = char(0xFF);
        if (r.open(bad)) {
            readerValue(r, r.topObject());
            // Checked in one direction only. A changed byte inside a text can leave a valid list,
            // so nothing is asked of lists that libplist accepts.
            if (!wf::Plist::fromData(bad).isValid()) {
                EXPECT_FALSE(r.isWhole()) << "byte " << n;
            }
        }
    }
    // A count that runs past the data, and a top object beyond the table.
    QByteArray longCount = good;
    // The strings and the data are plain ASCII, so none of their bytes can be mistaken for 0xAF.
    const qsizetype array = longCount.indexOf(char(0xAF));  // the array's marker, its count follows
    ASSERT_GT(array, 0);
    // In an integer marker the low four bits are a power of two: 3 stands for 2^3 = 8 bytes, so
    // the bytes that follow the old count are now read as part of it.
    longCount[array + 1] = char(0x13);  // the count now an eight-byte number: far beyond the data
    wf::BinaryPlistReader r;
    // The trailer and the offset table are untouched, so the list opens. The damage stays with the
    // array: "items" reads as empty while "more" is still complete.
    ASSERT_TRUE(r.open(longCount));
    EXPECT_FALSE(r.isWhole());
    const QVariantMap top = readerValue(r, r.topObject()).toMap();
    EXPECT_TRUE(top.value("items").toList().isEmpty());
    EXPECT_EQ(top.value("more").toByteArray(), QByteArray(30, 'd'));
    QByteArray farTop = good;
    // The last 8 bytes of the trailer are the position of the offset table, and the 8 before them
    // the top object, so its lowest byte is at size - 9. 0x7F makes it at least 127, while the
    // list has only 45 objects: 40 strings, the array, two keys, the data and the dictionary.
    farTop[farTop.size() - 9] = char(0x7F);  // the top object's number, last byte of eight
    EXPECT_FALSE(r.open(farTop));
}

TEST(KeyedArchive, AnArchiveWrittenAsXmlReadsAsTheBinaryOne)
{
    const QVariantMap note{{"type", "Line"},
                           {"bounds", "{{1, 2}, {3, 4}}"},
                           {"color", QColor(10, 20, 30)},
                           {"modificationDate", QDateTime::fromMSecsSinceEpoch(1700000123456, Qt::UTC)},
                           {"pageIndex", 4},
                           {"points", QVariantList{"{1, 2}", "{3, 4}"}}};
    const QVariantMap root{{"version", 170}, {"notes", QVariantList{note, note}}};
    const QByteArray binary = ka::archivedDataWithRootObject(root);
    // The XML form has no element of its own for a UID, so the references between objects must
    // survive in another shape and still be recognised.
    const QByteArray xml = wf::Plist::toData(wf::Plist::fromData(binary), wf::Plist::Format::Xml);
    ASSERT_TRUE(xml.startsWith("<?xml"));
    const QVariant fromBinary = ka::unarchiveObjectWithData(binary);
    // Without this, two archives that both failed to read would compare equal below and pass.
    EXPECT_EQ(fromBinary.toMap().value("notes").toList().size(), 2);
    EXPECT_EQ(ka::unarchiveObjectWithData(xml), fromBinary);
}

// A file of megabytes is read into memory of its own (in 2 MB pages where
// the system gives them): it reads as the same bytes read from memory do,
// by parts and whole, and a file cut short is still judged damaged.
TEST(KeyedArchive, AFileOfMegabytesReadsAsItsBytes)
{
    QVariantList notes;
    // The index makes each text different, so equal strings cannot be shared. The Cyrillic word
    // forces two bytes a character: at least 50 characters over 12000 notes come to 1.2 MB for the
    // contents alone.
    for (int i = 0; i < 12000; ++i)
        notes.append(QVariantMap{{"pageIndex", i % 500},
                                 {"contents", QString::fromUtf8("Заметка %1, long enough to make megabytes of it all").arg(i)},
                                 {"bounds", QStringLiteral("{{%1, 40}, {30, 30}}").arg(i)}});
    const QVariantMap root{{"version", 170}, {"notes", notes}};
    const QByteArray data = wf::KeyedArchive::archivedDataWithRootObject(root);
    // Guards the premise of the test: below 2 MB the reading of large files might not be exercised
    // at all.
    ASSERT_GT(data.size(), 2 << 20);
    QTemporaryDir dir;
    const QString path = dir.filePath("large.archive");
    {
        // The inner scope closes the file, and so flushes what QFile still buffers, before it is
        // read by path.
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        ASSERT_EQ(f.write(data), data.size());
    }
    EXPECT_EQ(wf::KeyedArchive::unarchiveObjectWithFile(path), wf::KeyedArchive::unarchiveObjectWithData(data));
    EXPECT_EQ(wf::KeyedArchive::unarchiveObjectWithFile(path).toMap().value("notes").toList().size(), 12000);

    wf::KeyedArchive::Reader reader;
    // With Check::Later opening does not vouch for the whole file, so isWhole() is asked
    // separately.
    ASSERT_TRUE(reader.openFile(path, nullptr, wf::KeyedArchive::Reader::Check::Later));
    EXPECT_TRUE(reader.isWhole());
    // Goes from reference to reference: the root, its "notes" entry, then the array's items. Only
    // the last note is decoded, not all 12000.
    const auto notesRef = reader.valueRef(reader.root(), "notes");
    const auto items = reader.arrayItems(notesRef);
    ASSERT_TRUE(items);
    ASSERT_EQ(items->size(), 12000u);
    EXPECT_EQ(reader.decode(items->at(11999), 2), notes.last());

    // Cut short: within its bytes it reads in part, and is not whole.
    {
        // WriteOnly empties the same file that reader was opened on; reader is not used again
        // after this.
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        // The trailer is the last 32 bytes, so cutting 1000 removes it together with the end of
        // the offset table.
        ASSERT_EQ(f.write(data.left(data.size() - 1000)), data.size() - 1000);
    }
    QString error;
    EXPECT_FALSE(wf::KeyedArchive::unarchiveObjectWithFile(path, &error).isValid());
    wf::KeyedArchive::Reader cut;
    // Whatever bytes now stand where the trailer was decide whether this opens, so both outcomes
    // are allowed; if it does open, it must not count as whole.
    if (cut.openFile(path, nullptr, wf::KeyedArchive::Reader::Check::Later))
        EXPECT_FALSE(cut.isWhole());
}
