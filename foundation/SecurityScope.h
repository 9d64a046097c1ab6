#pragma once
// Which file URLs came from resolved bookmark data, and access around them.
// One process-wide registry of URL strings, guarded by a mutex; any thread
// may call these. A URL counts as scoped when its string equals a recorded
// one or extends it at a "/" or "?" boundary (a file inside a recorded
// folder, or the same URL with a query) — never merely a longer file name.
#include <QByteArray>
#include <QString>
#include <QUrl>

#include <functional>

namespace wf::NSURL_ZOdu {

// Resolves bookmark data (platform/FileBookmark); records the URL and
// returns it, or an empty URL when it does not resolve.
QUrl URLByResolvingSecurityBookmarkData(const QByteArray& data);
bool hasSecurityScope(const QUrl& url);
bool hasSecurityScope(const QString& absoluteString);
bool safe_startAccessingSecurityScopedResource(const QUrl& url);
void safe_stopAccessingSecurityScopedResource(const QUrl& url);
// Empty for a URL that is scoped already (its stored data stays in use), or
// when no data can be made.
QByteArray securityBookmarkData(const QUrl& url);
void removeBmurlEntry(const QUrl& url);
void removeBmurlEntry(const QString& absoluteString);
QString absoluteStringByRemovingSecurityScope(const QUrl& url);
// After "://", from the first "/": path, query and fragment, still escaped;
// "" when the string has no "://" or no "/" after the host.
QString fullPathString(const QUrl& url);
QString fullPath(const QUrl& url);
// A file URL: something exists at its path. "channel": the library has the
// folder of the last path component. Anything else: true.
bool isValidPinnedLocation(const QUrl& url);

// The library registers how to ask for a folder by id (it lives above us).
void setFolderExistsHandler(std::function<bool(qint64)> handler);

// The absolute string as the registry and the library compare it.
QString absoluteString(const QUrl& url);

// Start and stop calls that reached the platform (tests).
int platformAccessCountForTesting();
void resetForTesting();

} // namespace wf::NSURL_ZOdu
