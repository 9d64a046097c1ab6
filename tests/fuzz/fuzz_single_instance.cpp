// Any bytes as what arrives on the single-instance socket, whole and cut
// into the pieces a socket may deliver: reading may neither crash nor
// allocate what the bytes merely claim, a message is whole at one length
// only, and what a start sends reads back as it was sent. The items then
// go through the argument normalising of a start.
#include <QByteArray>
#include <QString>
#include <QStringList>

#include <cstddef>
#include <cstdint>

#include "platform/SingleInstance.h"

using wf::SingleInstance;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char*>(data), qsizetype(size));
    const SingleInstance::HandOver whole = SingleInstance::readHandOverMessage(bytes);
    // A prefix is never whole when the bytes are: the receiver would act on
    // half a message. Only a few cuts, so that long inputs stay quick.
    if (whole.state == SingleInstance::HandOver::Whole) {
        for (qsizetype cut : {qsizetype(0), qsizetype(1), qsizetype(3), qsizetype(4), bytes.size() / 2,
                              bytes.size() - 1}) {
            if (cut < 0 || cut >= bytes.size())
                continue;
            if (SingleInstance::readHandOverMessage(bytes.left(cut)).state == SingleInstance::HandOver::Whole)
                __builtin_trap();
        }
        const QByteArray again = SingleInstance::handOverMessage(whole.items);
        const SingleInstance::HandOver back = SingleInstance::readHandOverMessage(again);
        if (back.state != SingleInstance::HandOver::Whole || back.items != whole.items)
            __builtin_trap();
        (void)SingleInstance::normaliseArguments(whole.items, QStringLiteral("/home/reader"));
    }

    // The bytes as the items of a start: one per line.
    const QStringList items = QString::fromUtf8(bytes).split(QLatin1Char('\n'));
    const SingleInstance::HandOver sent = SingleInstance::readHandOverMessage(SingleInstance::handOverMessage(items));
    if (bytes.size() < SingleInstance::kMaxHandOverBytes / 4
        && (sent.state != SingleInstance::HandOver::Whole || sent.items != items))
        __builtin_trap();
    const QStringList normalised = SingleInstance::normaliseArguments(items, QStringLiteral("/home/reader"));
    for (const QString& item : normalised)
        if (item.isEmpty())
            __builtin_trap();
    return 0;
}
