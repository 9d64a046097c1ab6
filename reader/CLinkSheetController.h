#pragma once
// The sheet in which a reader sets where a link annotation goes: a page of
// this book, a page of another book (an open one, or any book of the
// library, chosen from a list), or a web address ("http://" is put in front
// of an address that names no scheme).
//
// Page links inside a PDF book become go-to actions of the annotation; all
// other page links are written as links between books,
// "wfbook://localhost/<book id>?page=<label>" (book id 0: the book itself),
// with the target book's fingerprint in the fragment ("#fp=<fingerprint>"), so that a link still finds its
// book once the library has given the book another id.
//
// One sheet per book window, made on first use and kept (a child of the
// window); it holds the last link until the next one. The views hand it
// their link through LinkNoteTarget, so that the sheet knows nothing of how
// each view stores its links. Interface thread.
#include <QDialog>
#include <QPointer>
#include <QUrl>

#include <functional>

class Article;
class CTabDoc;
class QButtonGroup;
class QComboBox;
class QLineEdit;
class QStackedWidget;

struct LinkNoteTarget {
    // Where the link goes now; a URL without a scheme: nowhere yet.
    QUrl trueURL;
    // A PDF link's go-to page, by its label; empty without one.
    QString goToPageLabel;
    bool hasMouseUpAction = false;
    // Writes an address (web or between books) into the link.
    std::function<void(const QString& url)> setURL;
    // A PDF book's own page, by its label; unset in other books.
    std::function<void(const QString& label)> setPageOfThisBook;
    // The link's change is over (its row in the annotation list follows).
    std::function<void()> finished;
};

class CLinkSheetController : public QDialog {
    Q_OBJECT
public:
    enum LinkType { PageLink = 1, WebLink = 2 };

    // The window's sheet, made the first time.
    static CLinkSheetController* sheetForWindow(QWidget* window);
    explicit CLinkSheetController(QWidget* window);

    // Fills the sheet for the link of the document and opens it on the window.
    void showLinkNote(CTabDoc* doc, LinkNoteTarget target);
    // The same for a link of a reading view: the sheet of its window, for
    // the book of its tab. False when the view is in no book's tab.
    static bool showLinkNoteForView(QWidget* view, LinkNoteTarget target);

    // Outlets.
    QButtonGroup* linkTypeGroup() const { return m_linkTypeGroup; }
    QComboBox* linkBooksPopup() const { return m_linkBooksPopup; }
    QLineEdit* linkNotePageNr() const { return m_linkNotePageNr; }
    QLineEdit* linkNoteURL() const { return m_linkNoteURL; }
    QStackedWidget* linkNoteTabView() const { return m_linkNoteTabView; }

    void changeLinkNoteBook(int row);
    void changeLinkNoteLinkType(int type);

    // The rules of the written links (pure).
    static QString webAddress(const QString& text);
    static QString bookPageURL(qint64 bookId, const QString& pageLabel, const QString& fingerprint = {});
    // The fingerprint a link between books carries; empty without one.
    static QString linkFingerprint(const QUrl& url);
    // The page label a link between books names; empty for other links.
    static QString pageLabelOfURL(const QUrl& url);

    void done(int result) override;

private:
    void tellApartBooksOfOneTitle();
    void linkNoteSheetDidEnd(int returnCode);
    void updateLinkNoteURL(const QString& text);

    QButtonGroup* m_linkTypeGroup = nullptr;
    QComboBox* m_linkBooksPopup = nullptr;
    QLineEdit* m_linkNotePageNr = nullptr;
    QLineEdit* m_linkNoteURL = nullptr;
    QStackedWidget* m_linkNoteTabView = nullptr;
    QPointer<CTabDoc> curDoc;
    LinkNoteTarget linkNote;
};
