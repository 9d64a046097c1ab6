#pragma once
// The tab document of one open book. It finds or makes the book's library
// record, keeps the book's entry in the recently visited list, and shows the
// book in its tab. The reader of the file, its view and sidebar, per-book
// state, search and printing build on this class.
#include "app/CTabDoc.h"

namespace wf {
class IRealDocument;
}

class WrenfieldDoc : public CTabDoc {
    Q_OBJECT
public:
    explicit WrenfieldDoc(QObject* parent = nullptr);
    ~WrenfieldDoc() override;

    // Opens a book file: finds its library record by its location (or makes
    // one), takes its title, and notes the file's modification time. Fails
    // with an error for anything that is not a readable file.
    bool readFromURL(const QUrl& url, const QString& type, wf::Error* error) override;
    ITabDocViewController* createDocContentView(QWidget* area) override;
    // Records the book as visited (open) and shows its icon.
    void showDocumentContent() override;

    QString fingerPrint() const { return m_fingerPrint; }
    qint64 bookId() const { return _bookId; }
    // The reader of the file, whatever its format, and the PDF reader;
    // null until a reader has read the book.
    wf::IRealDocument* realDoc() const { return m_realDoc; }
    wf::IRealDocument* pdfDoc() const { return m_isPDF ? m_realDoc : nullptr; }
    bool inClosing() const { return _inClosing; }
    // The file's modification time in whole seconds; 0 when it can't be examined.
    double getFileModTime() const;

    // Navigation asked for before the book has pages is kept until it has.
    virtual void goToPage(qint64 pageIndex);
    // A PDF book goes by its page labels; any other book reads the label as
    // a page number (the first page for 1 or less).
    virtual void goToPageByLabel(const QString& label);
    qint64 pageToGo() const { return _pageToGo; }
    QString pageLabelToGo() const { return m_pageLabelToGo; }

    // Saving of the book's state (the saving timer and shut-down).
    virtual void saveBookPersistents();
    virtual void saveBookPreferences(bool force);
    virtual void saveBookAnnotationsPeriodically();

    // The tab's icon for a book file of this path's type.
    static QIcon iconForBookFile(const QString& path);

protected:
    void closeOnlyMe() override;

private:
    // Finds the library record of the file, or makes one; access to a found
    // book's file is started and stopped when the document goes.
    void attachLibraryRecord(const QUrl& url);
    bool isPDFType() const;

    QString m_fingerPrint;
    qint64 _bookId = 0;
    wf::IRealDocument* m_realDoc = nullptr;
    bool m_isPDF = false;
    bool _inClosing = false;
    bool _startAccess = false;
    double _modifiedTime = 0.0;
    qint64 _pageToGo = -1;
    QString m_pageLabelToGo;
    QString _searchSortKey;
    QPointer<Article> m_accessedArticle;
};
