#pragma once
// The question sheets of the book window: go to a page, reload the book in
// another text encoding, reload it, and put the book (or every book of the
// window) in a new reading list. Each sheet is modal to its window, asks
// one thing, and calls the book document back on OK (button tag 1); any
// other button cancels and changes nothing.
//
// A sheet owns itself from its make function until it is dismissed; the
// document is held weakly (a tab closed meanwhile gets no call). The book
// window registers the makers with the application shell
// (app/BookSheets.h) at start-up. Interface thread.
#include <QDialog>
#include <QPointer>

class QLabel;
class QLineEdit;
class QVBoxLayout;
class WrenfieldDoc;

class BookSheetController : public QDialog {
    Q_OBJECT
public:
    // The document's window is the sheet's parent.
    BookSheetController(QWidget* window, WrenfieldDoc* doc);
    WrenfieldDoc* document() const;

    // Registers the sheets of this file, the book information sheet and the
    // print panel's options with the application shell.
    static void registerBookSheets();

    // The button actions: the sheet ends with the button's tag (1 is OK).
    void dismissSheet(int tag);

protected:
    QVBoxLayout* body() const { return m_body; }
    // The OK and Cancel buttons under the body.
    void addButtons(const QString& okTitle);
    // Whether OK may end the sheet now (an empty list name keeps it open).
    virtual bool canEndWithOK() const { return true; }
    // The did-end handler: OK (1) acts, anything else does nothing.
    virtual void sheetDidEnd(int returnCode) = 0;
    // Shows the sheet on its window.
    void beginSheet();

private:
    QPointer<QObject> m_doc;
    QVBoxLayout* m_body = nullptr;
};

class PageSheetController : public BookSheetController {
    Q_OBJECT
public:
    static PageSheetController* makePageSheet(QWidget* window, WrenfieldDoc* doc);
    PageSheetController(QWidget* window, WrenfieldDoc* doc);
    QLineEdit* pageNumberField() const { return _sheetPageNumber; }

protected:
    void sheetDidEnd(int returnCode) override;

private:
    QLineEdit* _sheetPageNumber = nullptr;
};

class EncodingSheetController : public BookSheetController {
    Q_OBJECT
public:
    // The sheet names the encoding as the Text Encoding menu does, or "Auto
    // Detect" for none (which puts the book back to the encoding it detects
    // itself).
    static EncodingSheetController* makeEncodingSheet(QWidget* window, WrenfieldDoc* doc, const QString& encoding);
    EncodingSheetController(QWidget* window, WrenfieldDoc* doc, const QString& encoding);
    QLabel* encodingField() const { return _sheetEncodingName; }

protected:
    void sheetDidEnd(int returnCode) override;

private:
    QLabel* _sheetEncodingName = nullptr;
    // What the book is read in again; empty: detected.
    QString m_encoding;
};

class ReloadBookSheetController : public BookSheetController {
    Q_OBJECT
public:
    static ReloadBookSheetController* makeReloadSheet(QWidget* window, WrenfieldDoc* doc);
    ReloadBookSheetController(QWidget* window, WrenfieldDoc* doc);

protected:
    void sheetDidEnd(int returnCode) override;
};

class ListSheetController : public BookSheetController {
    Q_OBJECT
public:
    // A new list for the book, or for every book of the window.
    static ListSheetController* makeListSheet(QWidget* window, WrenfieldDoc* doc);
    static ListSheetController* makeListSheetForAll(QWidget* window, WrenfieldDoc* doc);
    ListSheetController(QWidget* window, WrenfieldDoc* doc, bool forAll);
    QLineEdit* listTitleField() const { return _sheetListTitle; }

protected:
    bool canEndWithOK() const override;
    void sheetDidEnd(int returnCode) override;

private:
    QLineEdit* _sheetListTitle = nullptr;
    bool m_forAll = false;
};
