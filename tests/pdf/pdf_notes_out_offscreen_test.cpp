// A PDF book's notes leaving and coming back through its menus: exported
// as FDF, removed and imported again (one step to undo), never twice
// (notes the book has already stay out, those that differ come in); an FDF made for
// another PDF asks first, a damaged one adds nothing and says why; the
// notes as RTF and printed to a file; the menu items offered only where
// they work.
#include <gtest/gtest.h>

#include <QAction>
#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QFont>
#include <QPrinter>
#include <QProcess>
#include <QMessageBox>
#include <QTest>
#include <QStandardPaths>

#include <optional>

#include "annotations/CPDFAnnotation.h"
#include "annotations/FDFWriting.h"
#include "app/CDocumentController.h"
#include "app/IDocContentsViewController.h"
#include "app/WrenfieldDoc.h"
#include "foundation/GeometryStrings.h"
#include "foundation/RTFText.h"
#include "pdf/CPDFDocument.h"
#include "pdf/CPDFView.h"
#include "pdf_fixtures.h"
#include "platform/ActionRouter.h"
#include "platform/Alerts.h"
#include "platform/StoredNames.h"
#include "pdf_opened_book.h"
#include "support/LaunchedApp.h"
#include "support/TestSupport.h"

namespace {

using namespace wf;

class PDFNotesOut : public ::testing::Test {
protected:
    void SetUp() override
    {
        app.emplace();
        books = app->folder("books");
        app->recordAlerts();
    }
    void TearDown() override
    {
        WrenfieldDoc::setSavePanelRunner({});
        WrenfieldDoc::setPrintPanelRunner({});
        WrenfieldDoc::setOpenPanelRunner({});
        app.reset();
    }

    QString copy(const QString& name)
    {
        const QString path = books + "/" + name;
        QFile::remove(path);
        EXPECT_TRUE(QFile::copy(pdftest::fixture(name), path));
        return path;
    }

    bool openWithNotes(const QString& path)
    {
        const pdftest::OpenedBook opened = pdftest::openBook(*app, path);
        doc = opened.doc;
        view = opened.view;
        pdf = opened.pdf;
        return doc != nullptr;
    }

    void add(const QVariantMap& properties)
    {
        auto a = CPDFAnnotation::createAnnotationWithProperties(properties, pdf);
        ASSERT_TRUE(a);
        view->addAnnotation(a, pdf->page(properties.value("pageIndex").toLongLong()));
    }

    // Every note of the book, as its dictionary, page by page.
    QStringList notesNow() const
    {
        QStringList out;
        for (const auto& a : pdf->notes())
            out.append(QStringLiteral("%1 p%2 %3 %4")
                           .arg(a->type())
                           .arg(a->pageIndex())
                           .arg(NSStringFromRect(a->bounds()), a->contents()));
        return out;
    }

    int enabled(const char* action)
    {
        std::unique_ptr<QAction> item(ActionRouter::makeAction("x", action, 0, nullptr));
        return doc->canDealWithAction(action, item.get());
    }

    std::optional<wftest::LaunchedApp> app;
    QString books;
    WrenfieldDoc* doc = nullptr;
    CPDFView* view = nullptr;
    CPDFDocument* pdf = nullptr;
};

QVariantMap props(const char* type, qint64 page, QRectF bounds, const QString& contents)
{
    return {{NoteProperty::Type, QString::fromLatin1(type)}, {NoteProperty::PageIndex, quint32(page)},
            {NoteProperty::Bounds, NSStringFromRect(bounds)}, {NoteProperty::Contents, contents},
            {NoteProperty::Color, QColor(250, 200, 0)}};
}

QVariantMap with(QVariantMap map, std::initializer_list<std::pair<NotePropertyKey, QVariant>> more)
{
    for (const auto& [k, v] : more)
        map.insert(k, v);
    return map;
}

} // namespace

TEST_F(PDFNotesOut, NotesGoOutAsFDFAndComeBackAsOneStepToUndo)
{
    ASSERT_TRUE(openWithNotes(copy("book.pdf")));
    EXPECT_EQ(enabled("exportNotesToFDF"), 0) << "no notes yet";
    EXPECT_EQ(enabled("importNotesFromFDF"), 1);
    add(props("Text", 0, QRectF(100, 600, 16, 16), QString::fromUtf8("Заметка: 读书 (1) \\")));
    add(props("Square", 3, QRectF(50, 50, 200, 100), QString()));
    add(props("Highlight", 5, QRectF(72, 700, 100, 14), QStringLiteral("why?")));
    add(props("FreeText", 11, QRectF(72, 72, 200, 40), QStringLiteral("typed")));
    const QStringList before = notesNow();
    ASSERT_EQ(before.size(), 4);
    EXPECT_EQ(enabled("exportNotesToFDF"), 1);

    // Export through the menu command and its panel.
    const QString fdfPath = app->folder("out") + "/book-notes.fdf";
    QString proposed;
    WrenfieldDoc::setSavePanelRunner([&](const QString& p, QWidget*, WrenfieldDoc::ExportRange*) {
        proposed = p;
        return fdfPath;
    });
    doc->exportNotesToFDF(nullptr);
    EXPECT_TRUE(proposed.endsWith("/book-notes.fdf")) << proposed.toStdString();
    QFile f(fdfPath);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const QByteArray fdf = f.readAll();
    f.close();
    EXPECT_TRUE(fdf.contains("/F(book.pdf)/ID[<0123456789abcdef0123456789abcdef><fedcba9876543210fedcba9876543210>]"));

    // Removed, then imported back through the open panel.
    view->removeAllAnnotations();
    ASSERT_TRUE(pdf->notes().isEmpty());
    QCoreApplication::processEvents();
    doc->undoManager()->removeAllActions();
    WrenfieldDoc::setOpenPanelRunner([&](const QString&, const QString&, const QString&, QWidget*) { return fdfPath; });
    doc->importNotesFromFDF(nullptr);  // read on a worker, added when read
    EXPECT_TRUE(wftest::waitUntil([&] { return pdf->notes().size() == before.size(); }));
    EXPECT_EQ(notesNow(), before);
    // The reader hears how many came in.
    ASSERT_EQ(app->alerts().size(), 1) << app->alertTexts();
    EXPECT_EQ(app->alerts().first().message, QString::fromUtf8("4 notes were imported from “book-notes.fdf”."));

    // One step takes the whole import back, and brings it again.
    QCoreApplication::processEvents();
    std::unique_ptr<QAction> undo(ActionRouter::makeAction("Undo", "undo", 0, nullptr));
    EXPECT_EQ(doc->canDealWithAction("undo", undo.get()), 1);
    EXPECT_EQ(undo->text(), "Undo Import Notes");
    doc->undo();
    EXPECT_TRUE(pdf->notes().isEmpty());
    doc->undoManager()->redo();
    EXPECT_EQ(notesNow(), before);
}

TEST_F(PDFNotesOut, AnotherPDFsNotesAskFirstAndDamagedOnesSayWhy)
{
    ASSERT_TRUE(openWithNotes(copy("book.pdf")));
    const QString folder = app->folder("in");
    const auto write = [&](const QString& name, const QByteArray& data) {
        QFile f(folder + "/" + name);
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(data);
        return f.fileName();
    };
    const QByteArray note = "1 0 obj<</Type/Annot/Subtype/Text/Rect[10 10 26 26]/Page 2/Contents(from elsewhere)>>\nendobj\n";
    const QString other = write("other.fdf", "%FDF-1.2\n" + note +
                                                 "2 0 obj<</FDF<</Annots[1 0 R]/F(other.pdf)/ID[<aaaa><bbbb>]>>>>\nendobj\n"
                                                 "trailer\n<</Root 2 0 R>>\n%%EOF\n");
    // Cancel (the first button) keeps the book as it was.
    EXPECT_EQ(doc->importNotesFromFDFFile(other), -1);
    ASSERT_EQ(app->alerts().size(), 1);
    EXPECT_TRUE(app->alerts().first().message.contains("other.pdf"));
    EXPECT_EQ(app->alerts().first().buttons.value(app->alerts().first().cancelButton), "Cancel");
    EXPECT_TRUE(pdf->notes().isEmpty());
    // So does Escape in the real question box.
    QString asked;
    Alerts::setHandler([&](const AlertRequest& r) {
        asked = r.message;
        const std::unique_ptr<QMessageBox> box = Alerts::makeBox(r);
        box->show();
        QTest::keyClick(box.get(), Qt::Key_Escape);
        EXPECT_FALSE(box->isVisible());
        app->recordAlerts();  // whatever comes after the question
        return Alerts::answerOfBox(*box, r);
    });
    EXPECT_EQ(doc->importNotesFromFDFFile(other), -1);
    EXPECT_TRUE(asked.contains("other.pdf")) << asked.toStdString();
    EXPECT_TRUE(pdf->notes().isEmpty());
    EXPECT_EQ(app->alerts().size(), 1) << app->alertTexts();
    // Import adds them.
    Alerts::setHandler([](const AlertRequest&) { return Alerts::FirstButton + 1; });
    EXPECT_EQ(doc->importNotesFromFDFFile(other), 1);
    EXPECT_EQ(notesNow(), QStringList{"Text p2 {{10, 10}, {16, 16}} from elsewhere"});
    app->recordAlerts();
    app->alerts().clear();

    // A file of this book's own identifier goes in without a question.
    const QByteArray another = "1 0 obj<</Type/Annot/Subtype/Text/Rect[10 10 26 26]/Page 2/Contents(from here)>>\nendobj\n";
    const QString same = write("same.fdf", "%FDF-1.2\n" + another +
                                               "2 0 obj<</FDF<</Annots[1 0 R]/F(renamed.pdf)/ID[<0123456789ABCDEF0123456789abcdef><00>]>>>>\n"
                                               "endobj\ntrailer\n<</Root 2 0 R>>\n%%EOF\n");
    EXPECT_EQ(doc->importNotesFromFDFFile(same), 1);
    ASSERT_EQ(app->alerts().size(), 1) << app->alertTexts();
    EXPECT_EQ(app->alerts().first().message, QString::fromUtf8("1 note was imported from “same.fdf”."));

    // Damaged, empty or missing files add nothing and say why.
    const qsizetype count = pdf->notes().size();
    for (const QString& bad : {write("cut.fdf", QByteArray("%FDF-1.2\n1 0 obj<</FDF<</Annots[2 0 R")),
                               write("text.fdf", QByteArray("not an FDF file")),
                               write("links.fdf", "%FDF-1.2\n1 0 obj<</Type/Annot/Subtype/Link/Rect[0 0 1 1]/Page 0>>\nendobj\n"
                                                  "2 0 obj<</FDF<</Annots[1 0 R]>>>>\nendobj\ntrailer\n<</Root 2 0 R>>\n%%EOF\n"),
                               folder + "/missing.fdf"}) {
        app->alerts().clear();
        EXPECT_EQ(doc->importNotesFromFDFFile(bad), 0) << bad.toStdString();
        ASSERT_EQ(app->alerts().size(), 1) << bad.toStdString();
        EXPECT_FALSE(app->alerts().first().informativeText.isEmpty()) << bad.toStdString();
    }
    EXPECT_EQ(pdf->notes().size(), count);
}

TEST_F(PDFNotesOut, NotesTheBookHasAlreadyAreNotImportedAgain)
{
    ASSERT_TRUE(openWithNotes(copy("book.pdf")));
    const QVariantMap note = props("Text", 0, QRectF(100, 600, 16, 16), QString::fromUtf8("Заметка (1) \\"));
    const QVariantMap typed = props("FreeText", 11, QRectF(72, 72, 200, 40), QStringLiteral("typed"));
    add(note);
    add(typed);
    add(with(props("Line", 2, QRectF(50, 60, 200, 100), QString()),
             {{NoteProperty::StartPoint, "{0.5, 1.25}"}, {NoteProperty::EndPoint, "{199.333333, 99}"},
              {NoteProperty::LineWidth, 2.5}, {NoteProperty::BorderStyle, 1}}));
    add(with(props("Ink", 3, QRectF(80, 90, 120, 60), QString()),
             {{NoteProperty::PointLists, QVariantList{QVariantList{"{1, 2}", "{30.25, 40}", "{60, 8.125}"}}}}));
    add(with(props("Highlight", 5, QRectF(72, 700, 100, 14), QStringLiteral("why?")),
             {{NoteProperty::QuadrilateralPoints, QVariantList{"{0, 14}", "{100, 14}", "{0, 0}", "{100, 0}"}}}));
    // A free text as the tool makes it (the tool's font, a border of no
    // width), typed into.
    ASSERT_TRUE(view->addAnnotationWithType(kFreeTextAnnotation, pdf->page(6), QRectF(100, 400, 160, 60)));
    view->editActiveAnnotation(view);
    ASSERT_TRUE(view->editField());
    QTest::keyClicks(view->editField(), "typed with the tool");
    view->commitEditing();
    const QStringList before = notesNow();
    ASSERT_EQ(before.size(), 6);

    // The book's own notes, exported and imported again, add nothing, and
    // the reader hears why; there is nothing to undo.
    const QString exported = app->folder("out") + "/book-notes.fdf";
    ASSERT_TRUE(doc->writeNotesFDF(exported));
    QCoreApplication::processEvents();
    doc->undoManager()->removeAllActions();
    EXPECT_EQ(doc->importNotesFromFDFFile(exported), 0);
    EXPECT_EQ(notesNow(), before);
    ASSERT_EQ(app->alerts().size(), 1) << app->alertTexts();
    EXPECT_EQ(app->alerts().first().style, AlertRequest::Informational);
    EXPECT_TRUE(app->alerts().first().message.contains("book-notes.fdf"));
    app->alerts().clear();
    QCoreApplication::processEvents();
    EXPECT_FALSE(doc->undoManager()->canUndo());

    // Imported into a book without them, twice: they come in once.
    view->removeAllAnnotations();
    EXPECT_EQ(doc->importNotesFromFDFFile(exported), before.size());
    QCoreApplication::processEvents();
    EXPECT_EQ(doc->importNotesFromFDFFile(exported), 0);
    EXPECT_EQ(notesNow(), before);
    app->alerts().clear();
    QCoreApplication::processEvents();

    // A file partly of the book's notes: a note that differs in anything
    // comes in, one changed only in its time does not; a note the file has
    // twice comes in once more beside the book's own.
    QList<std::shared_ptr<CPDFAnnotation>> file;
    for (const QVariantMap& p :
         {with(note, {{NoteProperty::ModificationDate, QDateTime(QDate(2025, 1, 2), QTime(3, 4, 5), Qt::UTC)}}),
          with(note, {{NoteProperty::Contents, QString::fromUtf8("Заметка (2) \\")}}),
          with(note, {{NoteProperty::PageIndex, 1u}}),
          with(note, {{NoteProperty::Bounds, "{{101, 600}, {16, 16}}"}}),
          with(note, {{NoteProperty::Color, QColor(0, 0, 255)}}),
          typed, typed}) {
        file.append(CPDFAnnotation::createAnnotationWithProperties(p));
        ASSERT_TRUE(file.last());
    }
    const QString partly = app->folder("in") + "/partly.fdf";
    QFile f(partly);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(FDF::notesFDFData(file, QStringLiteral("book.pdf"), pdf->ownFileIDStrings().value_or(QStringList())));
    f.close();
    EXPECT_EQ(doc->importNotesFromFDFFile(partly), 5);
    ASSERT_EQ(app->alerts().size(), 1) << app->alertTexts();
    EXPECT_TRUE(app->alerts().first().message.startsWith("5 notes were imported")) << app->alertTexts();
    EXPECT_EQ(app->alerts().first().informativeText, "2 notes of the file are in the book already.");
    QStringList after = notesNow();
    EXPECT_EQ(after.size(), before.size() + 5);
    for (const QString& n : before)
        EXPECT_TRUE(after.removeOne(n)) << n.toStdString();
    after.sort();
    EXPECT_EQ(after, QStringList({QString::fromUtf8("FreeText p11 {{72, 72}, {200, 40}} typed"),
                                  QString::fromUtf8("Text p0 {{100, 600}, {16, 16}} Заметка (1) \\"),
                                  QString::fromUtf8("Text p0 {{100, 600}, {16, 16}} Заметка (2) \\"),
                                  QString::fromUtf8("Text p0 {{101, 600}, {16, 16}} Заметка (1) \\"),
                                  QString::fromUtf8("Text p1 {{100, 600}, {16, 16}} Заметка (1) \\")}));
    // One step takes them back, and no note of the book with them.
    QCoreApplication::processEvents();
    doc->undo();
    EXPECT_EQ(notesNow(), before);
}

TEST_F(PDFNotesOut, NotesGoOutAsRTFAndOnPaper)
{
    ASSERT_TRUE(openWithNotes(copy("book.pdf")));
    EXPECT_EQ(enabled("exportDocumentNotes"), 0);
    EXPECT_EQ(enabled("printNotes"), 0);
    add(props("Text", 1, QRectF(100, 600, 16, 16), QString::fromUtf8("первая заметка")));
    add(props("FreeText", 4, QRectF(72, 72, 200, 40), QStringLiteral("typed on page 5")));
    EXPECT_EQ(enabled("exportDocumentNotes"), 1);
    EXPECT_EQ(enabled("printNotes"), 1);

    // Export Notes (tag 200) proposes "-notes.rtf" and writes the RTF.
    const QString out = app->folder("out");
    QString proposed;
    WrenfieldDoc::setSavePanelRunner([&](const QString& p, QWidget*, WrenfieldDoc::ExportRange*) {
        proposed = p;
        return out + "/notes.rtf";
    });
    std::unique_ptr<QAction> item(ActionRouter::makeAction("Export Notes...", "exportDocumentNotes", 200, nullptr));
    doc->saveDocumentTo(item.get());
    EXPECT_TRUE(proposed.endsWith("/book-notes.rtf")) << proposed.toStdString();
    QFile f(out + "/notes.rtf");
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const auto text = RTFText::textDocumentFromRTF(f.readAll());
    ASSERT_TRUE(text);
    EXPECT_EQ(text->toPlainText(), QString::fromUtf8("Page 2\n\nпервая заметка\n\nPage 5\n\ntyped on page 5\n\n"));
    EXPECT_EQ(doc->inPrinting(), 0);

    // Print Notes, to a PDF file.
    const QString pdftotext = QStandardPaths::findExecutable("pdftotext");
    if (pdftotext.isEmpty())
        GTEST_SKIP() << "pdftotext is not installed";
    WrenfieldDoc::setPrintPanelRunner([&](QPrinter* printer, QWidget*, QWidget*) {
        EXPECT_EQ(doc->inPrinting(), WrenfieldDoc::kPrintNotes);
        // The panel proposes a file named after the document: never the book's own.
        EXPECT_TRUE(printer->docName().endsWith("-notes")) << printer->docName().toStdString();
        printer->setOutputFormat(QPrinter::PdfFormat);
        printer->setOutputFileName(out + "/notes.pdf");
        return true;
    });
    doc->printNotes(nullptr);
    EXPECT_EQ(doc->inPrinting(), 0);
    QProcess p;
    p.start(pdftotext, {"-enc", "UTF-8", out + "/notes.pdf", "-"});
    ASSERT_TRUE(p.waitForFinished(60000));
    const QString printed = QString::fromUtf8(p.readAllStandardOutput());
    EXPECT_TRUE(printed.contains(QString::fromUtf8("первая заметка"))) << printed.toStdString();
    EXPECT_TRUE(printed.contains("typed on page 5")) << printed.toStdString();
    EXPECT_TRUE(app->alerts().isEmpty()) << app->alertTexts();
}

// Exported as FDF and imported into the same book, the notes add nothing;
// into the book without them they come back as they were: free texts at
// their size (also in a font this machine lacks), links with where they
// go. The import panel opens where the FDF went, and the import says what
// it did.
TEST_F(PDFNotesOut, AnFDFRoundTripGivesBackExactlyTheNotesItTook)
{
    ASSERT_TRUE(openWithNotes(copy("book.pdf")));
    QFont installed(QStringLiteral("DejaVu Sans"));
    installed.setPointSizeF(18);
    QFont missing(QStringLiteral("No Such Family Here"));
    missing.setPointSizeF(18);
    add(with(props("FreeText", 0, QRectF(72, 600, 200, 40), QStringLiteral("big")), {{NoteProperty::Font, installed}}));
    add(with(props("FreeText", 1, QRectF(72, 500, 200, 40), QStringLiteral("elsewhere")), {{NoteProperty::Font, missing}}));
    add(with(props("Link", 2, QRectF(100, 100, 80, 20), QString()),
             {{NoteProperty::ActionURL, QStringLiteral("wfbook://localhost/0?page=5")}}));
    add(with(props("Link", 2, QRectF(100, 200, 80, 20), QString()),
             {{NoteProperty::ActionURL, QStringLiteral("https://example.org/a b")}}));
    const auto described = [&] {
        QStringList out;
        for (const auto& a : pdf->notes()) {
            const QVariantMap p = a->noteProperties();
            const QFont font = p.value(NoteProperty::Font).value<QFont>();
            out.append(QStringLiteral("%1 p%2 %3 %4 %5")
                           .arg(a->type())
                           .arg(a->pageIndex())
                           .arg(NSStringFromRect(a->bounds()))
                           .arg(a->type() == "FreeText" ? QString::number(font.pointSizeF()) : QString())
                           .arg(p.value(NoteProperty::ActionURL).toString()));
        }
        return out;
    };
    const QStringList before = described();
    ASSERT_EQ(before.size(), 4);
    ASSERT_TRUE(before.filter("wfbook://localhost/0?page=5").size() == 1) << before.join('\n').toStdString();

    const QString folder = app->folder("fdf out");
    const QString exported = folder + "/book-notes.fdf";
    WrenfieldDoc::setSavePanelRunner([&](const QString&, QWidget*, WrenfieldDoc::ExportRange*) { return exported; });
    doc->exportNotesToFDF(nullptr);
    ASSERT_TRUE(QFile::exists(exported));
    // A page of this PDF is a GoTo to it (page labelled 5 is the eighth),
    // which other PDF programs follow; an address stays an address.
    const QByteArray written = wftest::readFile(exported);
    EXPECT_TRUE(written.contains("/A<</S/GoTo/D[7/XYZ ")) << written.toStdString();
    EXPECT_FALSE(written.contains("wfbook")) << written.toStdString();
    EXPECT_TRUE(written.contains("/A<</S/URI/URI(https://example.org/a%20b)>>")) << written.toStdString();

    QString panelFolder;
    WrenfieldDoc::setOpenPanelRunner([&](const QString&, const QString&, const QString& in, QWidget*) {
        panelFolder = in;
        return exported;
    });
    doc->importNotesFromFDF(nullptr);
    ASSERT_TRUE(wftest::waitUntil([&] { return !app->alerts().isEmpty(); }));
    EXPECT_EQ(QFileInfo(panelFolder).canonicalFilePath(), QFileInfo(folder).canonicalFilePath());
    EXPECT_TRUE(app->alerts().first().message.startsWith("No notes were imported")) << app->alertTexts();
    EXPECT_EQ(described(), before);
    app->alerts().clear();

    view->removeAllAnnotations();
    EXPECT_EQ(doc->importNotesFromFDFFile(exported), 4);
    ASSERT_EQ(app->alerts().size(), 1) << app->alertTexts();
    EXPECT_EQ(app->alerts().first().style, AlertRequest::Informational);
    EXPECT_TRUE(app->alerts().first().message.contains("4 notes were imported")) << app->alertTexts();
    QStringList after = described();
    QStringList expected = before;
    after.sort();
    expected.sort();
    EXPECT_EQ(after, expected);
}
