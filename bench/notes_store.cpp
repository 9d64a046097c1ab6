// The notes store with a book of 10,000 annotations of every kind: saving
// (each annotation's dictionary, the keyed archive, the atomic write) and
// reading back (the archive, the migration, an annotation made of each
// dictionary), against a plain binary property list of the same
// dictionaries written and read back through libplist, in the same run.
// Then a generated 500-page PDF opened in the PDF view with those
// annotations: the time until they are drawn on the pages of the first
// screen, against the same book without notes until its first screen is
// drawn. (The first screen itself does not wait for the notes, so timing it
// alone would say nothing of what they cost; and the notes of the pages on
// screen come before the rest, so the time until the last page has its
// notes is printed beside, not measured against.)
//
//   notes_store: ratio R (ours / plain plist)   aim below 3
//   pdf_open_notes: ratio R (notes drawn on the first screen / first screen without notes)   aim below 1.5
#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QFont>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <vector>

#include "annotations/CAnnotationAttributes.h"
#include "annotations/CPDFAnnotation.h"
#include "annotations/NotesStore.h"
#include "pdf/CPDFDocument.h"
#include "pdf/CPDFView.h"
#include "platform/AtomicFile.h"
#include "platform/Plist.h"

using namespace wf;

#include "BenchSupport.h"
#include "PDFAnnotationsBench.h"

namespace {

using wfbench::median;
using wfbench::waitFor;

constexpr int kAnnotations = 10000;
constexpr int kPages = 500;
constexpr int kRuns = 5;
// The openings take some tens of milliseconds each, where a single stall of
// the machine moves a median of five by a third: more of them, so that the
// figure is the book's and not the moment's.
constexpr int kOpenRuns = 11;

std::vector<std::shared_ptr<CPDFAnnotation>> makeAnnotations()
{
    return wfbench::makePDFAnnotations(kAnnotations, kPages, QStringLiteral("Note %1: remember to look this up again"));
}

// The same dictionaries in a form a plain property list holds: colours and
// fonts as text (a plain list has no types of its own for them).
QVariant plainForm(const QVariant& v)
{
    switch (v.metaType().id()) {
    case QMetaType::QVariantMap: {
        QVariantMap out;
        const QVariantMap m = v.toMap();
        for (auto it = m.cbegin(); it != m.cend(); ++it)
            out.insert(it.key(), plainForm(it.value()));
        return out;
    }
    case QMetaType::QVariantList: {
        QVariantList out;
        for (const QVariant& item : v.toList())
            out.append(plainForm(item));
        return out;
    }
    case QMetaType::QColor:
        return v.value<QColor>().name(QColor::HexArgb);
    case QMetaType::QFont:
        return v.value<QFont>().toString();
    default:
        return v;
    }
}

struct OpenTimes {
    double firstScreen = -1;  // ms to the first screen rendered
    double notesOnPages = -1;  // ms until the notes are on the pages on screen too
    double allNotesRead = -1;  // ms until every note of the book is on its page
};

// Opening the book as the book document does: the view shows it while the
// notes file (when one is given) is read on a worker and put on its pages.
OpenTimes openBook(const QString& book, const QString& notes)
{
    OpenTimes times;
    QElapsedTimer t;
    t.start();
    std::shared_ptr<CPDFDocument> doc = CPDFDocument::openFile(book);
    if (!doc)
        return times;
    CPDFView view;
    view.resize(900, 1100);
    view.show();
    view.showDocument(doc, nullptr, nullptr);
    if (!notes.isEmpty())
        doc->readNotesFromFileLater(notes, &view, {});
    view.repaint();
    if (!waitFor([&] { return view.isFullyRendered(); }))
        return times;
    // The notes of the pages on screen are drawn before the rest are read:
    // the reader waits for those, not for the last page's.
    const auto notesOnScreen = [&] {
        const auto [first, count] = view.visiblePageIndexRange();
        for (qint64 p = first; p < first + count; ++p)
            if (!doc->areNotesReadOnPage(p))
                return false;
        return true;
    };
    // Notes already on those pages are drawn by the paint of the first
    // screen itself: the reader waits no longer for them than for it.
    const bool notesCameFirst = notesOnScreen();
    view.repaint();
    times.firstScreen = t.nsecsElapsed() / 1e6;
    if (notesCameFirst) {
        times.notesOnPages = times.firstScreen;
    } else {
        if (!waitFor(notesOnScreen))
            return times;
        QCoreApplication::processEvents();  // what the notes' arrival queued for the view
        view.repaint();
        times.notesOnPages = t.nsecsElapsed() / 1e6;
    }
    if (!waitFor([&] { return !doc->isReadingNotes(); }))
        return times;
    times.allNotesRead = t.nsecsElapsed() / 1e6;
    if (!notes.isEmpty() && doc->notes().size() != kAnnotations)
        std::fprintf(stderr, "only %lld annotations were read\n", (long long)doc->notes().size());
    return times;
}

} // namespace

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    QTemporaryDir dir;
    const QString ours = dir.filePath(QStringLiteral("0123456789abcdef0123456789abcdef.pnote"));
    const QString plain = dir.filePath(QStringLiteral("plain.plist"));

    const std::vector<std::shared_ptr<CPDFAnnotation>> annotations = makeAnnotations();
    QVariantList dictionaries;
    for (const auto& a : annotations)
        dictionaries.append(plainForm(a->noteProperties()));

    std::vector<double> oursSave, oursRead, oursTotal, plainTotal;
    for (int run = 0; run < kRuns; ++run) {
        QElapsedTimer t;
        t.start();
        QVariantList list;
        list.reserve(qsizetype(annotations.size()));
        for (const auto& a : annotations)
            list.append(a->noteProperties());
        if (!saveNoteData(ours, archivedNotesData(list))) {
            std::fprintf(stderr, "the notes file could not be written\n");
            return 1;
        }
        const double saved = t.nsecsElapsed() / 1e6;
        const NotesFileContents read = readNotesFile(ours);
        int made = 0;
        for (const QVariant& note : migratePdfNotes(read.root))
            made += CPDFAnnotation::createAnnotationWithProperties(note.toMap()) ? 1 : 0;
        const double total = t.nsecsElapsed() / 1e6;
        if (made != kAnnotations) {
            std::fprintf(stderr, "only %d annotations were read back\n", made);
            return 1;
        }
        oursSave.push_back(saved);
        oursRead.push_back(total - saved);
        oursTotal.push_back(total);

        t.restart();
        if (!writeFileAtomically(plain, Plist::toData(dictionaries, Plist::Format::Binary))) {
            std::fprintf(stderr, "the plain property list could not be written\n");
            return 1;
        }
        const QVariant back = Plist::readFile(plain);
        plainTotal.push_back(t.nsecsElapsed() / 1e6);
        if (back.toList().size() != kAnnotations) {
            std::fprintf(stderr, "the plain property list read back %lld entries\n", (long long)back.toList().size());
            return 1;
        }
    }
    const double ratio = median(oursTotal) / median(plainTotal);
    std::printf("notes_store: ratio %.2f (ours / plain plist)  aim below 3; ours %.1f ms (save %.1f, read %.1f), "
                "plain plist %.1f ms, %d annotations, file %lld KB\n",
                ratio, median(oursTotal), median(oursSave), median(oursRead), median(plainTotal), kAnnotations,
                (long long)(QFile(ours).size() / 1024));

    // The same notes over a 500-page book.
    const QString book = dir.filePath(QStringLiteral("long.pdf"));
    if (!wfbench::runFixtureScript(QStringLiteral("make_pdfs.py"), {QStringLiteral("--long"), QString::number(kPages), book},
                                   120000)) {
        std::fprintf(stderr, "make_pdfs.py failed\n");
        return 1;
    }
    openBook(book, QString());  // warm the file cache and the fonts
    std::vector<double> without, with, notesIn, allIn;
    for (int run = 0; run < kOpenRuns; ++run) {
        without.push_back(openBook(book, QString()).firstScreen);
        const OpenTimes t = openBook(book, ours);
        with.push_back(t.firstScreen);
        notesIn.push_back(t.notesOnPages);
        allIn.push_back(t.allNotesRead);
    }
    std::printf("pdf_open_notes: ratio %.2f (notes drawn on the first screen / first screen without notes)  aim below "
                "1.5; notes drawn after %.1f ms, first screen without notes %.1f ms, with notes %.1f ms, all notes "
                "on their pages after %.1f ms (%d pages, %d notes, median of %d openings each)\n",
                median(notesIn) / median(without), median(notesIn), median(without), median(with), median(allIn),
                kPages, kAnnotations, kOpenRuns);
    return 0;
}
