#pragma once
// The book information sheet: the book's title, author, publisher, date,
// category, language, ISBN and description as the library keeps them, and
// its cover, which the reader may replace by dropping a picture on it. OK
// writes the fields to the library item and the library, keeps a dropped
// cover as the book's own cover ("cover_<fingerprint>" in the cover folder)
// and posts "CBookMetaChangedNotification" {"book", and "newcover" with a
// new cover}; Cancel changes nothing.
//
// The cover is read off the interface thread when the item has none yet;
// it arrives in the well if the sheet is still there. Dropped pictures are
// untrusted files: read by QImageReader with the allocation limit.
// Interface thread, except the cover job.
#include <QDialog>
#include <QImage>
#include <QLabel>
#include <QPointer>
#include <QVariantMap>

#include <functional>

class Article;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;

// The cover well: shows a cover, takes a picture dropped on it.
class CCoverView : public QLabel {
    Q_OBJECT
public:
    explicit CCoverView(QWidget* parent = nullptr);
    void setCoverImage(const QImage& image);
    QImage coverImage() const { return m_image; }
    // The picture last dropped on the well; null when none was.
    QImage draggedCoverImage() const { return m_dragged; }
    // Takes a picture file as if it had been dropped (false when it is no picture).
    bool takeDroppedFile(const QString& path);

protected:
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dropEvent(QDropEvent* event) override;

private:
    QImage m_image;
    QImage m_dragged;
};

class MetaSheetController : public QDialog {
    Q_OBJECT
public:
    // {"book": the library item (QObject*), "url": the file URL, optional
    // "icover": a cover image}; nothing without a book.
    static MetaSheetController* editBookMetaInfo(const QVariantMap& item, QWidget* window);
    MetaSheetController(const QVariantMap& item, QWidget* window);

    QLineEdit* titleField() const { return m_titleField; }
    QLineEdit* authorField() const { return m_authorField; }
    QPlainTextEdit* descriptionField() const { return m_descriptionField; }
    CCoverView* coverField() const { return m_coverField; }
    // The sheet ends with the button's tag (1 is OK).
    void dismissMetaSheet(int tag);
    // Restore: the fields take what the book file says of itself (empty
    // for what it does not say), and a cover the user gave the book makes
    // way for the file's own, for OK to keep. Nothing changes when the
    // file's metadata cannot be read.
    void restoreMetaInfo();
    // What a book file says of itself ("title", "author", "publisher",
    // "publishDate", "category", "language", "isbn", "description"; empty
    // when it can't be read), from the library window, which registers it at
    // start-up. Without one the sheet offers no Restore.
    using FileMetadataReader = std::function<QVariantMap(const QString& path)>;
    static void setFileMetadataReader(FileMetadataReader reader);
    QPushButton* restoreButton() const { return m_restoreButton; }
    QLabel* fileLabel() const { return m_fileLabel; }
    // The file line: "walden.epub (EPUB) in /home/ann/Books".
    static QString fileDescription(const QString& path);

private:
    void metaSheetDidEnd(int returnCode);

    QPointer<Article> curArticle;
    QVariantMap m_item;
    CCoverView* m_coverField = nullptr;
    QLabel* m_fileLabel = nullptr;
    QLineEdit* m_titleField = nullptr;
    QLineEdit* m_authorField = nullptr;
    QLineEdit* m_publisherField = nullptr;
    QLineEdit* m_publishDateField = nullptr;
    QLineEdit* m_categoryField = nullptr;
    QLineEdit* m_languageField = nullptr;
    QLineEdit* m_isbnField = nullptr;
    QPlainTextEdit* m_descriptionField = nullptr;
    QPushButton* m_restoreButton = nullptr;
    // Restore took the user's cover away: OK deletes it and keeps the
    // file's own (which may be none).
    bool m_coverRestored = false;
    QImage _orgCover;
};
