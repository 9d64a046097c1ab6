/*
 * Puts up the modal question sheets of a book window and hands each confirmed answer to the book's
 * document. A static maker creates the sheet and calls beginSheet, which sizes it and opens it
 * without waiting for the answer. A button goes through dismissSheet, where canEndWithOK may
 * refuse an OK; done() then makes QDialog emit finished, which the base constructor has tied to
 * the subclass's sheetDidEnd. There code 1 acts on the document, if it still exists.
 * registerBookSheets fills the shell's table of makers, so the shell can open these sheets through
 * plain function objects.
 */
#include "reader/BookSheets.h"

#include "app/BookSheets.h"
#include "app/IDocContentsViewController.h"
#include "app/ReadingFocus.h"
#include "app/LibraryLists.h"
#include "app/CTextEncodingMenu.h"
#include "app/WrenfieldDoc.h"
#include "library/Article.h"
#include "reader/CHMSheetController.h"
#include "reader/CPrintAccessoryController.h"
#include "reader/MetaSheetController.h"
#include "reader/NotesPrinting.h"

#include <QDialogButtonBox>
#include <QFontMetrics>
#include <QFormLayout>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include <algorithm>

// ---- the common sheet ----------------------------------------------------------------------------

BookSheetController::BookSheetController(QWidget* window, WrenfieldDoc* doc) : QDialog(window), m_doc(doc)
{
    // The makers keep no owner for the sheet, so it has to delete itself. The pointer a maker
    // returns is good only until the sheet closes.
    setAttribute(Qt::WA_DeleteOnClose);
    // Window modality needs a parent to block; without one the sheet blocks the whole application
    // instead.
    setWindowModality(window ? Qt::WindowModal : Qt::ApplicationModal);
    m_body = new QVBoxLayout(this);
    m_body->setContentsMargins(20, 18, 20, 14);
    m_body->setSpacing(12);
    // Escape ends a QDialog with code 0 without passing through dismissSheet, so the handler hangs
    // on finished and not on the buttons. The virtual call is made only when the signal comes,
    // long after the subclass is fully built.
    connect(this, &QDialog::finished, this, [this](int code) { sheetDidEnd(code); });
}

WrenfieldDoc* BookSheetController::document() const
{
    // A document deleted while the sheet is up leaves the weak pointer null, and the cast passes
    // the null on. Callers therefore test the result before they use it.
    return qobject_cast<WrenfieldDoc*>(m_doc.data());
}

void BookSheetController::registerBookSheets()
{
    // The table is shared, so registering again simply replaces the entries. The lambdas for the
    // sheets below drop the pointer they get back, since a sheet manages its own lifetime.
    BookSheetMakers& m = BookSheets::makers();
    m.makePageSheet = [](QWidget* w, WrenfieldDoc* d) { PageSheetController::makePageSheet(w, d); };
    m.makeEncodingSheet = [](QWidget* w, WrenfieldDoc* d, const QString& e) {
        EncodingSheetController::makeEncodingSheet(w, d, e);
    };
    m.makeReloadSheet = [](QWidget* w, WrenfieldDoc* d) { ReloadBookSheetController::makeReloadSheet(w, d); };
    m.makeCHMSheet = [](QWidget* w, WrenfieldDoc* d) { CHMSheetController::makeCHMSheet(w, d); };
    m.makeListSheet = [](QWidget* w, WrenfieldDoc* d) { ListSheetController::makeListSheet(w, d); };
    m.makeListSheetForAll = [](QWidget* w, WrenfieldDoc* d) { ListSheetController::makeListSheetForAll(w, d); };
    m.editBookMetaInfo = [](const QVariantMap& item, QWidget* w) { MetaSheetController::editBookMetaInfo(item, w); };
    // The widget is given no parent here, so whoever calls the maker has to place it or delete it.
    m.makePrintAccessory = [](QPrinter*) -> QWidget* { return new CPrintAccessoryController; };
    m.printNotesText = [](const QTextDocument& notes, QPrinter* printer) {
        return NotesPrinting::printNotesText(notes, printer);
    };
}

// Appends to the end of the body layout, so a subclass calls it after adding its own rows; rows
// added later would land under the buttons.
void BookSheetController::addButtons(const QString& okTitle)
{
    auto* buttons = new QDialogButtonBox(this);
    QPushButton* ok = buttons->addButton(okTitle, QDialogButtonBox::AcceptRole);
    ok->setObjectName(QStringLiteral("okButton"));
    ok->setDefault(true);
    QPushButton* cancel = buttons->addButton(QDialogButtonBox::Cancel);
    cancel->setObjectName(QStringLiteral("cancelButton"));
    // The clicks are connected directly, not through the button box's accepted signal to
    // QDialog::accept, which would end the sheet without asking canEndWithOK.
    connect(ok, &QPushButton::clicked, this, [this] { dismissSheet(1); });
    connect(cancel, &QPushButton::clicked, this, [this] { dismissSheet(0); });
    m_body->addWidget(buttons);
}

void BookSheetController::dismissSheet(int tag)
{
    // Only OK can be refused, and a refusal leaves the sheet open with its input as it was.
    // Cancel, tag 0, is never held back.
    if (tag == 1 && !canEndWithOK())
        return;
    done(tag);
}

void BookSheetController::beginSheet()
{
    // A short body lets the sheet shrink until the window manager cuts its
    // title ("Go to P…"): wide enough for the title as the frame shows it,
    // with the application's name, beside the frame's buttons.
    QString shown = windowTitle();
    const QString appName = QGuiApplication::applicationDisplayName();
    // A title that already holds the application's name is measured as it is, so the name is not
    // counted twice.
    if (!appName.isEmpty() && !shown.contains(appName))
        shown += QStringLiteral(" \u2014 ") + appName;
    // Bold text usually runs wider than plain, so measuring in bold leaves room for a frame that
    // draws its title that way.
    QFont titleFont = font();
    titleFont.setBold(true);
    // A larger minimum set by the subclass is kept: for a title 200 pixels wide this asks for 200
    // + 140 = 340, and a sheet that already asked for 380 stays at 380.
    setMinimumWidth(std::max(minimumWidth(), QFontMetrics(titleFont).horizontalAdvance(shown) + 140));
    // Returns at once; the answer arrives later through sheetDidEnd.
    open();
}

// ---- go to a page ------------------------------------------------------------------------------------

PageSheetController* PageSheetController::makePageSheet(QWidget* window, WrenfieldDoc* doc)
{
    auto* sheet = new PageSheetController(window, doc);
    sheet->beginSheet();
    return sheet;
}

PageSheetController::PageSheetController(QWidget* window, WrenfieldDoc* doc) : BookSheetController(window, doc)
{
    setObjectName(QStringLiteral("GotoPageSheet"));
    setWindowTitle(tr("Go to Page"));
    auto* form = new QFormLayout;
    _sheetPageNumber = new QLineEdit(this);
    _sheetPageNumber->setObjectName(QStringLiteral("pageNumber"));
    // The field works with page labels, which are text, in both directions: the current label is
    // offered here and the typed one goes to goToPageByLabel. Without a document or a label the
    // field starts empty.
    const QString label = doc ? doc->currentPageLabel() : QString();
    if (!label.isEmpty())
        _sheetPageNumber->setText(label);
    // The offered label is selected so that the first key typed replaces it.
    _sheetPageNumber->selectAll();
    form->addRow(tr("Page:"), _sheetPageNumber);
    body()->addLayout(form);
    addButtons(tr("Go"));
}

void PageSheetController::sheetDidEnd(int returnCode)
{
    if (returnCode != 1 || !document())
        return;
    document()->goToPageByLabel(_sheetPageNumber->text());
    // Reading goes on from that page: its keys turn the next ones.
    if (IDocContentsViewController* c = document()->docViewController())
        ReadingFocus::focusReadingView(c->realView());
}

// ---- text encoding -------------------------------------------------------------------------------

EncodingSheetController* EncodingSheetController::makeEncodingSheet(QWidget* window, WrenfieldDoc* doc,
                                                                    const QString& encoding)
{
    auto* sheet = new EncodingSheetController(window, doc, encoding);
    sheet->beginSheet();
    return sheet;
}

EncodingSheetController::EncodingSheetController(QWidget* window, WrenfieldDoc* doc, const QString& encoding)
    : BookSheetController(window, doc), m_encoding(encoding)
{
    setObjectName(QStringLiteral("ReloadEncodingSheet"));
    // The encoding by the name the menu gave it ("Cyrillic (Windows)"), not
    // the name it is stored under. (The title is the window's to show,
    // never the encoding's store: an empty title may come back as the
    // application's name.)
    const QString shown = encoding.isEmpty() ? tr("Auto Detect") : CTextEncodingMenu::titleOfEncoding(encoding);
    setWindowTitle(shown);
    auto* question =
        new QLabel(tr("Read the book again in this text encoding? Its notes and bookmarks stay."), this);
    question->setWordWrap(true);
    body()->addWidget(question);
    _sheetEncodingName = new QLabel(shown, this);
    _sheetEncodingName->setObjectName(QStringLiteral("encodingName"));
    // Plain text keeps a name with angle brackets or ampersands from being read as markup.
    _sheetEncodingName->setTextFormat(Qt::PlainText);
    _sheetEncodingName->setTextInteractionFlags(Qt::TextSelectableByMouse);
    QFont strong = _sheetEncodingName->font();
    strong.setBold(true);
    _sheetEncodingName->setFont(strong);
    body()->addWidget(_sheetEncodingName);
    addButtons(tr("Reload"));
    // The wrapped question would let the sheet shrink until the window
    // manager cuts its title: wide enough for the title beside the frame's
    // buttons.
    setMinimumWidth(std::max(380, fontMetrics().horizontalAdvance(shown) + 180));
}

void EncodingSheetController::sheetDidEnd(int returnCode)
{
    // The stored encoding name is passed on, not the title shown in the sheet. For Auto Detect it
    // is the empty string.
    if (returnCode == 1 && document())
        document()->reloadWithEncoding(m_encoding);
}

// ---- reload --------------------------------------------------------------------------------------------

ReloadBookSheetController* ReloadBookSheetController::makeReloadSheet(QWidget* window, WrenfieldDoc* doc)
{
    auto* sheet = new ReloadBookSheetController(window, doc);
    sheet->beginSheet();
    return sheet;
}

ReloadBookSheetController::ReloadBookSheetController(QWidget* window, WrenfieldDoc* doc)
    : BookSheetController(window, doc)
{
    setObjectName(QStringLiteral("ReloadBookSheet"));
    setWindowTitle(tr("Reload Book"));
    // The document adds its own sentence about the notes, which depends on their state when the
    // sheet is made. Without a document only the question is shown.
    auto* text = new QLabel(tr("Read the book again from its file and lay its pages out anew?") + QLatin1Char(' ')
                                + (doc ? doc->notesOnReloadText() : QString()),
                            this);
    text->setObjectName(QStringLiteral("reloadText"));
    text->setWordWrap(true);
    body()->addWidget(text);
    addButtons(tr("Reload"));
}

void ReloadBookSheetController::sheetDidEnd(int returnCode)
{
    if (returnCode == 1 && document())
        document()->reloadBook();
}

// ---- a new reading list -------------------------------------------------------------------------------------

ListSheetController* ListSheetController::makeListSheet(QWidget* window, WrenfieldDoc* doc)
{
    auto* sheet = new ListSheetController(window, doc, false);
    sheet->beginSheet();
    return sheet;
}

ListSheetController* ListSheetController::makeListSheetForAll(QWidget* window, WrenfieldDoc* doc)
{
    auto* sheet = new ListSheetController(window, doc, true);
    sheet->beginSheet();
    return sheet;
}

ListSheetController::ListSheetController(QWidget* window, WrenfieldDoc* doc, bool forAll)
    : BookSheetController(window, doc), m_forAll(forAll)
{
    setObjectName(QStringLiteral("AddToReadingListSheet"));
    setWindowTitle(forAll ? tr("New Reading List with All Tabs") : tr("New Reading List"));
    auto* form = new QFormLayout;
    _sheetListTitle = new QLineEdit(this);
    _sheetListTitle->setObjectName(QStringLiteral("listTitle"));
    // The title service may not be set; the field then starts empty, and canEndWithOK holds OK
    // back until a name is typed.
    const auto& title = LibraryLists::services().newListTitle;
    _sheetListTitle->setText(title ? title() : QString());
    _sheetListTitle->selectAll();
    form->addRow(tr("Name:"), _sheetListTitle);
    body()->addLayout(form);
    addButtons(tr("Add"));
}

bool ListSheetController::canEndWithOK() const
{
    // A name of blanks alone counts as empty. sheetDidEnd trims in the same way, so the name
    // tested here is the name the list gets.
    return !_sheetListTitle->text().trimmed().isEmpty();
}

void ListSheetController::sheetDidEnd(int returnCode)
{
    WrenfieldDoc* doc = document();
    // The service is a function object that may be unset, and calling an empty one would throw, so
    // it is tested together with the document.
    const auto& add = LibraryLists::services().addBooksToNewList;
    if (returnCode != 1 || !doc || !add)
        return;
    // The books are gathered when OK is pressed, not when the sheet opens, so the list reflects
    // the window as it is at that moment.
    QList<Article*> books;
    if (m_forAll)
        books = doc->getAllDocFileItems();
    else if (doc->article())
        books.append(doc->article());
    // With no book to add the service is not called, and no empty list is asked for.
    if (!books.isEmpty())
        add(_sheetListTitle->text().trimmed(), books);
}
