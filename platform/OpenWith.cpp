/*
 * Finds the desktop applications that can open a file, and starts one with it, from the desktop
 * entries and mimeapps.list files of the system. A file's MIME type is widened to its aliases and
 * ancestors, the association files are merged into defaults, additions and removals for those
 * types, and the result is matched against the installed entries. A chosen application's Exec
 * value is split and filled in to give a program and its arguments, which run detached. Nothing is
 * cached: each question reads the files again, so several questions about one file should share
 * one reading, as the menu's do.
 */
#include "platform/OpenWith.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QLocale>
#include <QMimeDatabase>
#include <QProcess>
#include <QSet>
#include <QStandardPaths>
#include <QUrl>

#include <algorithm>

namespace wf::OpenWith {

namespace {

// Desktop and association files are small; anything larger is no such file.
constexpr qint64 kMaxEntryFileSize = 1 << 20;

// An unset variable and an empty one both give the fallback. Cleaning drops a trailing slash, so
// "/usr/share/" and "/usr/share" lead to the same folder names once a subfolder is appended.
QStringList splitPaths(const QByteArray& variable, const QString& fallback)
{
    const QString value = QString::fromLocal8Bit(qgetenv(variable.constData()));
    QStringList out;
    for (const QString& p : (value.isEmpty() ? fallback : value).split(QLatin1Char(':'), Qt::SkipEmptyParts))
        out.append(QDir::cleanPath(p));
    return out;
}

QString home()
{
    return QDir::homePath();
}

QString dataHome()
{
    const QString v = QString::fromLocal8Bit(qgetenv("XDG_DATA_HOME"));
    return v.isEmpty() ? home() + QStringLiteral("/.local/share") : v;
}

QString configHome()
{
    const QString v = QString::fromLocal8Bit(qgetenv("XDG_CONFIG_HOME"));
    return v.isEmpty() ? home() + QStringLiteral("/.config") : v;
}

// The "applications" folders, most important first.
QStringList applicationFolders()
{
    QStringList out{dataHome() + QStringLiteral("/applications")};
    for (const QString& d : splitPaths("XDG_DATA_DIRS", QStringLiteral("/usr/local/share:/usr/share")))
        out.append(d + QStringLiteral("/applications"));
    return out;
}

// The mimeapps.list files in their order of precedence.
QStringList mimeappsLists()
{
    // Within a folder the desktop-specific lists come before the general one, and a folder is
    // finished before the next begins. With XDG_CURRENT_DESKTOP "GNOME:KDE" each folder gives
    // gnome-mimeapps.list, kde-mimeapps.list and then mimeapps.list.
    QStringList desktops;
    for (const QString& d : QString::fromLocal8Bit(qgetenv("XDG_CURRENT_DESKTOP")).split(QLatin1Char(':'), Qt::SkipEmptyParts))
        desktops.append(d.toLower());
    QStringList folders{configHome()};
    folders += splitPaths("XDG_CONFIG_DIRS", QStringLiteral("/etc/xdg"));
    folders.append(dataHome() + QStringLiteral("/applications"));
    for (const QString& d : splitPaths("XDG_DATA_DIRS", QStringLiteral("/usr/local/share:/usr/share")))
        folders.append(d + QStringLiteral("/applications"));
    QStringList out;
    for (const QString& f : folders) {
        for (const QString& d : desktops)
            out.append(f + QLatin1Char('/') + d + QStringLiteral("-mimeapps.list"));
        out.append(f + QStringLiteral("/mimeapps.list"));
    }
    return out;
}

// Groups of an INI-like file: group name → key → value (first value of a key wins).
using Groups = QHash<QString, QHash<QString, QString>>;

// A file that is too large or can't be opened gives no groups, just as an empty one does, so
// callers need no error path. A group that appears twice is merged into one.
Groups readKeyFile(const QString& path)
{
    Groups groups;
    QFile f(path);
    if (f.size() > kMaxEntryFileSize || !f.open(QIODevice::ReadOnly))
        return groups;
    QString group;
    const QList<QByteArray> lines = f.readAll().split('\n');
    for (const QByteArray& raw : lines) {
        const QString line = QString::fromUtf8(raw).trimmed();
        if (line.isEmpty() || line.startsWith(QLatin1Char('#')))
            continue;
        if (line.startsWith(QLatin1Char('[')) && line.endsWith(QLatin1Char(']'))) {
            group = line.mid(1, line.size() - 2);
            continue;
        }
        // Only the first "=" divides, so "Exec=app --x=1" has the key "Exec" and the value "app
        // --x=1". Lines with no key, and lines before the first group, are dropped.
        const qsizetype eq = line.indexOf(QLatin1Char('='));
        if (eq <= 0 || group.isEmpty())
            continue;
        const QString key = line.left(eq).trimmed();
        auto& values = groups[group];
        if (!values.contains(key))
            values.insert(key, line.mid(eq + 1).trimmed());
    }
    return groups;
}

// The string escapes of desktop entry values.
QString unescapeValue(const QString& v)
{
    QString out;
    out.reserve(v.size());
    for (qsizetype i = 0; i < v.size(); ++i) {
        const QChar c = v.at(i);
        // A backslash at the very end has nothing to escape and is kept as it stands.
        if (c == QLatin1Char('\\') && i + 1 < v.size()) {
            const QChar n = v.at(++i);
            if (n == QLatin1Char('s'))
                out += QLatin1Char(' ');
            else if (n == QLatin1Char('n'))
                out += QLatin1Char('\n');
            else if (n == QLatin1Char('t'))
                out += QLatin1Char('\t');
            else if (n == QLatin1Char('r'))
                out += QLatin1Char('\r');
            else if (n == QLatin1Char('\\'))
                out += QLatin1Char('\\');
            else
                out += QString(c) + n;  // left for the Exec line's quoting rules
        } else {
            out += c;
        }
    }
    return out;
}

// The lists usually end in a semicolon: "text/plain;text/html;" gives two items, with no empty
// third.
QStringList splitList(const QString& v)
{
    QStringList out;
    for (const QString& s : v.split(QLatin1Char(';'), Qt::SkipEmptyParts))
        if (!s.trimmed().isEmpty())
            out.append(s.trimmed());
    return out;
}

// Tries the full locale, then the language, then the plain key: for de_DE that is "Name[de_DE]",
// "Name[de]", "Name". The first key present wins even if its value is empty; with none of them the
// result is empty.
QString localised(const QHash<QString, QString>& entry, const QString& key)
{
    const QLocale locale;
    const QString name = locale.name();  // "de_DE"
    const QString language = name.section(QLatin1Char('_'), 0, 0);
    for (const QString& k : {key + QLatin1Char('[') + name + QLatin1Char(']'),
                             key + QLatin1Char('[') + language + QLatin1Char(']'), key})
        if (entry.contains(k))
            return unescapeValue(entry.value(k));
    return {};
}

// Gives nothing for an entry that is no application, is hidden, lacks a name or a command, or
// whose TryExec program isn't found. Callers can therefore rely on name and exec being filled.
std::optional<Application> readApplication(const QString& id, const QString& path)
{
    const Groups groups = readKeyFile(path);
    const auto entry = groups.value(QStringLiteral("Desktop Entry"));
    if (entry.value(QStringLiteral("Type")) != QLatin1String("Application"))
        return std::nullopt;
    const auto isTrue = [&](const char* key) { return entry.value(QLatin1String(key)) == QLatin1String("true"); };
    if (isTrue("Hidden") || isTrue("NoDisplay"))
        return std::nullopt;
    Application app;
    app.id = id;
    app.path = path;
    app.name = localised(entry, QStringLiteral("Name"));
    app.icon = localised(entry, QStringLiteral("Icon"));
    // Kept raw, unlike the other strings: commandLine removes the escapes itself, and doing it
    // here as well would remove them twice.
    app.exec = entry.value(QStringLiteral("Exec"));
    app.workingDirectory = unescapeValue(entry.value(QStringLiteral("Path")));
    app.mimeTypes = splitList(entry.value(QStringLiteral("MimeType")));
    if (app.name.isEmpty() || app.exec.isEmpty())
        return std::nullopt;
    // TryExec names a program that has to be present for the entry to count. A bare name is looked
    // up in PATH, while an absolute path is tested directly as well.
    const QString tryExec = unescapeValue(entry.value(QStringLiteral("TryExec")));
    if (!tryExec.isEmpty() && QStandardPaths::findExecutable(tryExec).isEmpty() &&
        !(QFileInfo(tryExec).isAbsolute() && QFileInfo(tryExec).isExecutable()))
        return std::nullopt;
    return app;
}

// Every installed application by desktop id; the first folder that has an
// id wins (a user's own entry hides the system's, also a hidden one).
QList<Application> allApplications()
{
    QList<Application> out;
    QSet<QString> seen;
    for (const QString& folder : applicationFolders()) {
        QDirIterator it(folder, {QStringLiteral("*.desktop")}, QDir::Files, QDirIterator::Subdirectories);
        QStringList paths;
        while (it.hasNext())
            paths.append(it.next());
        // The iterator promises no order. Sorting keeps the result the same from run to run, and
        // settles which file wins when two in a folder share an id: "a-b.desktop" sorts before
        // "a/b.desktop", and both have the id "a-b.desktop".
        paths.sort();
        for (const QString& path : paths) {
            // The id is the path below the folder with its slashes turned into dashes:
            // "kde/viewer.desktop" becomes "kde-viewer.desktop", the form in which association
            // files name it.
            QString id = QDir(folder).relativeFilePath(path);
            id.replace(QLatin1Char('/'), QLatin1Char('-'));
            if (seen.contains(id))
                continue;
            // Marked before the entry is read, so that one readApplication refuses still hides
            // those of the same id in later folders.
            seen.insert(id);
            if (std::optional<Application> app = readApplication(id, path))
                out.append(*app);
        }
    }
    return out;
}

// The type and every type it is a kind of, nearest first.
QStringList typeAndAncestors(const QString& mimeType)
{
    const QMimeDatabase db;
    const QMimeType type = db.mimeTypeForName(mimeType);
    // A name the database doesn't know is kept as given, so types such as "x-scheme-handler/http"
    // can still be looked up in the association files.
    QStringList out{type.isValid() ? type.name() : mimeType};
    if (type.isValid()) {
        for (const QString& a : type.aliases())
            out.append(a);
        for (const QString& a : type.allAncestors())
            if (a != QLatin1String("application/octet-stream"))
                out.append(a);
    }
    out.removeDuplicates();
    return out;
}

// The ids in defaults and added stand in order of precedence and may repeat, or name applications
// that aren't installed; those who use them have to allow for both.
struct Associations {
    QStringList defaults;
    QStringList added;
    QSet<QString> removed;
};

Associations associationsFor(const QStringList& types)
{
    Associations a;
    for (const QString& list : mimeappsLists()) {
        if (!QFileInfo::exists(list))
            continue;
        const Groups groups = readKeyFile(list);
        // The file is the outer loop and the type the inner one, so a more important file's
        // default for an ancestor type comes before a lesser file's default for the exact type.
        for (const QString& t : types) {
            for (const QString& id : splitList(groups.value(QStringLiteral("Default Applications")).value(t)))
                if (!a.removed.contains(id))
                    a.defaults.append(id);
            for (const QString& id : splitList(groups.value(QStringLiteral("Added Associations")).value(t)))
                if (!a.removed.contains(id))
                    a.added.append(id);
        }
        // A removal hides the association only in the files after this one.
        for (const QString& t : types)
            for (const QString& id : splitList(groups.value(QStringLiteral("Removed Associations")).value(t)))
                a.removed.insert(id);
    }
    return a;
}

// An entry counts by its id or by the program its command starts: "/usr/bin/wrenfield %u" matches
// whatever the entry is called. The menu leaves such entries out.
bool isWrenfield(const Application& app)
{
    const QString program = QFileInfo(app.exec.section(QLatin1Char(' '), 0, 0)).fileName();
    return app.id == QLatin1String("wrenfield.desktop") || program == QLatin1String("wrenfield");
}

QString mimeTypeOfFile(const QString& path)
{
    return QMimeDatabase().mimeTypeForFile(path).name();
}

// Preferred viewers by file kind: the desktops' own viewers first.
QStringList preferredIds(const QString& suffix)
{
    if (suffix == QLatin1String("pdf"))
        return {QStringLiteral("org.gnome.Evince.desktop"), QStringLiteral("acroread.desktop"),
                QStringLiteral("org.kde.okular.desktop"), QStringLiteral("okularApplication_pdf.desktop")};
    if (suffix == QLatin1String("epub"))
        return {QStringLiteral("com.github.johnfactotum.Foliate.desktop")};
    return {};
}

// The applications for the types (a type and its ancestors), given their
// associations and every installed application: the defaults and the added
// ones first, then those that claim a type, without the removed ones.
QList<Application> applicationsFrom(const QStringList& types, const Associations& assoc,
                                    const QList<Application>& all)
{
    QList<Application> out;
    QSet<QString> taken;
    // Each application is taken once, at its first and so most important place, however many of
    // the lists and types below lead to it.
    const auto take = [&](const Application& app) {
        if (!taken.contains(app.id) && !assoc.removed.contains(app.id)) {
            taken.insert(app.id);
            out.append(app);
        }
    };
    for (const QString& id : assoc.defaults + assoc.added)
        for (const Application& app : all)
            if (app.id == id)
                take(app);
    // Types run from nearest to farthest, so an application claiming the exact type comes before
    // one that claims only an ancestor of it.
    for (const QString& t : types)
        for (const Application& app : all)
            if (app.mimeTypes.contains(t))
                take(app);
    return out;
}

std::optional<Application> defaultFrom(const Associations& assoc, const QList<Application>& all)
{
    // A default that isn't installed is passed over: with the defaults a, b and only b installed,
    // the answer is b.
    for (const QString& id : assoc.defaults)
        for (const Application& app : all)
            if (app.id == id)
                return app;
    return std::nullopt;
}

} // namespace

QList<Application> applicationsForMimeType(const QString& mimeType)
{
    const QStringList types = typeAndAncestors(mimeType);
    return applicationsFrom(types, associationsFor(types), allApplications());
}

std::optional<Application> defaultApplicationForMimeType(const QString& mimeType)
{
    const Associations assoc = associationsFor(typeAndAncestors(mimeType));
    // Without any default there is nothing to match, and the costly reading of all desktop entries
    // is spared.
    if (assoc.defaults.isEmpty())
        return std::nullopt;
    return defaultFrom(assoc, allApplications());
}

QList<Application> applicationsForFile(const QString& path)
{
    return applicationsForMimeType(mimeTypeOfFile(path));
}

std::optional<Application> defaultApplicationForFile(const QString& path)
{
    return defaultApplicationForMimeType(mimeTypeOfFile(path));
}

// Searches the same list as the other questions, so the id of a hidden or unusable entry gives
// nothing.
std::optional<Application> applicationForId(const QString& id)
{
    for (const Application& app : allApplications())
        if (app.id == id)
            return app;
    return std::nullopt;
}

// The default comes first with defaultSuffix added to its title, then the preferred viewers, then
// the rest by title. The suffix is appended as it is, so any space before it has to be part of it.
QList<MenuEntry> menuEntriesForFile(const QString& path, const QString& defaultSuffix)
{
    // Lower case, because preferredIds compares exactly: "Book.PDF" has to find the PDF viewers.
    const QString suffix = QFileInfo(path).suffix().toLower();
    // The associations and the installed applications are read once for
    // both questions: each read goes over every desktop entry there is.
    const QStringList types = typeAndAncestors(mimeTypeOfFile(path));
    const Associations assoc = associationsFor(types);
    const QList<Application> all = allApplications();
    const std::optional<Application> def = defaultFrom(assoc, all);
    const QStringList preferred = preferredIds(suffix);
    std::optional<MenuEntry> first;
    QList<MenuEntry> preferredEntries;
    QList<MenuEntry> others;
    for (const Application& app : applicationsFrom(types, assoc, all)) {
        if (isWrenfield(app))
            continue;
        MenuEntry e{app, app.name, false};
        if (!first && def && def->id == app.id) {
            e.isDefault = true;
            e.title += defaultSuffix;
            first = e;
        } else if (preferred.contains(app.id)) {
            // Only membership counts here: the preferred viewers keep the order of
            // applicationsFrom, not the order in which preferredIds lists them.
            preferredEntries.append(e);
        } else {
            others.append(e);
        }
    }
    // Stable, so applications with equal titles stay in the order of their associations.
    std::stable_sort(others.begin(), others.end(), [](const MenuEntry& a, const MenuEntry& b) {
        return a.title.compare(b.title, Qt::CaseInsensitive) < 0;
    });
    QList<MenuEntry> out;
    if (first)
        out.append(*first);
    out += preferredEntries;
    out += others;
    return out;
}

// Works in three steps: removes the value's escapes, splits it into words, then replaces the field
// codes word by word. As splitting comes first, blanks in a name or path can't break an argument:
// viewer --title "%c" %f with the name My Viewer and the file /a b.pdf gives the four arguments
// viewer, --title, My Viewer and /a b.pdf. An empty list means that the command can't be used.
QStringList commandLine(const Application& app, const QString& filePath)
{
    // Split by the Exec rules: blanks separate arguments; inside double
    // quotes a backslash escapes " ` $ and itself.
    const QString exec = unescapeValue(app.exec);
    QStringList words;
    QString word;
    bool quoted = false;
    // Tells an argument written as "", which is empty but real, from a mere run of blanks, which
    // is none.
    bool inWord = false;
    for (qsizetype i = 0; i < exec.size(); ++i) {
        const QChar c = exec.at(i);
        if (quoted) {
            if (c == QLatin1Char('\\') && i + 1 < exec.size()) {
                word += exec.at(++i);
            } else if (c == QLatin1Char('"')) {
                quoted = false;
            } else {
                word += c;
            }
        } else if (c == QLatin1Char('"')) {
            quoted = true;
            inWord = true;
        } else if (c.isSpace()) {
            if (inWord)
                words.append(word);
            word.clear();
            inWord = false;
        } else {
            word += c;
            inWord = true;
        }
    }
    // A quote left open makes the end of the last argument unknown, so the whole command is
    // refused.
    if (quoted)
        return {};
    if (inWord)
        words.append(word);
    // The program is a word as written: a field code in its place would
    // start the file itself (or the entry, or its name) as the program.
    if (!words.isEmpty()) {
        // The quotes are gone by now, so a quoted field code in the program's place is refused
        // too.
        const QString& program = words.first();
        if (program.size() == 2 && program.at(0) == QLatin1Char('%') && program.at(1) != QLatin1Char('%'))
            return {};
    }

    const QString fileUrl = QUrl::fromLocalFile(filePath).toString(QUrl::FullyEncoded);
    QStringList out;
    bool fileGiven = false;
    for (const QString& w : words) {
        if (w == QLatin1String("%f") || w == QLatin1String("%F")) {
            out.append(filePath);
            fileGiven = true;
        } else if (w == QLatin1String("%u") || w == QLatin1String("%U")) {
            out.append(fileUrl);
            fileGiven = true;
        } else if (w == QLatin1String("%i")) {
            // One code gives two arguments, or none at all when the entry has no icon.
            if (!app.icon.isEmpty())
                out << QStringLiteral("--icon") << app.icon;
        } else {
            // Field codes inside a word: %c the name, %k the entry, %% a
            // percent sign; the deprecated ones and unknown ones go.
            QString arg;
            for (qsizetype i = 0; i < w.size(); ++i) {
                if (w.at(i) == QLatin1Char('%') && i + 1 < w.size()) {
                    const QChar code = w.at(++i);
                    if (code == QLatin1Char('%'))
                        arg += QLatin1Char('%');
                    else if (code == QLatin1Char('c'))
                        arg += app.name;
                    else if (code == QLatin1Char('k'))
                        arg += app.path;
                } else {
                    arg += w.at(i);
                }
            }
            // A word that held nothing but dropped codes disappears, while one written as "" is
            // passed on as an empty argument.
            if (!arg.isEmpty() || w.isEmpty())
                out.append(arg);
        }
    }
    // Has to come before the file is appended: with no words at all, the file would otherwise
    // become the program.
    if (out.isEmpty())
        return {};
    // A command without a file code still gets the file, as its last argument: "viewer" becomes
    // viewer /a.pdf.
    if (!fileGiven)
        out.append(filePath);
    return out;
}

// True means only that the process was started, not that it could open the file. The arguments go
// to it as a list, with no shell in between, and reason is written only on failure.
bool openFileWithApplication(const QString& filePath, const Application& app, QString* reason)
{
    QStringList args = commandLine(app, filePath);
    if (args.isEmpty()) {
        if (reason)
            *reason = QStringLiteral("The command of “%1” can't be read.").arg(app.name);
        return false;
    }
    const QString program = args.takeFirst();
    if (!QProcess::startDetached(program, args, app.workingDirectory)) {
        if (reason)
            *reason = QStringLiteral("“%1” could not be started.").arg(app.name);
        return false;
    }
    return true;
}

// Gives the id without its last suffix, not the title shown in menus:
// "org.example.browser.desktop" becomes "org.example.browser". It is empty when no default is set
// or none of the defaults is installed.
QString defaultBrowserName()
{
    const std::optional<Application> app = defaultApplicationForMimeType(QStringLiteral("x-scheme-handler/http"));
    if (!app)
        return {};
    return QFileInfo(app->id).completeBaseName();
}

} // namespace wf::OpenWith
