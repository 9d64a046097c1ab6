// Any bytes as the names in the sync folder's notes folder, one per line
// (a line "L:<name>[@<msecs>]" is a local notes file instead, with that
// modification time), merged at a start as a start merges them. Whatever
// the names (stamps that are no numbers, huge or negative, markers, names
// of no notes file), the merge touches nothing outside the two notes
// folders, never makes a local file that is no notes file, and a book's
// notes afterwards are its own, or a cloud copy of that very book.
#include <QByteArray>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QString>

#include <cstddef>
#include <cstdint>

#include "annotations/NotesStore.h"
#include "annotations/NotesSync.h"
#include "platform/AppFolders.h"
#include "support/FuzzEnvironment.h"

using namespace wf;
using wftest::FuzzEnvironment;

namespace {

struct Folders {
    QString cloudRoot;
    QString cloud;
    QString local;
};

const Folders& folders()
{
    static const Folders f = [] {
        wftest::FuzzEnvironment& env = wftest::FuzzEnvironment::instance();
        const QString root = env.root() + QStringLiteral("/sync");
        QDir().mkpath(root);
        env.defaults().setString(AppFolders::kCloudFolderKey, root);
        env.defaults().setBool(QStringLiteral("CNotesSyncCloud"), true);
        AppFolders::resetForTesting();
        Folders made{AppFolders::applicationCloudFolder(), AppFolders::cloudNotesPath(),
                     AppFolders::applicationNotesFolder()};
        if (made.cloud.isEmpty() || made.local.isEmpty())
            __builtin_trap();  // the environment is wrong, not the code
        return made;
    }();
    return f;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const Folders& f = folders();
    wftest::FuzzEnvironment::clearFolder(f.cloud);
    wftest::FuzzEnvironment::clearFolder(f.local);
    const QString outsideCloud = f.cloudRoot + QStringLiteral("/sentinel.pnote");
    const QString outsideLocal = QFileInfo(f.local).absolutePath() + QStringLiteral("/sentinel.pnote");
    FuzzEnvironment::writeFile(outsideCloud, "outside");
    FuzzEnvironment::writeFile(outsideLocal, "outside");

    // name -> what it held before the merge
    QHash<QString, QByteArray> localBefore;
    int count = 0;
    for (const QString& line : QString::fromUtf8(reinterpret_cast<const char*>(data), qsizetype(size)).split(u'\n')) {
        if (++count > 24)
            break;
        if (line.startsWith(QLatin1String("L:"))) {
            QString name = line.mid(2);
            qint64 msecs = -1;
            const qsizetype at = name.lastIndexOf(u'@');
            if (at > 0) {
                bool ok = false;
                msecs = name.mid(at + 1).toLongLong(&ok);
                if (!ok)
                    msecs = -1;
                name.truncate(at);
            }
            if (!FuzzEnvironment::isFileName(name, 250))
                continue;
            const QString path = QDir(f.local).filePath(name);
            const QByteArray content = "local:" + name.toUtf8();
            if (!FuzzEnvironment::writeFile(path, content))
                continue;
            if (msecs >= 0 && msecs < qint64(4e12))
                setNoteFileTime(path, msecs);
            localBefore.insert(name, content);
        } else if (FuzzEnvironment::isFileName(line, 250)) {
            FuzzEnvironment::writeFile(QDir(f.cloud).filePath(line), "cloud:" + line.toUtf8());
        }
    }

    syncNotesFromCloud();

    if (FuzzEnvironment::readFile(outsideCloud) != "outside" || FuzzEnvironment::readFile(outsideLocal) != "outside")
        __builtin_trap();
    for (const QString& name : QDir(f.local).entryList(QDir::Files | QDir::Hidden)) {
        const QByteArray now = FuzzEnvironment::readFile(QDir(f.local).filePath(name));
        if (localBefore.contains(name)) {
            // Its own notes, a copy of this very book's, or none.
            if (now != localBefore.value(name) && !now.startsWith("cloud:" + name.toUtf8() + '.'))
                __builtin_trap();
            continue;
        }
        // Only notes files come down from the cloud, and only their own.
        if (!isNoteFileName(name) || !now.startsWith("cloud:" + name.toUtf8() + '.'))
            __builtin_trap();
    }
    QFile::remove(outsideCloud);
    QFile::remove(outsideLocal);
    return 0;
}
