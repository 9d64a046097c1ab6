// Any bytes as the desktop's Open With files: cut at lines holding only
// "%%%" into two desktop entries, a mimeapps.list and an Exec line. They are
// read as the Open With menu of a book reads them, and every application
// found is asked for the command that would start it on a file whose name
// is full of quotes, blanks and field codes. The file must always reach the
// application as one argument of its own, whatever the Exec line says, and
// nothing is started.
#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QList>
#include <QString>
#include <QUrl>

#include <cstddef>
#include <cstdint>

#include "platform/OpenWith.h"
#include "support/FuzzEnvironment.h"

using namespace wf;
using wftest::FuzzEnvironment;

namespace {

const QString& applications()
{
    static const QString path = [] {
        wftest::FuzzEnvironment& env = wftest::FuzzEnvironment::instance();
        // No system folder: only what the input holds is read.
        qputenv("XDG_DATA_DIRS", QFile::encodeName(env.root() + QStringLiteral("/nosystem")));
        qputenv("XDG_CONFIG_DIRS", QFile::encodeName(env.root() + QStringLiteral("/nosystem")));
        qputenv("XDG_CURRENT_DESKTOP", "Fuzz");
        return env.dataHome() + QStringLiteral("/applications");
    }();
    return path;
}

// Whether the file reaches the command as one argument (its path, or its
// URL for %u), and never as the program.
bool fileIsOneArgument(const QStringList& command, const QString& file)
{
    if (command.isEmpty())
        return true;
    const QString url = QUrl::fromLocalFile(file).toString(QUrl::FullyEncoded);
    return command.indexOf(file, 1) > 0 || command.indexOf(url, 1) > 0;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QString& folder = applications();
    wftest::FuzzEnvironment::clearFolder(folder);
    QDir().mkpath(folder + QStringLiteral("/sub"));
    const QList<QByteArray> parts = QByteArray(reinterpret_cast<const char*>(data), qsizetype(size)).split('\n');
    QList<QByteArray> files(4);
    qsizetype at = 0;
    for (const QByteArray& line : parts) {
        if (line == "%%%") {
            if (++at == files.size())
                break;
            continue;
        }
        files[at] += line + '\n';
    }
    if (!FuzzEnvironment::writeFile(folder + QStringLiteral("/first.desktop"), files[0])
        || !FuzzEnvironment::writeFile(folder + QStringLiteral("/sub/second.desktop"), files[1])
        || !FuzzEnvironment::writeFile(folder + QStringLiteral("/mimeapps.list"), files[2])
        || !FuzzEnvironment::writeFile(folder + QStringLiteral("/fuzz-mimeapps.list"), files[2]))
        return 0;

    const QString book = QStringLiteral("/books/a \"b\" $(c) %f 'd';e.pdf");
    for (const OpenWith::MenuEntry& entry : OpenWith::menuEntriesForFile(book, QStringLiteral(" (default)")))
        if (!fileIsOneArgument(OpenWith::commandLine(entry.app, book), book))
            __builtin_trap();
    for (const OpenWith::Application& app : OpenWith::applicationsForMimeType(QStringLiteral("application/epub+zip")))
        if (!fileIsOneArgument(OpenWith::commandLine(app, book), book))
            __builtin_trap();
    (void)OpenWith::defaultApplicationForMimeType(QStringLiteral("application/pdf"));
    (void)OpenWith::applicationForId(QStringLiteral("sub-second.desktop"));
    (void)OpenWith::defaultBrowserName();

    // The last part as an Exec line of its own.
    OpenWith::Application app;
    app.id = QStringLiteral("fuzz.desktop");
    app.name = QStringLiteral("Fuzz");
    app.icon = QStringLiteral("fuzz");
    app.path = folder + QStringLiteral("/fuzz.desktop");
    app.exec = QString::fromUtf8(files[3]).trimmed();
    if (!fileIsOneArgument(OpenWith::commandLine(app, book), book))
        __builtin_trap();
    return 0;
}
