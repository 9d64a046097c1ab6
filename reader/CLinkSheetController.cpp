/*
 * Edits where a link leads: a page of this or another book, or a web address. showLinkNote takes a
 * LinkNoteTarget, fills the fields from its present URL and opens the sheet without waiting; the
 * answer comes through done, which hands the result to the target's callbacks in
 * linkNoteSheetDidEnd. Book links are written by bookPageURL and read back by pageLabelOfURL and
 * linkFingerprint, so the three must agree on the format. A window keeps one sheet that is used
 * again, so curDoc and linkNote hold the state of the current showing only.
 */
#include "reader/CLinkSheetController.h"

#include <QButtonGroup>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QFileInfo>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QRadioButton>
#include <QStackedWidget>
#include <QUrlQuery>
#include <QVBoxLayout>

#include "app/CDocumentController.h"
#include "app/WrenfieldDoc.h"
#include "library/Article.h"
#include "reader/DocContentsViewController.h"
#include "library/Database.h"
#include "platform/StoredNames.h"

namespace {

// What an item of the book list stands for.
enum BookItemKind { ThisBook = 1, OpenBook = 2, LibraryBook = 3 };
// Which roles a row fills depends on its kind: a library book has an id and a fingerprint, an open
// book has its document, and "This book" has the kind alone.
constexpr int kKindRole = Qt::UserRole;
constexpr int kIdRole = Qt::UserRole + 1;
constexpr int kFingerprintRole = Qt::UserRole + 2;
constexpr int kDocRole = Qt::UserRole + 3;

// The library's article decides; a document without one answers with its own book id. 0 stands for
// no document or one of another type, and is also what bookPageURL writes for "this book".
qint64 libraryIdOf(CTabDoc* doc)
{
    if (Article* a = doc ? doc->article() : nullptr)
        return a->itemId();
    auto* book = qobject_cast<WrenfieldDoc*>(doc);
    return book ? book->bookId() : 0;
}

// An article whose fingerprint is still empty does not end the search: the document's own is used
// then.
QString fingerprintOf(CTabDoc* doc)
{
    if (Article* a = doc ? doc->article() : nullptr)
        if (!a->fingerprint().isEmpty())
            return a->fingerprint();
    auto* book = qobject_cast<WrenfieldDoc*>(doc);
    return book ? book->fingerPrint() : QString();
}

QString currentPageLabelOf(CTabDoc* doc)
{
    auto* book = qobject_cast<WrenfieldDoc*>(doc);
    return book ? book->currentPageLabel() : QString();
}

} // namespace

CLinkSheetController* CLinkSheetController::sheetForWindow(QWidget* window)
{
    if (!window)
        return nullptr;
    // Lifted to the top-level window first, so that every view in one window finds the same sheet
    // among its direct children.
    window = window->window();
    if (auto* sheet = window->findChild<CLinkSheetController*>(QString(), Qt::FindDirectChildrenOnly))
        return sheet;
    return new CLinkSheetController(window);
}

CLinkSheetController::CLinkSheetController(QWidget* window) : QDialog(window)
{
    setObjectName(QStringLiteral("linkSheet"));
    setWindowTitle(tr("Link"));
    setWindowModality(Qt::WindowModal);
    auto* layout = new QVBoxLayout(this);

    auto* types = new QHBoxLayout;
    m_linkTypeGroup = new QButtonGroup(this);
    auto* page = new QRadioButton(tr("A page of a book"), this);
    auto* web = new QRadioButton(tr("A web address"), this);
    // The button ids double as tab numbers: changeLinkNoteLinkType shows the tab at id less one.
    // The ids and the order of the addWidget calls on the stack must change together.
    m_linkTypeGroup->addButton(page, PageLink);
    m_linkTypeGroup->addButton(web, WebLink);
    types->addWidget(page);
    types->addWidget(web);
    types->addStretch(1);
    layout->addLayout(types);
    connect(m_linkTypeGroup, &QButtonGroup::idClicked, this, &CLinkSheetController::changeLinkNoteLinkType);

    m_linkNoteTabView = new QStackedWidget(this);
    auto* pageTab = new QWidget(m_linkNoteTabView);
    auto* pageForm = new QFormLayout(pageTab);
    m_linkBooksPopup = new QComboBox(pageTab);
    m_linkBooksPopup->setMinimumWidth(280);
    m_linkBooksPopup->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    m_linkNotePageNr = new QLineEdit(pageTab);
    pageForm->addRow(tr("Book:"), m_linkBooksPopup);
    pageForm->addRow(tr("Page:"), m_linkNotePageNr);
    // activated comes from the user's choice only, so filling the list in showLinkNote does not
    // overwrite the page label just put in.
    connect(m_linkBooksPopup, &QComboBox::activated, this, &CLinkSheetController::changeLinkNoteBook);
    auto* urlTab = new QWidget(m_linkNoteTabView);
    auto* urlForm = new QFormLayout(urlTab);
    m_linkNoteURL = new QLineEdit(urlTab);
    m_linkNoteURL->setPlaceholderText(QStringLiteral("www.example.com"));
    urlForm->addRow(tr("Address:"), m_linkNoteURL);
    m_linkNoteTabView->addWidget(pageTab);
    m_linkNoteTabView->addWidget(urlTab);
    layout->addWidget(m_linkNoteTabView);

    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    layout->addWidget(buttons);
}

// ---- rules ---------------------------------------------------------------------------------------------------

QString CLinkSheetController::webAddress(const QString& text)
{
    const QString t = text.trimmed();
    return t.contains(QLatin1String("://")) ? t : QStringLiteral("http://") + t;
}

QString CLinkSheetController::bookPageURL(qint64 bookId, const QString& pageLabel, const QString& fingerprint)
{
    QUrl url;
    url.setScheme(wf::Scheme::Wfbook);
    url.setHost(QStringLiteral("localhost"));
    url.setPath(QStringLiteral("/%1").arg(bookId));
    QUrlQuery query;
    // The percent sign must be escaped first, or it would escape the escapes made after it: "&"
    // would become "%26" and then "%2526". For id 12 and label "A&1" the link ends in
    // "localhost/12?page=A%261", and pageLabelOfURL reads "A&1" back.
    query.addQueryItem(QStringLiteral("page"), QString(pageLabel).replace(QLatin1Char('%'), QStringLiteral("%25"))
                                                   .replace(QLatin1Char('&'), QStringLiteral("%26"))
                                                   .replace(QLatin1Char('#'), QStringLiteral("%23")));
    url.setQuery(query);
    // In the fragment: readers of these links take the label as all of the
    // query after "page=", so nothing may follow it there.
    if (!fingerprint.isEmpty())
        url.setFragment(QStringLiteral("fp=") + fingerprint);
    return url.toString(QUrl::FullyEncoded);
}

QString CLinkSheetController::linkFingerprint(const QUrl& url)
{
    // "fp=ab12" gives "ab12"; a fragment that starts otherwise, or none, gives an empty string,
    // which showLinkNote takes as no fingerprint.
    const QString fragment = url.fragment(QUrl::FullyDecoded);
    return fragment.startsWith(QLatin1String("fp=")) ? fragment.mid(3) : QString();
}

QString CLinkSheetController::pageLabelOfURL(const QUrl& url)
{
    // Links of another scheme have no page label, even if their query happens to hold a "page"
    // item.
    if (url.scheme() != wf::Scheme::Wfbook.view())
        return QString();
    return QUrlQuery(url).queryItemValue(QStringLiteral("page"), QUrl::FullyDecoded);
}

// Climbs from the view to the nearest contents controller, whose document becomes the one the link
// belongs to. On false no sheet was opened and none of the target's callbacks will run.
bool CLinkSheetController::showLinkNoteForView(QWidget* view, LinkNoteTarget target)
{
    for (QWidget* w = view; w; w = w->parentWidget())
        if (auto* content = qobject_cast<DocContentsViewController*>(w)) {
            CTabDoc* doc = content->doc();
            CLinkSheetController* sheet = doc ? sheetForWindow(view->window()) : nullptr;
            if (!sheet)
                return false;
            sheet->showLinkNote(doc, std::move(target));
            return true;
        }
    return false;
}

// ---- showing ---------------------------------------------------------------------------------------------------

void CLinkSheetController::showLinkNote(CTabDoc* doc, LinkNoteTarget target)
{
    // The sheet may have been shown before for another link, so whatever is left in its fields
    // goes first.
    curDoc = doc;
    linkNote = std::move(target);
    m_linkBooksPopup->clear();
    m_linkNotePageNr->clear();
    m_linkNoteURL->clear();

    // The scheme picks the case: none means a new link, the book scheme a page link, and anything
    // else is shown as a web address.
    const QUrl url = linkNote.trueURL;
    qint64 linkedId = 0;
    QString linkedFingerprint;
    int type = PageLink;
    if (url.scheme().isEmpty()) {
        // A link that goes nowhere yet: to the page being read.
        QString label = linkNote.goToPageLabel;
        if (label.isEmpty())
            label = currentPageLabelOf(doc);
        m_linkNotePageNr->setText(label);
    } else if (url.scheme() == wf::Scheme::Wfbook.view()) {
        const QString last = url.path().section(QLatin1Char('/'), -1);
        // The last part of the path is the book id; "/12" gives 12, and a part that is no number
        // gives 0, which skips the lookup by id.
        const qint64 id = last.toLongLong();
        const QString fp = linkFingerprint(url);
        Database* db = Database::sharedDatabase();
        Article* book = nullptr;
        // The fingerprint goes before the id, so if the two name different books the fingerprint
        // wins.
        if (db && !fp.isEmpty())
            book = db->articleFromFingerprint(fp);
        if (!book && db && id > 0)
            book = db->articleFromBookId(id);
        // Id 0 means the book the link stands in, so such a link gets no row here, nor does one
        // that resolves to the document's own book. Both then fall to "This book", which becomes
        // row 0.
        if (book && book->itemId() != libraryIdOf(doc) && id != 0) {
            linkedId = book->itemId();
            linkedFingerprint = book->fingerprint();
            m_linkBooksPopup->addItem(book->titleWithoutExt());
            m_linkBooksPopup->setItemData(0, book->fileURL().toLocalFile(), Qt::ToolTipRole);
            m_linkBooksPopup->setItemData(0, LibraryBook, kKindRole);
            m_linkBooksPopup->setItemData(0, linkedId, kIdRole);
            m_linkBooksPopup->setItemData(0, linkedFingerprint, kFingerprintRole);
        }
        m_linkNotePageNr->setText(pageLabelOfURL(url));
    } else {
        type = WebLink;
        m_linkNoteURL->setText(url.toString());
    }

    // "This book", then the other open books, then the rest of the library.
    int at = m_linkBooksPopup->count();
    m_linkBooksPopup->insertItem(at, tr("This book"));
    m_linkBooksPopup->setItemData(at, ThisBook, kKindRole);
    const qint64 ownId = libraryIdOf(doc);
    // Ids already in the list. Starting with the own and the linked book, and growing in both
    // loops, it keeps a book that is open and also in the library from appearing twice.
    QSet<qint64> listed{ownId, linkedId};
    if (CDocumentController* dc = CDocumentController::sharedDocumentController()) {
        for (CTabDoc* other : dc->documents()) {
            auto* book = qobject_cast<WrenfieldDoc*>(other);
            const qint64 id = libraryIdOf(other);
            if (!book || other == doc || listed.contains(id))
                continue;
            listed.insert(id);
            // Raised before the insert: with a linked book in row 0 and "This book" in row 1, the
            // first open book lands in row 2.
            ++at;
            m_linkBooksPopup->insertItem(at, book->titleName());
            m_linkBooksPopup->setItemData(at, OpenBook, kKindRole);
            m_linkBooksPopup->setItemData(at, QVariant::fromValue<QObject*>(other), kDocRole);
            m_linkBooksPopup->setItemData(at, book->fileURL().toLocalFile(), Qt::ToolTipRole);
        }
    }
    if (Database* db = Database::sharedDatabase()) {
        for (Article* a : db->arrayOfAllBooks()) {
            const qint64 id = a->itemId();
            if (listed.contains(id))
                continue;
            listed.insert(id);
            const int row = m_linkBooksPopup->count();
            m_linkBooksPopup->addItem(a->titleWithoutExt());
            m_linkBooksPopup->setItemData(row, LibraryBook, kKindRole);
            m_linkBooksPopup->setItemData(row, id, kIdRole);
            m_linkBooksPopup->setItemData(row, a->fingerprint(), kFingerprintRole);
            m_linkBooksPopup->setItemData(row, a->fileURL().toLocalFile(), Qt::ToolTipRole);
        }
    }
    // Runs once the list is complete, since it has to count the titles of all rows.
    tellApartBooksOfOneTitle();
    // Row 0 is the linked book if there is one, else "This book", so the sheet opens on the
    // present target.
    m_linkBooksPopup->setCurrentIndex(0);
    // setChecked does not send idClicked, so the matching tab has to be switched by hand below.
    if (QAbstractButton* b = m_linkTypeGroup->button(type))
        b->setChecked(true);
    changeLinkNoteLinkType(type);
    open();
    (type == WebLink ? m_linkNoteURL : m_linkNotePageNr)->setFocus(Qt::OtherFocusReason);
}

void CLinkSheetController::tellApartBooksOfOneTitle()
{
    // Books of one title (two editions, a book in two formats) are told
    // apart by their files' names.
    QHash<QString, int> titles;
    // The own title is counted apart because its row reads "This book". If the own book is "Atlas"
    // and another "Atlas" comes from atlas2.pdf, the count is 2 and that row becomes "Atlas —
    // atlas2.pdf".
    if (Article* own = curDoc ? curDoc->article() : nullptr)
        ++titles[own->titleWithoutExt()];
    for (int row = 0; row < m_linkBooksPopup->count(); ++row)
        if (m_linkBooksPopup->itemData(row, kKindRole).toInt() != ThisBook)
            ++titles[m_linkBooksPopup->itemText(row)];
    // A second pass, so that the counts are final before a name changes. "This book" has no
    // tooltip path, hence an empty file name, and keeps its text.
    for (int row = 0; row < m_linkBooksPopup->count(); ++row) {
        const QString file = QFileInfo(m_linkBooksPopup->itemData(row, Qt::ToolTipRole).toString()).fileName();
        const QString title = m_linkBooksPopup->itemText(row);
        if (titles.value(title) > 1 && !file.isEmpty())
            m_linkBooksPopup->setItemText(row, QStringLiteral("%1 \u2014 %2").arg(title, file));
    }
}

void CLinkSheetController::changeLinkNoteBook(int row)
{
    // An open book offers the page it is at, if that has a label. For a library book the page is
    // cleared, as the old label belonged to another book. Going back to "This book" leaves the
    // field as it is.
    const int kind = m_linkBooksPopup->itemData(row, kKindRole).toInt();
    if (kind == OpenBook) {
        auto* other = qobject_cast<CTabDoc*>(m_linkBooksPopup->itemData(row, kDocRole).value<QObject*>());
        const QString label = currentPageLabelOf(other);
        if (!label.isEmpty())
            m_linkNotePageNr->setText(label);
    } else if (kind == LibraryBook) {
        m_linkNotePageNr->clear();
    }
}

void CLinkSheetController::changeLinkNoteLinkType(int type)
{
    m_linkNoteTabView->setCurrentIndex(type - 1);
}

// ---- applying ---------------------------------------------------------------------------------------------------

void CLinkSheetController::done(int result)
{
    // OK, Cancel and the Escape key all come through here, so the target gets its answer however
    // the sheet is closed. The base call goes first: the sheet is hidden before the callbacks run.
    QDialog::done(result);
    linkNoteSheetDidEnd(result);
}

void CLinkSheetController::updateLinkNoteURL(const QString& text)
{
    if (linkNote.setURL)
        linkNote.setURL(webAddress(text));
}

void CLinkSheetController::linkNoteSheetDidEnd(int returnCode)
{
    // A target that can set a page of its own book directly is treated as a PDF link; the others
    // get a URL even for that case.
    const bool pdf = bool(linkNote.setPageOfThisBook);
    if (returnCode == QDialog::Accepted) {
        if (m_linkTypeGroup->checkedId() != PageLink) {
            updateLinkNoteURL(m_linkNoteURL->text());
        } else {
            const int row = m_linkBooksPopup->currentIndex();
            const int kind = m_linkBooksPopup->itemData(row, kKindRole).toInt();
            const QString page = m_linkNotePageNr->text().trimmed();
            if (kind == ThisBook && pdf) {
                linkNote.setPageOfThisBook(page);
            } else {
                // These stay 0 and empty for "This book", and showLinkNote reads such a link back
                // as one within the same book.
                qint64 id = 0;
                QString fp;
                if (kind == OpenBook) {
                    auto* other = qobject_cast<CTabDoc*>(m_linkBooksPopup->itemData(row, kDocRole).value<QObject*>());
                    id = libraryIdOf(other);
                    fp = fingerprintOf(other);
                } else if (kind == LibraryBook) {
                    id = m_linkBooksPopup->itemData(row, kIdRole).toLongLong();
                    fp = m_linkBooksPopup->itemData(row, kFingerprintRole).toString();
                }
                updateLinkNoteURL(bookPageURL(id, page, fp));
            }
        }
    } else if (linkNote.trueURL.scheme().isEmpty()) {
        // A new link always leads somewhere: by default to the page being read.
        const QString label = currentPageLabelOf(curDoc);
        // On cancel a PDF link that already has a mouse-up action keeps it; the default page is
        // set just where there is none.
        if (pdf) {
            if (!linkNote.hasMouseUpAction)
                linkNote.setPageOfThisBook(label);
        } else {
            updateLinkNoteURL(bookPageURL(0, label));
        }
    }
    // Called after OK and Cancel alike, once the link has its final target.
    if (linkNote.finished)
        linkNote.finished();
    // The sheet lives on with its window, so the callbacks and what they hold are let go here.
    linkNote = LinkNoteTarget();
}
