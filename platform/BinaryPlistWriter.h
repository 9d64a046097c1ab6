#pragma once
// A writer of binary property lists ("bplist00") from a flat table of
// objects, for the large keyed archives of the notes files. libplist reads
// them (platform/Plist, platform/KeyedArchive); it writes them too, but its
// writer looks every object up in a table whose buckets most objects share,
// which made writing a notes file of a few thousand annotations take
// seconds.
//
// Objects are added one by one and refer to each other by the reference
// each add answers (a reference may point forwards or backwards). Equal
// strings, integers, reals and UIDs are stored once. Values only: any thread.
#include <QByteArray>
#include <QHash>
#include <QString>

#include <utility>
#include <vector>

namespace wf {

class BinaryPlistWriter {
public:
    using Ref = quint32;

    Ref addString(const QString& s);
    Ref addAsciiKey(const char* key);  // a key string known to be ASCII
    Ref addInteger(qint64 value);
    Ref addUnsigned(quint64 value);
    Ref addReal(double value);
    Ref addBool(bool value);
    Ref addData(const QByteArray& data);
    Ref addUid(quint64 value);
    // Containers of references added before or after.
    Ref addArray(std::vector<Ref> items);
    Ref addDict(std::vector<std::pair<Ref, Ref>> entries);
    // Reserves a reference for a container filled in later with set*.
    Ref reserve();
    void setArray(Ref ref, std::vector<Ref> items);
    void setDict(Ref ref, std::vector<std::pair<Ref, Ref>> entries);

    std::size_t objectCount() const { return m_objects.size(); }
    // The property list with the given top object.
    QByteArray finish(Ref top) const;

private:
    struct Object {
        enum Kind : quint8 { String, Integer, Unsigned, Real, Bool, Data, Uid, Array, Dict } kind = Integer;
        qint64 number = 0;
        double real = 0;
        QString string;
        QByteArray data;
        std::vector<Ref> refs;  // an array's items; a dict's keys then values
    };
    Ref add(Object o);

    std::vector<Object> m_objects;
    QHash<QString, Ref> m_strings;
    QHash<quint64, Ref> m_uids;
    QHash<qint64, Ref> m_integers;
    QHash<quint64, Ref> m_reals;  // by their bits
};

} // namespace wf
