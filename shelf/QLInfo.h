#pragma once
// The quick-look information of one book file: the file opened once, by its
// extension, just far enough to read what it says about itself (title,
// author, publisher, date, category, description, language, ISBN), and the
// open handle kept for whoever needs more of the same file (a cover, the
// CHM home page and encoding).
//
// The object owns its handle and closes it when it goes. Any thread, one
// at a time (the library's picture and metadata jobs make their own). The
// file is untrusted: each format's own bounded reader opens it, and a file
// that cannot be read leaves every field null.
#include <QString>
#include <QUrl>
#include <QVariantMap>

#include <memory>

#include "formats/chm/CHMObjects.h"
#include "formats/epub/EpubContainer.h"
#include "formats/fb2/FB2Reader.h"
#include "formats/mobi/MobiReader.h"

namespace wf {

class QLInfo {
public:
    enum DocType { Unknown = 0, PDF = 1, EPUB = 2, MOBI = 3, CHM = 4, FB2 = 5, Comic = 6 };

    // Null for an extension the library does not read.
    static std::unique_ptr<QLInfo> initWithURL(const QUrl& fileUrl);
    // A folder of books: its name as title, no handle.
    static std::unique_ptr<QLInfo> initWithDirURL(const QUrl& dirUrl);
    ~QLInfo();
    QLInfo(const QLInfo&) = delete;
    QLInfo& operator=(const QLInfo&) = delete;

    int docType() const { return m_docType; }
    // The lower-cased extension; "mobi" for every MOBI kind.
    QString ext() const { return m_ext; }
    QUrl fileUrl() const { return m_fileUrl; }
    // CHM: the home page and the text encoding of its system information.
    QString homeFile() const { return m_homeFile; }
    QString encoding() const { return m_encoding; }

    // The open handle of the file's kind; null for another kind or when
    // the file could not be opened.
    const wfepub::Epub* epubHandle() const { return m_epub.get(); }
    MobiHandle* mobiHandle() const { return m_mobi.get(); }
    const CHMObjectSource* chmSource() const { return m_chm.get(); }
    FB2Handle* fb2Handle() const { return m_fb2.get(); }

    QString title;
    QString author;
    QString publisher;
    QString publishDate;
    QString category;
    QString description;
    QString language;
    QString isbn;

    // The fields as the library stores them (shelf/ShelfBookMetadata.h):
    // only those with text.
    QVariantMap metadata() const;

    // An EPUB creator or contributor as an author: without its "aut:" or
    // "Author:" role, cut before a parenthesis.
    static QString epubAuthorName(const QString& creator);

private:
    QLInfo() = default;
    void readPDF(const QString& path);
    void readEPUB(const QString& path);
    void readMOBI(const QString& path);
    void readCHM(const QString& path);
    void readFB2(const QString& path);

    int m_docType = Unknown;
    QString m_ext;
    QUrl m_fileUrl;
    QString m_homeFile;
    QString m_encoding;
    wfepub::EpubHandle m_epub;
    MobiHandlePtr m_mobi;
    std::unique_ptr<CHMLibFile> m_chm;
    FB2HandlePtr m_fb2;
};

} // namespace wf
