#pragma once
// Keyed archives: the object graph of a property list as the notes files
// keep it, in the layout {"$archiver": "NSKeyedArchiver", "$version":
// 100000, "$top": {"root": UID}, "$objects": [...]} of a binary property
// list (over platform/Plist). Notes files written here read elsewhere, and
// notes files of the original layout read here.
//
// Values (QVariant):
//   QVariantMap (string keys)   NSDictionary
//   QVariantList, QStringList   NSArray
//   QString                     a string object
//   bool, integers, double      numbers, stored inline
//   QByteArray                  NSData, stored inline
//   QDateTime                   NSDate (seconds since 2001, millisecond exact)
//   QColor                      NSColor: RGB components and alpha as text
//                               (a colour read in a white or CMYK space
//                               comes back as RGB)
//   QFont                       NSFont: name and point size; bold and italic
//                               ride on the name ("Family-BoldItalic")
//   KeyedArchive::AttributedString  NSAttributedString (its text only)
// An invalid QVariant is nil: an entry of a dictionary or array holding it
// is left out.
//
// Untrusted: archives arrive from the sync folder. Reading follows object
// references by index with bounds checks, refuses cycles, decodes each
// object once (so shared references cannot blow up), stops at a fixed
// depth, and leaves out what it does not know rather than fail as a whole.
// Any thread; nothing shared.
#include <QByteArray>
#include <QMetaType>
#include <QString>
#include <QVariant>

#include <memory>
#include <optional>
#include <vector>

namespace wf::KeyedArchive {

struct AttributedString {
    QString string;
    bool operator==(const AttributedString& o) const { return string == o.string; }
};

// The archive of the root object; empty when the root has no archive form.
QByteArray archivedDataWithRootObject(const QVariant& root);
// The root object; invalid when the data is not a keyed archive (the reason
// in *error) or its root is nil.
QVariant unarchiveObjectWithData(const QByteArray& data, QString* error = nullptr);
// Reads the file (at most kMaxArchiveBytes) and unarchives it.
QVariant unarchiveObjectWithFile(const QString& path, QString* error = nullptr);

// An archive read a part at a time: its objects by their numbers, each
// decoded once and only when asked for (a large notes file's notes of one
// page before the rest). What decode answers for an object is what it is
// within the whole root object.
class Reader {
public:
    using Ref = quint64;  // an object of the archive; 0 is nil

    Reader();
    ~Reader();
    Reader(const Reader&) = delete;
    Reader& operator=(const Reader&) = delete;

    // Whether open checks that the whole list is sound before it answers,
    // or leaves that to isWhole, asked by the caller before it trusts what
    // it read (a damaged list reads in part, within its bytes).
    enum class Check { Now, Later };
    // False when the data is not a keyed archive (the reason in *error).
    bool open(const QByteArray& data, QString* error = nullptr, Check check = Check::Now);
    bool openFile(const QString& path, QString* error = nullptr, Check check = Check::Now);
    // Whether every object of the list is whole (after open; reads only:
    // it may run on another thread beside the reading).
    bool isWhole() const;

    Ref root() const;
    // The object, at that depth below the root (deeper ones are nil).
    QVariant decode(Ref ref, int depth = 0);
    // The objects an array holds, undecoded (0 for an item that is no
    // reference); nullopt for an object that is no array.
    std::optional<std::vector<Ref>> arrayItems(Ref ref) const;
    // The object's value when it is an integer (what decode answers for
    // it then), read without a QVariant; nullopt for any other object.
    std::optional<qint64> integer(Ref ref, int depth = 0) const;
    // A dictionary object's value for the key, undecoded; 0 for none (or
    // for an object that is no dictionary). depth: the dictionary's.
    Ref valueRef(Ref dict, const QString& key, int depth = 0);

private:
    struct Private;
    std::unique_ptr<Private> d;
};

// Larger files are refused unread.
inline constexpr qint64 kMaxArchiveBytes = qint64(256) << 20;

} // namespace wf::KeyedArchive

Q_DECLARE_METATYPE(wf::KeyedArchive::AttributedString)
