#pragma once
// The content of a book tab, as the book document and the content meet.
//
// The reading window makes the content when it makes the tab's content
// controller: for a reflowable book the web reading session (reader/), for
// PDF and comic books theirs. The document reaches its content only through
// IBookContent, and the content reaches the document only through
// IBookContentHost, so that the document (app/) never depends on the
// reading window above it.
//
// Ownership: the content controller owns the content; the document holds
// it weakly (contentObject() is watched) and never outlives a call into it.
// Interface thread.
#include <QByteArray>
#include <QObject>
#include <QString>
#include <QVariant>

#include <functional>
#include <memory>

namespace wf {
class COutline;
class IRealDocument;
class UndoManager;
class XMLBook;
} // namespace wf

// The book document as its content sees it.
class IBookContentHost {
public:
    virtual ~IBookContentHost() = default;
    virtual QVariant getPreferenceWithKey(const QString& key) const = 0;
    virtual void setPreference(const QVariant& value, const QString& key) = 0;
    virtual void removePreferenceWithKey(const QString& key) = 0;
    virtual QString fingerPrint() const = 0;
    // The library id of the book; 0 when it is not in the library.
    virtual qint64 bookId() const = 0;
    // The reader of a reflowable book; null for other books.
    virtual std::shared_ptr<wf::XMLBook> xmlBook() const = 0;
    // The reader of the book, whatever its format; null before one is open.
    virtual std::shared_ptr<wf::IRealDocument> realDocument() const { return nullptr; }
    virtual QString titleName() const = 0;
    // The object notices of the document are posted with.
    virtual QObject* documentObject() = 0;
    // The index of the first bookmark's page, -1 without bookmarks.
    virtual qint64 firstBookmarkPage() const { return -1; }
    // A page's bookmark ribbon (or its page-menu item) was clicked: the
    // page's bookmark goes, or one is made there.
    virtual void clickBookmarkSectionAtPage(qint64 page) {}
    // Whether the book keeps bookmarks (its pages offer them).
    virtual bool canKeepBookmarks() const { return false; }
    // The contents made when the book was read; null to have them made here.
    virtual wf::COutline* tocSource() const { return nullptr; }
    // The book's pages are laid out and their texts read (a search handed
    // over before can run now).
    virtual void bookPagesReady() {}
    // The book's reader can run a search now (its index is open or being
    // built for the pages as they are): a search asked before runs.
    virtual void bookBecameSearchable() {}
    // Writes the laid-out page as the book's page cache, in one piece, and
    // names it only once it is written. The writing may go on off the
    // interface thread; done(ok) follows on the interface thread, ok false
    // when nothing was written or named.
    virtual void writeBookCache(const QByteArray& page, std::function<void(bool ok)> done) = 0;
    // The book turned out to have nothing to show once its page was made
    // (a damaged book): the document tells the user why and lets it go.
    virtual void contentCannotBeRead(const QString& reason) {}
    // ---- annotations ----
    // The document's undo manager: the steps of annotation edits.
    virtual wf::UndoManager* undoManager() { return nullptr; }
    // The book's annotations changed since the notes file was written: the
    // next save writes it.
    virtual void annotationsChanged() {}
    // The book's notes file could not be read and was set aside (at the
    // path given, empty when it could not be moved): the user is told once.
    virtual void notesFileUnreadable(const QString& setAsidePath) {}
};

// What the book document asks of its content.
class IBookContent {
public:
    virtual ~IBookContent() = default;
    // The object whose life is the content's.
    virtual QObject* contentObject() = 0;
    // Shows the document's book (also again, after the book was re-read).
    virtual void showDocumentContent() = 0;
    // The reader is about to go: nothing of it may be kept.
    virtual void releaseSources() = 0;
    // Before the book has pages the page is kept and gone to once it has.
    virtual void goToPage(qint64 pageIndex) = 0;
    // Whether the reader can run a search now: a content that loads its
    // book, or counts its pages, answers false until it tells its host
    // bookBecameSearchable.
    virtual bool isSearchable() const { return true; }
    virtual void saveBookPreferences() = 0;
    // The page the reader is at (or is on the way to, while the book is
    // still opening); -1 when none is known.
    virtual qint64 readingPlace() const { return -1; }
    // The page to open at once the book is read again (in another text
    // encoding), whatever the preferences say about openings.
    virtual void showPageWhenRead(qint64 page) {}
    // The document goes: state saved, no more messages from the view.
    virtual void prepareForClosing() = 0;
    // A content whose book has page labels of its own (PDF) goes to the
    // page of a label, and names the current page by its label; false and
    // an empty label: the document counts pages from 1 itself.
    virtual bool goToPageWithLabel(const QString& label) { return false; }
    virtual QString currentPageOwnLabel() const { return QString(); }
    virtual QString pageOwnLabelAtIndex(qint64 index) const { return QString(); }
    // Reading fonts of reflowable books; nothing for other books.
    virtual void selectTextFontIndex(int index) {}
    virtual void setCustomTextFontName(const QString& name, const QString& desc) {}
    // Writes the book's annotations to its notes file (removing the file
    // when there are none); false when the content keeps no annotations or
    // the file could not be written; *error (when given) then says why the
    // writing failed (it stays empty when nothing was tried).
    virtual bool saveNotesToFile(const QString& path, QString* error = nullptr) { return false; }
    // The same write handed to the notes store's writer thread, so that a
    // long list of notes does not stop the interface; done(ok, error)
    // follows on the interface thread while context lives. Contents that
    // keep no annotations, or write them quickly, answer at once.
    virtual void saveNotesToFileLater(const QString& path, QObject* context,
                                      std::function<void(bool ok, const QString& error)> done)
    {
        QString error;
        const bool ok = saveNotesToFile(path, &error);
        if (done)
            done(ok, error);
    }
    // Ends an edit in progress on an annotation (text typed in place, a
    // link's address), keeping what was typed: it then counts as a change
    // of the annotations. Before the notes are written for good (the tab
    // closes, the application quits).
    virtual void commitEditing() {}
    // Text is being typed into an annotation in place, and what is typed
    // has not been written by the saving timer yet (which writes it without
    // ending the edit).
    virtual bool hasUnsavedTyping() const { return false; }
    // Every annotation of the book was removed at once (no notice per
    // annotation): lists of them start again.
    virtual void annotationsCleared() {}
    // A CHM book's topic file the reader is in (its path in the book; empty
    // for other books), and the topic to show once the book is read again,
    // as the switch between its layouts does.
    virtual QString currentTopic() const { return QString(); }
    virtual void showTopicWhenRead(const QString& topic) {}
    // What is on screen stays there, as it is, until the book read again
    // shows the reader's place laid out (the CHM layout switch): no blank
    // page, nor the new page before its pages are made. Before the view is
    // cleared.
    virtual void keepPageShownUntilReadAgain() {}
};
