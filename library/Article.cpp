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

QMutex g_hookLock;
Article::FileFingerprinter g_fingerprinter;

QString lastPathComponentOfURL(const QString& urlString)
{
    const QUrl url(urlString);
    QString path = url.isValid() && !url.scheme().isEmpty() ? url.path(QUrl::FullyDecoded) : urlString;
    while (path.size() > 1 && path.endsWith(QLatin1Char('/')))
        path.chop(1);
    const qsizetype slash = path.lastIndexOf(QLatin1Char('/'));
    return slash >= 0 ? path.mid(slash + 1) : path;
}

QString withoutExtension(const QString& name)
{
    const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
    if (dot <= 0)
        return name;
    return name.left(dot);
}

// Tags removed and the common entities decoded: enough for a description.
QString plainTextOfHtml(const QString& html)
{
    static const QRegularExpression tags(QStringLiteral("<[^>]*>"));
    QString s = html;
    s.replace(tags, QString());
    s.replace(QLatin1String("&lt;"), QLatin1String("<"));
    s.replace(QLatin1String("&gt;"), QLatin1String(">"));
    s.replace(QLatin1String("&quot;"), QLatin1String("\""));
    s.replace(QLatin1String("&apos;"), QLatin1String("'"));
    s.replace(QLatin1String("&nbsp;"), QLatin1String(" "));
    s.replace(QLatin1String("&amp;"), QLatin1String("&"));
    return s.trimmed();
}

} // namespace

Article::Article(const QString& guid, QObject* parent) : QObject(parent)
{
    setGuid(guid);
    m_articleData.insert(QStringLiteral("Folder"), qint64(-1));
}

Article::~Article() = default;

QString Article::stringValue(const char* key) const
{
    const QString v = m_articleData.value(QLatin1String(key)).toString();
    return v.isNull() ? QString(QLatin1String("")) : v;
}

void Article::setStringValue(const char* key, const QString& v)
{
    m_articleData.insert(QLatin1String(key), v.isNull() ? QString(QLatin1String("")) : v);
}

QString Article::guid() const { return m_articleData.value(QStringLiteral("GUID")).toString(); }
void Article::setGuid(const QString& guid) { setStringValue("GUID", guid); }
QString Article::bookTitle() const { return stringValue("Subject"); }

QString Article::title() const
{
    const QString t = stringValue("Subject");
    return t.isEmpty() ? fileName() : t;
}

QString Article::titleWithoutExt() const
{
    const QString t = stringValue("Subject");
    return t.isEmpty() ? withoutExtension(fileName()) : t;
}

void Article::setTitle(const QString& v) { setStringValue("Subject", v); }
QString Article::author() const { return stringValue("Author"); }
void Article::setAuthor(const QString& v) { setStringValue("Author", v); }
QString Article::publisher() const { return stringValue("Publisher"); }
void Article::setPublisher(const QString& v) { setStringValue("Publisher", v); }
QString Article::date() const { return stringValue("Date"); }
void Article::setDate(const QString& v) { setStringValue("Date", v); }
QString Article::category() const { return stringValue("Category"); }
void Article::setCategory(const QString& v) { setStringValue("Category", v); }
QString Article::headlines() const { return stringValue("Headlines"); }
void Article::setHeadlines(const QString& v) { setStringValue("Headlines", v); }
QString Article::language() const { return m_articleData.value(QStringLiteral("Language")).toString(); }
void Article::setLanguage(const QString& v) { setStringValue("Language", v); }
QString Article::isbn() const { return m_articleData.value(QStringLiteral("ISBN")).toString(); }
void Article::setIsbn(const QString& v) { setStringValue("ISBN", v); }
QString Article::link() const { return stringValue("Link"); }
void Article::setLink(const QString& v) { setStringValue("Link", v); }
QString Article::type() const { return stringValue("Type"); }
void Article::setType(const QString& v) { setStringValue("Type", v); }
QDateTime Article::createdDate() const { return m_articleData.value(QStringLiteral("CreatedDate")).toDateTime(); }
void Article::setCreatedDate(const QDateTime& d) { m_articleData.insert(QStringLiteral("CreatedDate"), d); }
qint64 Article::folderId() const { return m_articleData.value(QStringLiteral("Folder"), qint64(-1)).toLongLong(); }
void Article::setFolderId(qint64 id) { m_articleData.insert(QStringLiteral("Folder"), id); }
QString Article::body() const { return m_articleData.value(QStringLiteral("Text")).toString(); }
QString Article::fileName() const { return lastPathComponentOfURL(guid()); }

QString Article::pureDescription() const
{
    const QString description = headlines();
    if (description.isEmpty())
        return QString(QLatin1String(""));
    static const QRegularExpression firstP(QStringLiteral("<p\\b[^>]*>(.*?)</p\\s*>"),
                                           QRegularExpression::CaseInsensitiveOption |
                                               QRegularExpression::DotMatchesEverythingOption);
    const QRegularExpressionMatch m = firstP.match(description);
    QString text = m.hasMatch() ? plainTextOfHtml(m.captured(1)) : QString();
    if (text.isEmpty())
        text = plainTextOfHtml(description);
    return text.isEmpty() ? description : text;
}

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
    return m_articleData.value(key);
}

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
    if (!m_fileUrl.isEmpty() && !m_notResolved)
        return m_fileUrl;
    resolveURL();
    return m_fileUrl;
}

QUrl Article::startFileURL()
{
    const QUrl url = fileURL();
    if (m_needAccess && !m_notResolved)
        wf::NSURL_ZOdu::safe_startAccessingSecurityScopedResource(url);
    return url;
}

void Article::stopFileURL()
{
    if (m_needAccess && !m_notResolved && !m_fileUrl.isEmpty())
        wf::NSURL_ZOdu::safe_stopAccessingSecurityScopedResource(m_fileUrl);
}

void Article::resolveURL()
{
    const bool wasUnresolved = m_notResolved;
    m_fileUrl = QUrl();
    m_notResolved = false;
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
            if (wasUnresolved) {
                if (Database* db = database())
                    db->updateSearchIndexForArticles({this});
            }
        } else {
            m_notResolved = true;
        }
    }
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
    if (original.isValid() && size > 0 && std::max(original.width(), original.height()) > size)
        reader.setScaledSize(original.scaled(int(size), int(size), Qt::KeepAspectRatio));
    return reader.read();
}

// ---- per-book preferences -------------------------------------------------------

QString Article::preferencesKey() const { return QStringLiteral("book_%1").arg(m_itemId); }

void Article::checkFileInfo()
{
    if (m_fileInfo)
        return;
    wf::Defaults& defaults = wf::Defaults::standard();
    const QString key = preferencesKey();
    // These settings were once kept under the book file's path.
    QString legacyKey;
    const QUrl url = m_fileUrl.isEmpty() ? QUrl(guid()) : m_fileUrl;
    if (url.isLocalFile())
        legacyKey = url.toLocalFile();
    if (!legacyKey.isEmpty() && defaults.hasPersistentValue(legacyKey)) {
        const QVariant legacy = defaults.objectForKey(legacyKey);
        if (legacy.typeId() == QMetaType::QVariantMap) {
            defaults.setObject(key, legacy);
            defaults.removeObjectForKey(legacyKey);
            m_fileInfo = legacy.toMap();
            return;
        }
    }
    m_fileInfo = defaults.objectForKey(key).toMap();
}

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
    if (article->type() == QLatin1String("dir"))
        return {};
    const QUrl url = article->startFileURL();
    QString fp;
    if (url.isLocalFile())
        fp = Article::fingerprintForFile(url.toLocalFile());
    article->stopFileURL();
    if (fp.size() != 32)
        return {};
    article->updateFingerprint(fp);
    return fp;
}
