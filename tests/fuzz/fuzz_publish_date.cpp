// Any bytes as up to three stored publishing dates (a book's package, a
// converter, a text typed in the information sheet), one a line: shown and
// sorted as the library's list shows and sorts them. A date named is a
// valid date, a blank one shows nothing, and the order is one order: each
// date equals itself, the comparison turns round with its arguments, and
// a before b before c puts a before c.
#include <QByteArray>
#include <QString>
#include <QStringList>

#include <cstddef>
#include <cstdint>

#include "library/PublishDate.h"

using namespace wf;

namespace {

int sign(int v) { return (v > 0) - (v < 0); }

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size > 4096)
        return 0;
    const QStringList lines =
        QString::fromUtf8(reinterpret_cast<const char*>(data), qsizetype(size)).split(u'\n').mid(0, 3);
    QList<PublishDate::SortKey> keys;
    for (const QString& stored : lines) {
        const PublishDate::Parsed p = PublishDate::parse(stored);
        if ((p.precision != PublishDate::Precision::None) != p.date.isValid())
            __builtin_trap();
        if (p.blank && p.precision != PublishDate::Precision::None)
            __builtin_trap();
        const QString shown = PublishDate::displayText(stored);
        if (p.blank && !shown.isEmpty())
            __builtin_trap();
        if (!p.blank && shown.isEmpty() && !stored.trimmed().isEmpty())
            __builtin_trap();
        keys.append(PublishDate::sortKey(stored));
        if (PublishDate::compare(keys.last(), keys.last()) != 0)
            __builtin_trap();
    }
    for (const auto& a : keys)
        for (const auto& b : keys)
            if (sign(PublishDate::compare(a, b)) != -sign(PublishDate::compare(b, a)))
                __builtin_trap();
    for (const auto& a : keys)
        for (const auto& b : keys)
            for (const auto& c : keys)
                if (PublishDate::compare(a, b) < 0 && PublishDate::compare(b, c) < 0 && PublishDate::compare(a, c) >= 0)
                    __builtin_trap();
    return 0;
}
