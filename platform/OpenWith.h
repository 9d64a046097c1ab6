#pragma once
// The applications that open a file, as the desktop knows them (XDG): the
// file's MIME type from the shared MIME database, the .desktop entries of
// the data folders ("applications" under $XDG_DATA_HOME and
// $XDG_DATA_DIRS), and the default and added or removed associations of the
// mimeapps.list files.
//
// Starting an application never goes through a shell: its Exec line is split
// by the desktop entry rules and the file is passed as one argument, so no
// character of a file name (quotes, ";", "$(...)") is ever interpreted.
//
// The .desktop and mimeapps.list files are read as untrusted text. Any
// thread; each call reads the files afresh (callers cache what they keep).
#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

namespace wf::OpenWith {

struct Application {
    // The desktop file id ("org.gnome.Evince.desktop") and where it lives.
    QString id;
    QString path;
    QString name;     // localised when the entry has a name for the locale
    QString icon;     // a theme icon name or an absolute path
    QString exec;
    QString workingDirectory;
    QStringList mimeTypes;
};

// Every application that opens files of the MIME type (or of one of its
// ancestors), visible and not removed, by desktop id order of precedence.
QList<Application> applicationsForMimeType(const QString& mimeType);
// The default application of the MIME type (mimeapps.list), else none.
std::optional<Application> defaultApplicationForMimeType(const QString& mimeType);
// The same for a file, by its MIME type.
QList<Application> applicationsForFile(const QString& path);
std::optional<Application> defaultApplicationForFile(const QString& path);
// The application of a desktop id; none when it is not installed.
std::optional<Application> applicationForId(const QString& id);

// The entries of an Open With menu of a file: the default application
// first (its title followed by defaultSuffix), then the preferred ones of
// the file's kind in the order found, then the others by title
// (case-insensitively). Wrenfield itself is never offered.
struct MenuEntry {
    Application app;
    QString title;
    bool isDefault = false;
};
QList<MenuEntry> menuEntriesForFile(const QString& path, const QString& defaultSuffix);

// The program and arguments the Exec line gives for the file; empty when
// the line can't be split.
QStringList commandLine(const Application& app, const QString& filePath);
// Starts the application on the file, detached; false with a reason when
// it could not be started.
bool openFileWithApplication(const QString& filePath, const Application& app, QString* reason = nullptr);

// The file name (without extension) of the default web browser; empty when
// no application opens web addresses.
QString defaultBrowserName();

} // namespace wf::OpenWith
