// Any bytes as a property list of ours: Preferences.plist (read into the
// user defaults and asked for every key in every type), History.plist's
// reader beneath, and a ".bmdata" bookmark resolved. Whatever a list holds
// that could be read must also be written again (binary and XML) and read
// back the same: a value that reads but can't be written would make every
// later save of the file fail.
#include <QByteArray>
#include <QDateTime>
#include <QFile>
#include <QString>
#include <QVariant>

#include <cstddef>
#include <cstdint>

#include "platform/Defaults.h"
#include "platform/FileBookmark.h"
#include "platform/Plist.h"
#include "support/FuzzEnvironment.h"
#include "support/FuzzValues.h"

using namespace wf;

using wftest::holdsNul;
using wftest::sameValue;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    wftest::FuzzEnvironment& env = wftest::FuzzEnvironment::instance();
    const QByteArray bytes(reinterpret_cast<const char*>(data), qsizetype(size));

    const QVariant value = Plist::fromData(bytes);
    if (value.isValid() && !holdsNul(value)) {
        for (Plist::Format format : {Plist::Format::Binary, Plist::Format::Xml}) {
            const QByteArray written = Plist::toData(value, format);
            if (written.isEmpty())
                __builtin_trap();  // read, but can't be written again
            if (!sameValue(Plist::fromData(written), value, format == Plist::Format::Xml))
                __builtin_trap();
        }
    }

    // Preferences.plist: every key asked for in every type.
    const QString prefs = env.configHome() + QStringLiteral("/fuzz-Preferences.plist");
    {
        QFile f(prefs);
        if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate) || f.write(bytes) != bytes.size())
            return 0;
    }
    {
        Defaults defaults(prefs);
        const QVariantMap stored = value.toMap();
        for (auto it = stored.cbegin(); it != stored.cend(); ++it) {
            (void)defaults.boolForKey(it.key());
            (void)defaults.integerForKey(it.key());
            (void)defaults.doubleForKey(it.key());
            (void)defaults.stringForKey(it.key());
            (void)defaults.dictionaryForKey(it.key());
            (void)defaults.arrayForKey(it.key());
        }
        // A change is saved over whatever the file held. Saving waits for
        // the disk: one input in eight, so that the rest runs quickly.
        if (size % 8 == 0) {
            defaults.setInteger(QStringLiteral("FuzzTouched"), 1);
            if (!defaults.synchronize() && !holdsNul(value))
                __builtin_trap();
        }
    }

    // A bookmark of the library (".bmdata"): resolved, and a file it leads
    // to exists.
    const QString resolved = FileBookmark::pathByResolvingBookmarkData(bytes);
    if (!resolved.isEmpty() && !QFile::exists(resolved))
        __builtin_trap();
    (void)FileBookmark::URLByResolvingBookmarkData(bytes);
    return 0;
}
