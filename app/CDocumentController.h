#pragma once
// Every open request passes through here: files handed to the application,
// links between books ("wfbook"), the menus, the library window. It maps a
// URL to a document type and a type to a document class, decides whether a
// document opens in a tab of the front window or in a new window, numbers
// the documents, and drives the periodic saving of open books.
#include "app/ITabWindowController.h"
#include "app/ShelfHistory.h"
#include "platform/Error.h"

#include <QHash>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QUrl>

#include <functional>

class Article;
class CTabDoc;
class WrenfieldDoc;
class LibraryBookmark;

class CDocumentController : public QObject {
    Q_OBJECT
public:
    CDocumentController();
    ~CDocumentController() override;

    static CDocumentController* sharedDocumentController();
    static void createShared();
    // Frees the open documents and the controller; call while the
    // application object still exists. The documents are closed first,
    // except at the end of a quit (the shut-down has saved them).
    static void destroyShared();

    // ---- types and classes ---------------------------------------------------------
    // Document types of library locations and of books.
    static inline const QString kBookType = QStringLiteral("Book");
    static inline const QString kReadingListType = QStringLiteral("ReadingList");
    static inline const QString kBookmarkListType = QStringLiteral("BookmarkList");
    static inline const QString kSearchListType = QStringLiteral("SearchList");
    static inline const QString kChannelType = QStringLiteral("Channel");
    static inline const QString kFolderType = QStringLiteral("Folder");

    // The type of what the URL names; empty with an error for something no
    // document reads (an unknown extension, an unknown scheme).
    QString typeForContentsOfURL(const QUrl& url, wf::Error* error) const;
    // The type of a book file by its extension (lower-cased); empty when the
    // extension is none of ours.
    static QString bookTypeForExtension(const QString& extension);
    // Every book extension the application reads.
    static QStringList bookExtensions();
    static QString defaultType() { return kReadingListType; }

    // Which class makes documents of a type. Books are WrenfieldDoc; the
    // library registers its own document for the location types.
    using DocumentFactory = std::function<CTabDoc*()>;
    void registerDocumentClass(const QString& type, const QMetaObject& documentClass, DocumentFactory factory);
    // The class of a type's documents; null when no class reads it.
    const QMetaObject* documentClassForType(const QString& type) const;
    CTabDoc* makeDocumentForType(const QString& type) const;

    // ---- opening and placing --------------------------------------------------------
    // Files from the desktop, open panels and drops: placed by "CPreferTabs"
    // next to the first document's window. The display flag is ignored.
    CTabDoc* openDocumentWithContentsOfURL(const QUrl& url, bool display, wf::Error* error);
    // tabType 0 by the user's choice, 1 in a tab, 2 in a new window; any
    // other value opens nothing.
    CTabDoc* openDocumentForFile(const QUrl& url, int tabType, wf::Error* error, ITabWindowController* window);
    CTabDoc* openNewDocumentInTabWithURL(const QUrl& url);
    CTabDoc* openNewDocumentInWindowWithURL(const QUrl& url);
    // The document's window takes later tabs.
    void setupTabbingMode(CTabDoc* document);
    // An untitled library tab, in a tab of the front window / a new window.
    CTabDoc* newDocumentInTab();
    CTabDoc* newDocumentInWindow();
    CTabDoc* openUntitledDocumentAndDisplay(bool display, wf::Error* error);
    // Links between books ("wfbook://localhost/<id>?page=<label>" or
    // "?pageidx=<index>") and every other URL; goes to the page asked for.
    CTabDoc* openDocumentWithContentsOfURL2(const QUrl& url, wf::Error* error = nullptr);

    // One open at a time. Reading a large book keeps the event loop running
    // (files handed over by a second start, links from a page and queued
    // calls are delivered meanwhile), and an open started from there would
    // run inside the one being read: the same file would make two
    // documents, and the placement of the outer open would leak into the
    // inner one. So an open request runs now when no open is in progress,
    // else after it, in the order the requests came. An open call made
    // while a document is being read is put off the same way and answers
    // null at once without an error; if it fails when it runs, an error is
    // shown when the call had asked for one.
    void performOpenRequest(std::function<void()> request);
    bool isOpening() const { return m_openDepth > 0; }
    // A page bookmark: its book, at its page.
    CTabDoc* openDocumentWithBookmark(const LibraryBookmark& bookmark, int tabType, wf::Error* error);
    CTabDoc* openDocumentWithBookmark(const LibraryBookmark& bookmark, wf::Error* error)
    {
        return openDocumentWithBookmark(bookmark, 0, error);
    }
    // A folder URL: 1 in a tab, 2 in a new window, anything else nothing.
    CTabDoc* openDocumentForFolder(const QUrl& url, int tabType);
    CTabDoc* openDocumentWithVisitedHistory(const ShelfVisitedHistoryPtr& entry);

    // The open document for a URL; library locations never match (each open
    // makes a new library tab), nor do folders.
    CTabDoc* documentForURL(const QUrl& url) const;

    // ---- documents and numbering ----------------------------------------------------
    QList<CTabDoc*> documents() const;
    void addDocument(CTabDoc* document);
    void removeDocument(CTabDoc* document);
    quint64 getNewDocumentID() { return ++_docIndex; }
    int inTab() const { return m_inTab; }
    void setInTab(int inTab) { m_inTab = inTab; }
    int documentCount() const { return int(documents().size()); }
    bool haveBookOpened() const;
    bool havePDFOpened() const;
    bool hasAnyWindow() const;
    // Closes every document (tests, and the end of the run).
    void closeAllDocuments();

    // ---- saving -------------------------------------------------------------------------
    void saveAllDocumentsPersistentChanges();
    void saveAllDocumentsPersistentChangesPeriodically(int count);

    // What the platform's document machinery would answer, replaced. The
    // controller names no current document: the application delegate's
    // currentDocument() answers the main window's.
    CTabDoc* currentDocument() const { return nullptr; }
    bool hasEditedDocuments() const { return false; }
    int maximumRecentDocumentCount() const { return 0; }

    // Shows a failed open to the user (an alert with the reason).
    static void presentError(const wf::Error& error, const QUrl& url);

signals:
    void documentOpened(CTabDoc* document);

private:
    // The platform's own open: an open document for the URL is shown, else
    // a new one is made, read and shown.
    CTabDoc* platformOpenDocument(const QUrl& url, bool display, wf::Error* error);
    // Opens with the placement set for the call; the error is kept.
    CTabDoc* openWithPlacement(const QUrl& url, int inTab, bool setupTabbing, wf::Error* error);
    CTabDoc* documentForFileURL(const QUrl& url) const;
    // A library book's file, then the page.
    CTabDoc* openBookAtPage(QPointer<Article> book, quint64 pageIndex, int tabType, wf::Error* error);

    // Counts the open calls in progress; the last one to end lets the
    // requests that waited run.
    class OpenScope;
    // While a document is being read: queues the call and answers true.
    bool putOffWhileReading(std::function<CTabDoc*(wf::Error*)> call, const QUrl& url, bool reportError);
    void scheduleOpenRequests();
    void runOpenRequests();

    QList<QPointer<CTabDoc>> m_documents;
    QHash<QString, DocumentFactory> m_factories;
    QHash<QString, const QMetaObject*> m_classes;
    int m_inTab = 0;
    quint64 _docIndex = 0;
    int m_openDepth = 0;
    int m_readingDepth = 0;
    bool m_openRequestsScheduled = false;
    QList<std::function<void()>> m_openRequests;
};
