/*
 * Keeps one library item's metadata, finds its file, and loads its cover and reading preferences.
 * Descriptive values sit in fixed slots, each with a flag for "has been set"; getters, titles and
 * the exported map read from there. The file URL is resolved lazily from bookmark data, falling
 * back to the GUID, and a move found on the way is passed to the database. Preferences load on
 * first use into a map that reaches the defaults only through savePrefToDefaults. Fingerprints
 * come from a process-wide hook and are stored through updateFingerprint, which keeps the database
 * record in step.
 */
#include "library/Article.h"

#include "foundation/NSString_ZOdu.h"
#include "foundation/SecurityScope.h"
#include "library/Database.h"
#include "platform/AppFolders.h"
#include "platform/Defaults.h"
#include "platform/FileBookmark.h"

#include <QFileInfo>
#include <QImageReader>
#include <QMutex>
#include <QRegularExpression>

namespace {

// Guards g_fingerprinter, which is shared by all articles; hold it for reading as well as for
// replacing the hook.
QMutex g_hookLock;
Article::FileFingerprinter g_fingerprinter;

QString lastPathComponentOfURL(const QString& urlString)
{
    const QUrl url(urlString);
    QString path = url.isValid() && !url.scheme().isEmpty() ? url.path(QUrl::FullyDecoded) : urlString;
    // A folder URL may end in "/", which would otherwise give an empty name. Stopping at one
    // character keeps the root "/" from being chopped to nothing.
    while (path.size() > 1 && path.endsWith(QLatin1Char('/')))
        path.chop(1);
    const qsizetype slash = path.lastIndexOf(QLatin1Char('/'));
    return slash >= 0 ? path.mid(slash + 1) : path;
}

QString withoutExtension(const QString& name)
{
    const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
    // A dot in first place starts a hidden file's name and is no extension: ".notes" stays whole,
    // while "a.tar.gz" becomes "a.tar".
    if (dot <= 0)
        return name;
    return name.left(dot);
}

// Tags removed and the common entities decoded: enough for a description.
QString plainTextOfHtml(const QString& html)
{
    static const QRegularExpression tags(QStringLiteral("<[^>]*>"));
    QString s = html;
    // Tags go before entities are decoded, so that an escaped "&lt;b&gt;" survives as the text
    // "<b>" and isn't taken for markup.
    s.replace(tags, QString());
    s.replace(QLatin1String("&lt;"), QLatin1String("<"));
    s.replace(QLatin1String("&gt;"), QLatin1String(">"));
    s.replace(QLatin1String("&quot;"), QLatin1String("\""));
    s.replace(QLatin1String("&apos;"), QLatin1String("'"));
    s.replace(QLatin1String("&nbsp;"), QLatin1String(" "));
    // Must stay last: "&amp;lt;" has to end as the text "&lt;". Decoding the ampersand first would
    // turn it into "<".
    s.replace(QLatin1String("&amp;"), QLatin1String("&"));
    return s.trimmed();
}

} // namespace

namespace {

// The keys of the descriptive values, in the order of Article::Value.
const QString& valueKey(int v)
{
    // Indexed by Article::Value without a bounds check, so a new enumerator needs its key at the
    // same position here.
    static const QString keys[] = {
        QStringLiteral("GUID"),     QStringLiteral("Subject"),   QStringLiteral("Author"),
        QStringLiteral("Publisher"), QStringLiteral("Date"),     QStringLiteral("Category"),
        QStringLiteral("Headlines"), QStringLiteral("Language"), QStringLiteral("ISBN"),
        QStringLiteral("Link"),      QStringLiteral("Type"),     QStringLiteral("Text"),
    };
    return keys[v];
}

} // namespace

Article::Article(const QString& guid, QObject* parent) : QObject(parent) { setGuid(guid); }

Article::~Article() = default;

// Builds a fresh map on each call. Values never set are left out, values set to "" are included,
// and "Folder" is present even when the id is -1.
QVariantMap Article::articleData() const
{
    QVariantMap data;
    for (int v = 0; v < ValueCount; ++v) {
        if (m_has[size_t(v)])
            data.insert(valueKey(v), m_values[size_t(v)]);
    }
    if (m_createdDate.isValid())
        data.insert(QStringLiteral("CreatedDate"), m_createdDate);
    data.insert(QStringLiteral("Folder"), m_folderId);
    return data;
}

QString Article::stringValue(Value v) const
{
    return m_has[size_t(v)] ? m_values[size_t(v)] : QString(QLatin1String(""));
}

// A null text is stored as "" and still counts as set, so setting a value to null doesn't make it
// absent again.
void Article::setStringValue(Value v, QString text)
{
    if (text.isNull())
        m_values[size_t(v)] = QString(QLatin1String(""));
    else
        m_values[size_t(v)] = std::move(text);
    m_has[size_t(v)] = true;
}

QString Article::guid() const { return m_has[GuidValue] ? m_values[GuidValue] : QString(); }
void Article::setGuid(QString guid) { setStringValue(GuidValue, std::move(guid)); }
QString Article::bookTitle() const { return stringValue(SubjectValue); }

QString Article::title() const
{
    // An empty stored title counts as none, so clearing the title brings the file name back.
    const QString t = stringValue(SubjectValue);
    return t.isEmpty() ? fileName() : t;
}

QString Article::titleWithoutExt() const
{
    const QString t = stringValue(SubjectValue);
    return t.isEmpty() ? withoutExtension(fileName()) : t;
}

QString Article::titleWithFileName() const
{
    return titleWithFileName(titleWithoutExt(), fileName());
}

QString Article::titleWithFileName(const QString& title, const QString& file)
{
    if (file.isEmpty())
        return title;
    // Without a stored title, titleWithoutExt has already supplied the file's base name, and this
    // test keeps it from appearing twice. The comparison is case-sensitive: "walden" with
    // "walden.epub" gives the file name alone, "Walden" gives both.
    if (title.isEmpty() || title == withoutExtension(file))
        return file;
    return QStringLiteral("%1 \u2014 %2").arg(title, file);
}

void Article::setTitle(QString v) { setStringValue(SubjectValue, std::move(v)); }
QString Article::author() const { return stringValue(AuthorValue); }
void Article::setAuthor(QString v) { setStringValue(AuthorValue, std::move(v)); }
QString Article::publisher() const { return stringValue(PublisherValue); }
void Article::setPublisher(QString v) { setStringValue(PublisherValue, std::move(v)); }
QString Article::date() const { return stringValue(DateValue); }
void Article::setDate(QString v) { setStringValue(DateValue, std::move(v)); }
QString Article::category() const { return stringValue(CategoryValue); }
void Article::setCategory(QString v) { setStringValue(CategoryValue, std::move(v)); }
QString Article::headlines() const { return stringValue(HeadlinesValue); }
void Article::setHeadlines(QString v) { setStringValue(HeadlinesValue, std::move(v)); }
// Null when no language was ever set, unlike author() and its like, which give "" then; isbn()
// makes the same distinction.
QString Article::language() const { return m_has[LanguageValue] ? m_values[LanguageValue] : QString(); }
void Article::setLanguage(QString v) { setStringValue(LanguageValue, std::move(v)); }
QString Article::isbn() const { return m_has[IsbnValue] ? m_values[IsbnValue] : QString(); }
void Article::setIsbn(QString v) { setStringValue(IsbnValue, std::move(v)); }
QString Article::link() const { return stringValue(LinkValue); }
void Article::setLink(QString v) { setStringValue(LinkValue, std::move(v)); }
QString Article::type() const { return stringValue(TypeValue); }
void Article::setType(QString v) { setStringValue(TypeValue, std::move(v)); }
QDateTime Article::createdDate() const { return m_createdDate; }
void Article::setCreatedDate(const QDateTime& d) { m_createdDate = d; }
qint64 Article::folderId() const { return m_folderId; }
void Article::setFolderId(qint64 id) { m_folderId = id; }
QString Article::body() const { return m_has[TextValue] ? m_values[TextValue] : QString(); }
QString Article::fileName() const { return lastPathComponentOfURL(guid()); }

QString Article::pureDescription() const
{
    const QString description = headlines();
    if (description.isEmpty())
        return QString(QLatin1String(""));
    // The word boundary keeps "<pre>" from passing as a paragraph, the lazy group stops at the
    // first closing tag, and the dot option lets a paragraph span lines.
    static const QRegularExpression firstP(QStringLiteral("<p\\b[^>]*>(.*?)</p\\s*>"),
                                           QRegularExpression::CaseInsensitiveOption |
                                               QRegularExpression::DotMatchesEverythingOption);
    const QRegularExpressionMatch m = firstP.match(description);
    QString text = m.hasMatch() ? plainTextOfHtml(m.captured(1)) : QString();
    // Covers a missing paragraph as well as an empty one: "<p>&nbsp;</p>" trims to nothing, so the
    // whole description is used.
    if (text.isEmpty())
        text = plainTextOfHtml(description);
    return text.isEmpty() ? description : text;
}

// The keys named here go through their getters and take over their fallbacks:
// "articleData.Subject" gives the file name for an untitled book. Other keys are looked up in
// articleData(), where an absent one gives an invalid value.
QVariant Article::valueForKeyPath(const QString& keyPath) const
{
    static const QString prefix = QStringLiteral("articleData.");
    if (!keyPath.startsWith(prefix))
        return {};
    const QString key = keyPath.mid(prefix.size());
    if (key == QLatin1String("Date"))
        return date();
    if (key == QLatin1String("Author"))
        return author();
    if (key == QLatin1String("Subject"))
        return title();
    if (key == QLatin1String("Link"))
        return link();
    if (key == QLatin1String("Language"))
        return language();
    if (key == QLatin1String("ISBN"))
        return isbn();
    return articleData().value(key);
}

// The QPointer turns null when the database is destroyed, so callers must check the result. The
// cast relies on setDatabase being the only place that fills m_db.
Database* Article::database() const { return static_cast<Database*>(m_db.data()); }
void Article::setDatabase(Database* db) { m_db = db; }

Folder* Article::containingFolder() const
{
    Database* db = database();
    return db ? db->folderFromID(folderId()) : nullptr;
}

void Article::updateFingerprint(const QString& fingerprint)
{
    if (fingerprint.isNull() || fingerprint == m_fingerprint)
        return;
    // With an earlier fingerprint the database is given both old and new; a first one is only
    // recorded. The member is assigned after this, because changeBook still needs the old value.
    // Without a database only this object changes.
    if (Database* db = database()) {
        if (!m_fingerprint.isEmpty())
            db->changeBook(m_itemId, m_fingerprint, fingerprint);
        else
            db->updateBook(m_itemId, fingerprint);
    }
    m_fingerprint = fingerprint;
}

// ---- the file ---------------------------------------------------------------------

QUrl Article::fileURL()
{
    // A resolved URL is reused, but after a failed resolution each call tries again, so a book
    // whose file returns is picked up.
    if (!m_fileUrl.isEmpty() && !m_notResolved)
        return m_fileUrl;
    resolveURL();
    return m_fileUrl;
}

// Pair each call with stopFileURL. The URL is fetched first because resolving it may change
// m_notResolved, which decides whether access is started.
QUrl Article::startFileURL()
{
    const QUrl url = fileURL();
    if (m_needAccess && !m_notResolved)
        wf::NSURL_ZOdu::safe_startAccessingSecurityScopedResource(url);
    return url;
}

void Article::stopFileURL()
{
    // Reads m_fileUrl directly, since fileURL() could start a new resolution while access is being
    // given up.
    if (m_needAccess && !m_notResolved && !m_fileUrl.isEmpty())
        wf::NSURL_ZOdu::safe_stopAccessingSecurityScopedResource(m_fileUrl);
}

void Article::resolveURL()
{
    // Remembered before the flag is cleared, to tell further down whether the book has just become
    // reachable again.
    const bool wasUnresolved = m_notResolved;
    m_fileUrl = QUrl();
    m_notResolved = false;
    // Bookmark data already in memory wins; the file on disk is read only for an item with a
    // record id.
    if (m_bmData.isEmpty() && m_itemId > 0) {
        const QString path = Database::bookmarkDataPath(m_itemId);
        if (QFileInfo::exists(path))
            m_bmData = wf::FileBookmark::readBookmarkFile(path);
    }
    if (!m_bmData.isEmpty()) {
        const QUrl resolved = wf::NSURL_ZOdu::URLByResolvingSecurityBookmarkData(m_bmData);
        if (!resolved.isEmpty()) {
            m_fileUrl = resolved;
            const QString stored = wf::NSURL_ZOdu::absoluteStringByRemovingSecurityScope(resolved);
            if (stored != guid()) {
                // Moved while we were not looking: a folder takes the books
                // below it along.
                if (Database* db = database()) {
                    if (type() == QLatin1String("dir"))
                        db->rebaseArticleURLs(guid(), stored);
                    else
                        db->updateArticleUrl(this, stored);
                } else {
                    setGuid(stored);
                }
            }
            if (m_needAccess)
                wf::NSURL_ZOdu::safe_startAccessingSecurityScopedResource(resolved);
            // Only a book that failed to resolve before is handed to the search index again; an
            // ordinary first resolution skips this.
            if (wasUnresolved) {
                if (Database* db = database())
                    db->updateSearchIndexForArticles({this});
            }
        } else {
            // Set only when bookmark data exists and fails to resolve. An item without any simply
            // uses its GUID and doesn't count as unresolved.
            m_notResolved = true;
        }
    }
    // Callers get the GUID's URL even after a failure, so notResolved() is what tells a resolved
    // location from this fallback.
    if (m_fileUrl.isEmpty())
        m_fileUrl = QUrl(guid());
}

// ---- covers -------------------------------------------------------------------------

QString Article::coverPath() const
{
    if (m_fingerprint.size() < 32)
        return {};
    return wf::AppFolders::applicationCoverFolder() + QStringLiteral("/cover_") + m_fingerprint;
}

QImage Article::additionalCoverImage(double size) const
{
    const QString path = coverPath();
    if (path.isEmpty() || !QFileInfo::exists(path))
        return {};
    QImageReader reader(path);
    const QSize original = reader.size();
    // Only shrinks, and sets the size before decoding: 600x900 with size 300 is read as 200x300.
    // If the reader can't tell the dimensions, the image is read at full size.
    if (original.isValid() && size > 0 && std::max(original.width(), original.height()) > size)
        reader.setScaledSize(original.scaled(int(size), int(size), Qt::KeepAspectRatio));
    return reader.read();
}

// ---- per-book preferences -------------------------------------------------------

QString Article::preferencesKey() const { return QStringLiteral("book_%1").arg(m_itemId); }

// Loads the map once; later calls return at once until freeFileInfo drops it, along with any
// unsaved changes.
void Article::checkFileInfo()
{
    if (m_fileInfo)
        return;
    wf::Defaults& defaults = wf::Defaults::standard();
    const QString key = preferencesKey();
    // These settings were once kept under the book file's path.
    QString legacyKey;
    // Uses the URL at hand without resolving it, so loading preferences never triggers bookmark
    // work or database updates.
    const QUrl url = m_fileUrl.isEmpty() ? QUrl(guid()) : m_fileUrl;
    if (url.isLocalFile())
        legacyKey = url.toLocalFile();
    if (!legacyKey.isEmpty() && defaults.hasPersistentValue(legacyKey)) {
        const QVariant legacy = defaults.objectForKey(legacyKey);
        // Only a map is taken over: it is written under the new key, then removed from the old
        // one, so the move happens once. Any other value under the path stays untouched.
        if (legacy.typeId() == QMetaType::QVariantMap) {
            defaults.setObject(key, legacy);
            defaults.removeObjectForKey(legacyKey);
            m_fileInfo = legacy.toMap();
            return;
        }
    }
    // With nothing stored this yields an empty map, not an unset one, so the callers below can
    // dereference m_fileInfo.
    m_fileInfo = defaults.objectForKey(key).toMap();
}

// Changes the map in memory only; savePrefToDefaults makes it last. An invalid value removes the
// key.
void Article::setPreference(const QVariant& value, const QString& key)
{
    checkFileInfo();
    if (!value.isValid())
        m_fileInfo->remove(key);
    else
        m_fileInfo->insert(key, value);
}

void Article::removePreferenceWithKey(const QString& key)
{
    checkFileInfo();
    m_fileInfo->remove(key);
}

QVariant Article::getPreferenceWithKey(const QString& key)
{
    checkFileInfo();
    return m_fileInfo->value(key);
}

// Replaces the whole stored map. Items without a record id are skipped, as they would all share
// the key "book_0".
void Article::savePrefToDefaults()
{
    // Nothing loaded means nothing changed here: the stored preferences stay.
    if (!m_fileInfo || m_itemId <= 0)
        return;
    wf::Defaults::standard().setObject(preferencesKey(), *m_fileInfo);
}

// ---- hooks --------------------------------------------------------------------------

void Article::setFileFingerprinter(FileFingerprinter f)
{
    QMutexLocker lock(&g_hookLock);
    g_fingerprinter = std::move(f);
}

// Copies the hook under the lock and calls it after release, so hashing a long file blocks no
// other thread and a hook may itself use these functions. Null when no hook is set.
QString Article::fingerprintForFile(const QString& path)
{
    FileFingerprinter f;
    {
        QMutexLocker lock(&g_hookLock);
        f = g_fingerprinter;
    }
    return f ? f(path) : QString();
}

QString fingerPrintfForArticle(Article* article)
{
    if (!article)
        return {};
    if (!article->fingerprint().isEmpty())
        return article->fingerprint();
    // Tested before startFileURL, so a folder is never resolved or opened here.
    if (article->type() == QLatin1String("dir"))
        return {};
    const QUrl url = article->startFileURL();
    QString fp;
    if (url.isLocalFile())
        fp = Article::fingerprintForFile(url.toLocalFile());
    // Comes before the length check so that access ends on the failure path too.
    article->stopFileURL();
    // Anything but 32 characters counts as unknown and isn't stored, so the next call computes it
    // again.
    if (fp.size() != 32)
        return {};
    article->updateFingerprint(fp);
    return fp;
}
