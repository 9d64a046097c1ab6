#pragma once
// One library item, a book file or a folder of books: its record id and
// stored URL, fingerprint and metadata, its resolved file URL, and the
// per-book preferences "book_%ld" the reading views keep for it.
//
// The library keeps exactly one Article per book id in the process (see
// Database), so two objects never hold competing copies of one book's
// preferences.
#include <QByteArray>
#include <QDateTime>
#include <QImage>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QUrl>
#include <QVariantList>
#include <QVariantMap>

#include <array>
#include <functional>
#include <optional>
#include <utility>

class Database;
class Folder;

class Article : public QObject {
    Q_OBJECT
public:
    // initWithGuid: empty data, status 0, folder id -1.
    explicit Article(const QString& guid, QObject* parent = nullptr);
    ~Article() override;

    // ---- descriptive values -------------------------------------------------
    // The values under their keys ("GUID", "Subject", ..., "Folder").
    QVariantMap articleData() const;
    QString guid() const;
    void setGuid(QString guid);
    QString bookTitle() const;      // "" when absent
    QString title() const;          // stored title, else the file name
    QString titleWithoutExt() const;
    // The title and the file's name after it ("Walden — walden.epub"), which
    // tells books of one title apart; a title that is the file's own name
    // gives the file name alone.
    QString titleWithFileName() const;
    // The same for a title and a file name known without the book.
    static QString titleWithFileName(const QString& title, const QString& fileName);
    void setTitle(QString v);
    QString author() const;
    void setAuthor(QString v);
    QString publisher() const;
    void setPublisher(QString v);
    QString date() const;
    void setDate(QString v);
    QString category() const;
    void setCategory(QString v);
    QString headlines() const;
    void setHeadlines(QString v);
    QString language() const;
    void setLanguage(QString v);
    QString isbn() const;
    void setIsbn(QString v);
    QString link() const;
    void setLink(QString v);
    QString type() const;           // lower-case extension or "dir"
    void setType(QString v);
    QDateTime createdDate() const;
    void setCreatedDate(const QDateTime& d);
    qint64 folderId() const;
    void setFolderId(qint64 id);
    QString body() const;
    QString fileName() const;       // last path component of the stored URL
    // The description as plain text: the first paragraph's text, else the
    // whole text without tags, else the description itself.
    QString pureDescription() const;
    // "articleData.Date" and friends; other key paths give an invalid value.
    QVariant valueForKeyPath(const QString& keyPath) const;
    Folder* containingFolder() const;

    QVariantList commentsArray() const { return m_commentsArray; }
    bool hasComments() const { return !m_commentsArray.isEmpty(); }

    void markRevised(bool f) { m_revisedFlag = f; }
    void markFlagged(bool f) { m_markedFlag = f; }
    void markDeleted(bool f) { m_deletedFlag = f; }
    bool isRevised() const { return m_revisedFlag; }
    bool isFlagged() const { return m_markedFlag; }
    bool isDeleted() const { return m_deletedFlag; }

    // ---- identity -------------------------------------------------------------------
    qint64 itemId() const { return m_itemId; }
    void setItemId(qint64 id) { m_itemId = id; }
    QString fingerprint() const { return m_fingerprint; }
    void setFingerprint(QString fp) { m_fingerprint = std::move(fp); }
    int status() const { return m_status; }
    void setStatus(int s) { m_status = s; }

    // Stores a newly computed fingerprint: nothing for a null (unknown) or
    // unchanged value; otherwise the library record follows.
    void updateFingerprint(const QString& fingerprint);

    // ---- the file -----------------------------------------------------------------
    QUrl fileURL();
    QUrl startFileURL();
    void stopFileURL();
    void resolveURL();
    void setFileURL(const QUrl& url) { m_fileUrl = url; }
    QByteArray bmData() const { return m_bmData; }
    void setBmData(const QByteArray& d) { m_bmData = d; }
    bool notResolved() const { return m_notResolved; }
    void setNotResolved(bool v) { m_notResolved = v; }
    bool needAccess() const { return m_needAccess; }
    void setNeedAccess(bool v) { m_needAccess = v; }

    // ---- covers -------------------------------------------------------------------
    // "cover_<fingerprint>" in the cover folder; null without a fingerprint.
    QString coverPath() const;
    QImage coverImage() const { return m_coverImg; }
    void setCoverImage(const QImage& img) { m_coverImg = img; }
    // The user's saved cover scaled so its longer side is at most size.
    QImage additionalCoverImage(double size) const;

    // ---- per-book preferences ("book_%ld" in the user defaults) -----------------
    void setPreference(const QVariant& value, const QString& key);
    void removePreferenceWithKey(const QString& key);
    QVariant getPreferenceWithKey(const QString& key);
    // Writes the loaded preferences; does nothing when none were loaded.
    void savePrefToDefaults();
    void freeFileInfo() { m_fileInfo.reset(); }
    void checkFileInfo();
    bool hasLoadedFileInfo() const { return m_fileInfo.has_value(); }
    QString preferencesKey() const;

    // The library this item belongs to (set when it is registered).
    void setDatabase(Database* db);
    Database* database() const;

    // How the library computes the fingerprint of a file: the application
    // registers the content fingerprint at start-up (the library sits below
    // the formats). Without one, no fingerprint can be computed here.
    using FileFingerprinter = std::function<QString(const QString& path)>;
    static void setFileFingerprinter(FileFingerprinter f);
    static QString fingerprintForFile(const QString& path);


private:
    // The descriptive values, kept in place rather than in a dictionary: a
    // list of thousands of books makes thousands of items at once.
    enum Value {
        GuidValue, SubjectValue, AuthorValue, PublisherValue, DateValue, CategoryValue, HeadlinesValue,
        LanguageValue, IsbnValue, LinkValue, TypeValue, TextValue, ValueCount
    };
    QString stringValue(Value v) const;
    // Taken by value: a list of thousands of books sets a dozen values on
    // each of its items as they are made, and a text handed over is then
    // moved into place rather than shared once more.
    void setStringValue(Value v, QString text);

    std::array<QString, ValueCount> m_values;
    std::array<bool, ValueCount> m_has{};
    QDateTime m_createdDate;
    qint64 m_folderId = -1;
    QVariantList m_commentsArray;
    bool m_notResolved = false;
    bool m_needAccess = false;
    bool m_revisedFlag = false;
    bool m_markedFlag = false;
    bool m_deletedFlag = false;
    int m_status = 0;
    qint64 m_itemId = 0;
    QString m_fingerprint;
    QUrl m_fileUrl;
    QByteArray m_bmData;
    QImage m_coverImg;
    std::optional<QVariantMap> m_fileInfo;
    QPointer<QObject> m_db;  // the Database
};

// The item's fingerprint: the stored one; null for a folder of books; else
// the fingerprint of its file computed now and stored. Null when it can't be
// known (unreadable file): callers take that as unknown, never as a change.
QString fingerPrintfForArticle(Article* article);
