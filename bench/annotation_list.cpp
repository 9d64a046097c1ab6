// The sidebar's annotation list of a 500-page PDF with 10,000 annotations of
// every kind, like with like against its reference: both start from the
// notes file on disk. Ours reads the notes file as the book document does,
// puts each annotation on its page and shows the list until its first
// screen of rows is painted (the generator walking the pages, the label of
// every row with the text under the shapes and markups, the rows made and
// opened); the reference reads the same notes file alone (the archive, the
// migration, an annotation made of each dictionary), in the same run. The
// list alone, from notes already in memory, is printed beside it. Then
// the list is scrolled to its end a screen at a time: each note row is
// measured once at most.
//
//   annotation_list: ratio R (notes read and list shown / notes read)   aim below 2
#include <QApplication>
#include <QElapsedTimer>
#include <QScrollBar>
#include <QTemporaryDir>

#include <cstdio>
#include <vector>

#include "annotations/CAnnotationAttributes.h"
#include "annotations/CPDFAnnotation.h"
#include "annotations/NotesStore.h"
#include "app/IRealView.h"
#include "pdf/CPDFDocument.h"
#include "pdf/CPDFPage.h"
#include "reader/AnnotationListController.h"
#include "reader/CAnnotationOutlineView.h"

using namespace wf;

#include "BenchSupport.h"
#include "PDFAnnotationsBench.h"

namespace {

using wfbench::median;

constexpr int kAnnotations = 10000;
constexpr int kPages = 500;
constexpr int kRuns = 5;

// Annotations of every kind over the pages, a tenth of them with a note to show.
std::vector<std::shared_ptr<CPDFAnnotation>> makeAnnotations()
{
    return wfbench::makePDFAnnotations(kAnnotations, kPages,
                                       QStringLiteral("Note %1: remember to look this up again, and compare it "
                                                      "with what the next chapter says about the same thing"));
}

// The list's questions about a reader without a view: what the book
// document answers for a PDF book.
class BenchHost : public IAnnotationListHost {
public:
    explicit BenchHost(CPDFDocument* doc) : m_doc(doc) {}
    IOutlineDocument* annotationOutlineDocument() override { return m_doc; }
    QObject* annotationDocView() override { return nullptr; }
    IRealView* annotationRealView() override { return nullptr; }
    bool isPDFAnnotationList() const override { return true; }
    QString annotationPageLabel(qint64 page) const override
    {
        CPDFPage* p = m_doc->page(page);
        return p ? p->label() : QString::number(page + 1);
    }
    QString annotationLinkTitle(const ZOduAnnotation&) override { return {}; }
    std::shared_ptr<ZOduAnnotation> activeListAnnotation() override { return nullptr; }
    void deleteListAnnotations(const QList<std::shared_ptr<ZOduAnnotation>>&) override {}
    void showListAnnotation(const std::shared_ptr<ZOduAnnotation>&) override {}
    void editListAnnotation(const std::shared_ptr<ZOduAnnotation>&) override {}
    void removeListAnnotationNote(const std::shared_ptr<ZOduAnnotation>&) override {}

private:
    CPDFDocument* m_doc;
};

// Reading the notes file as the book document does, without the pages.
double readNotes(const QString& notes)
{
    QElapsedTimer t;
    t.start();
    const NotesFileContents read = readNotesFile(notes);
    int made = 0;
    for (const QVariant& note : migratePdfNotes(read.root))
        made += CPDFAnnotation::createAnnotationWithProperties(note.toMap()) ? 1 : 0;
    const double ms = t.nsecsElapsed() / 1e6;
    if (made != kAnnotations)
        std::fprintf(stderr, "only %d notes were read\n", made);
    return ms;
}

struct ListRun {
    double readMs = 0;   // the notes file read, the annotations on their pages
    double shownMs = 0;  // from then to the list's first screen painted
    double scrolledMs = 0;  // from the first screen to the last
    qint64 rows = 0;
    qint64 noteRows = 0;
    qint64 measured = 0;  // note rows measured after scrolling to the end
};

// The list of a freshly opened book (no page text read yet), its notes read
// from the file, until its first screen of rows is painted.
ListRun showList(const QString& book, const QString& notes)
{
    ListRun run;
    std::shared_ptr<CPDFDocument> doc = CPDFDocument::openFile(book);
    if (!doc)
        return run;
    CAnnotationOutlineView view;
    view.resize(260, 900);
    view.show();
    BenchHost host(doc.get());
    AnnotationListController list(&host);
    QCoreApplication::processEvents();

    QElapsedTimer t;
    t.start();
    std::vector<std::shared_ptr<CPDFAnnotation>> annotations;
    for (const QVariant& note : migratePdfNotes(readNotesFile(notes).root))
        if (auto a = CPDFAnnotation::createAnnotationWithProperties(note.toMap()))
            annotations.push_back(std::move(a));
    for (const auto& a : annotations)
        if (CPDFPage* page = doc->page(a->privatePageIdx()))
            page->addAnnotation(a);
    run.readMs = t.nsecsElapsed() / 1e6;
    t.restart();
    list.setupAnnotationSource(&view);
    QCoreApplication::processEvents();  // the rows laid out
    view.repaint();
    run.shownMs = t.nsecsElapsed() / 1e6;

    // To the end, a screen at a time: every row's text under its
    // annotation is read on the way.
    t.restart();
    QScrollBar* bar = view.verticalScrollBar();
    while (bar->value() < bar->maximum()) {
        bar->setValue(bar->value() + bar->pageStep());
        QCoreApplication::processEvents();
        view.repaint();
    }
    run.scrolledMs = t.nsecsElapsed() / 1e6;
    run.measured = view.measuredRows();
    for (const auto& group : list.annotationSource()->getRootOutline()->children())
        for (const auto& item : group->children()) {
            ++run.rows;
            run.noteRows += item->annotation() && item->annotation()->hasNoteText() ? 1 : 0;
        }
    list.releaseSource();
    for (const auto& a : annotations)
        if (CPDFPage* page = dynamic_cast<CPDFPage*>(a->page()))
            page->removeAnnotation(a.get());
    return run;
}

} // namespace

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    QTemporaryDir dir;
    const QString book = dir.filePath(QStringLiteral("long.pdf"));
    if (!wfbench::runFixtureScript(QStringLiteral("make_pdfs.py"), {QStringLiteral("--long"), QString::number(kPages), book},
                                   120000)) {
        std::fprintf(stderr, "make_pdfs.py failed\n");
        return 1;
    }
    const std::vector<std::shared_ptr<CPDFAnnotation>> annotations = makeAnnotations();
    const QString notes = dir.filePath(QStringLiteral("0123456789abcdef0123456789abcdef.pnote"));
    QVariantList list;
    for (const auto& a : annotations)
        list.append(a->noteProperties());
    if (!saveNoteData(notes, archivedNotesData(list))) {
        std::fprintf(stderr, "the notes file could not be written\n");
        return 1;
    }

    readNotes(notes);  // warm the caches and the fonts
    showList(book, notes);
    std::vector<double> whole, shown, read, scrolled;
    ListRun last;
    for (int run = 0; run < kRuns; ++run) {
        read.push_back(readNotes(notes));
        last = showList(book, notes);
        whole.push_back(last.readMs + last.shownMs);
        shown.push_back(last.shownMs);
        scrolled.push_back(last.scrolledMs);
    }
    std::printf("annotation_list: ratio %.2f (notes read and list shown / notes read)  aim below 2; notes read and "
                "list shown %.1f ms, notes read alone %.1f ms; the list alone from notes in memory %.1f ms (%.2f of "
                "the reading); %lld rows, %lld note rows measured %lld times after scrolling to the end (%.1f ms, %d "
                "pages)\n",
                median(whole) / median(read), median(whole), median(read), median(shown), median(shown) / median(read),
                (long long)last.rows, (long long)last.noteRows, (long long)last.measured, median(scrolled), kPages);
    return last.measured <= last.noteRows ? 0 : 1;
}
