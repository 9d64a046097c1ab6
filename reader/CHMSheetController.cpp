/*
 * Asks whether a CHM book should switch its layout and, on OK, has the document load again.
 * makeCHMSheet builds the sheet, stores the wanted layout and opens it without waiting for the
 * answer. A button click then runs dismissCHMSheet, which hides the sheet, reports the code
 * through sheetEnded, queues the reload and closes.
 */
#include "reader/CHMSheetController.h"

#include <QDialogButtonBox>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include "app/WrenfieldDoc.h"
#include "formats/XMLBook.h"

CHMSheetController* CHMSheetController::makeCHMSheet(QWidget* window, WrenfieldDoc* doc, qint64 mergedLayout)
{
    auto* sheet = new CHMSheetController(window);
    sheet->m_mergedLayout = mergedLayout;
    sheet->showCHMSheet(window, doc);
    return sheet;
}

CHMSheetController::CHMSheetController(QWidget* window) : QDialog(window, Qt::Sheet)
{
    setObjectName(QStringLiteral("ReloadCHMSheet"));
    // The sheet deletes itself once closed, so the pointer from makeCHMSheet must not be used
    // after the answer.
    setAttribute(Qt::WA_DeleteOnClose);
    setWindowModality(Qt::WindowModal);
    auto* layout = new QVBoxLayout(this);
    m_message = new QLabel(this);
    m_message->setTextFormat(Qt::PlainText);
    m_message->setWordWrap(true);
    QFont bold = m_message->font();
    bold.setBold(true);
    m_message->setFont(bold);
    m_detail = new QLabel(this);
    m_detail->setObjectName(QStringLiteral("layoutDetail"));
    m_detail->setTextFormat(Qt::PlainText);
    m_detail->setWordWrap(true);
    auto* buttons = new QDialogButtonBox(this);
    QPushButton* ok = buttons->addButton(tr("Change Layout"), QDialogButtonBox::AcceptRole);
    QPushButton* cancel = buttons->addButton(QDialogButtonBox::Cancel);
    ok->setProperty("tag", kOK);
    cancel->setProperty("tag", 0);
    ok->setDefault(true);
    connect(ok, &QPushButton::clicked, this, [this] { dismissCHMSheet(kOK); });
    connect(cancel, &QPushButton::clicked, this, [this] { dismissCHMSheet(0); });
    layout->addWidget(m_message);
    layout->addWidget(m_detail);
    layout->addWidget(buttons);
    setMinimumWidth(420);
}

void CHMSheetController::showCHMSheet(QWidget* window, WrenfieldDoc* doc)
{
    Q_UNUSED(window);
    m_doc = doc;
    // The question offers the mode the book is not in: a book in topic mode is offered the merged
    // one. Without a document or an XML book the second wording is used.
    const auto book = doc ? doc->xmlBook() : nullptr;
    if (book && book->isInXMLOrgMode())
        m_message->setText(tr("Show this book as one book, page after page?"));
    else
        m_message->setText(tr("Show this book topic by topic, as the help file shows itself?"));
    m_detail->setText(doc ? doc->notesOnReloadText() : QString());
    open();
}

void CHMSheetController::dismissCHMSheet(int tag)
{
    // The sheet goes first; what OK does happens after it.
    hide();
    chmSheetDidEnd(tag);
    done(tag);
}

void CHMSheetController::chmSheetDidEnd(int returnCode)
{
    emit sheetEnded(returnCode);
    // The queued call runs once control is back in the event loop, after done() has closed the
    // sheet. The layout goes along as it was given, -1 included.
    if (returnCode != kOK || !m_doc)
        return;
    // Reading the book again replaces the view this sheet came from.
    QMetaObject::invokeMethod(m_doc.data(), "reloadBook", Qt::QueuedConnection, Q_ARG(qint64, m_mergedLayout));
}
