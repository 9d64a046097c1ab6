// A book's 10,000 annotations of every kind exported as an FDF file and as
// RTF (the notes text, styled like the marks), each into memory, against
// the same note texts (page headings, marked texts, notes) written as plain
// UTF-8 text into memory, in the same run: what a reader waits for when
// the notes go out, against the least any export of the same words costs.
// Like with like: all three end as bytes in memory and none is written to a
// file; each runs 7 times in a row, so each reuses the memory the allocator
// kept from its own previous run.
//
//   notes_export: ratio R (FDF and RTF / plain text)   aim below 4
//
// R is the mean of the two exports' times over the plain text's; each
// export's own ratio follows on the line.
#include <QApplication>
#include <QElapsedTimer>
#include <QTextDocument>

#include <cstdio>
#include <vector>

#include "annotations/CFDFParser.h"
#include "annotations/CPDFAnnotation.h"
#include "annotations/FDFWriting.h"
#include "annotations/NotesText.h"
#include "foundation/GeometryStrings.h"
#include "foundation/RTFText.h"
#include "platform/StoredNames.h"

using namespace wf;

#include "BenchSupport.h"

namespace {

constexpr int kAnnotations = 10000;
constexpr int kPages = 500;
constexpr int kRuns = 7;

QList<std::shared_ptr<CPDFAnnotation>> makeAnnotations()
{
    static const char* const types[] = {"Line", "Square", "Circle", "FreeText", "Text",
                                        "Highlight", "StrikeOut", "Underline", "Ink", "Highlight"};
    QList<std::shared_ptr<CPDFAnnotation>> out;
    out.reserve(kAnnotations);
    for (int i = 0; i < kAnnotations; ++i) {
        const char* type = types[i % 10];
        const double x = 50 + (i * 37) % 400, y = 60 + (i * 53) % 600;
        QVariantMap p{{NoteProperty::Type, QString::fromLatin1(type)},
                      {NoteProperty::Bounds, NSStringFromRect(QRectF(x, y, 180, 24))},
                      {NoteProperty::PageIndex, quint32(i * kPages / kAnnotations)},
                      {NoteProperty::Color, QColor(250, 200, 10 + i % 200)},
                      {NoteProperty::ModificationDate, QDateTime::fromSecsSinceEpoch(1700000000 + i, Qt::UTC)},
                      {NoteProperty::UserName, QStringLiteral("A. Reader")},
                      {NoteProperty::LineWidth, 1.5}};
        const QString t = QLatin1String(type);
        if (t == "Highlight" || t == "StrikeOut" || t == "Underline") {
            p.insert(NoteProperty::Tip, QStringLiteral("the words marked on the page, number %1 of them").arg(i));
            p.insert(NoteProperty::QuadrilateralPoints, QVariantList{"{0, 24}", "{180, 24}", "{0, 12}", "{180, 12}",
                                                                      "{0, 12}", "{120, 12}", "{0, 0}", "{120, 0}"});
            if (i % 3 == 0)
                p.insert(NoteProperty::Contents, QString::fromUtf8("Ещё раз прочитать (see %1)").arg(i));
        } else if (t == "Text" || t == "FreeText") {
            p.insert(NoteProperty::Contents, QStringLiteral("Note %1: remember to look this up again").arg(i));
        } else if (t == "Ink") {
            QVariantList stroke;
            for (int k = 0; k < 20; ++k)
                stroke.append(NSStringFromPoint(QPointF(3 * k, k % 2 ? 4 : 0)));
            p.insert(NoteProperty::PointLists, QVariantList{QVariant(stroke)});
        } else if (t == "Line") {
            p.insert(NoteProperty::StartPoint, "{0, 0}");
            p.insert(NoteProperty::EndPoint, "{180, 24}");
        }
        out.append(CPDFAnnotation::createAnnotationWithProperties(p));
    }
    return out;
}

// The reference: the same texts, in the same order and with the same page
// headings, as plain UTF-8.
QByteArray plainText(const QList<std::shared_ptr<CPDFAnnotation>>& notes)
{
    QString text;
    qint64 lastPage = -1;
    for (const auto& a : notes) {
        const qint64 kind = a->annoteMode();
        if (kind != kFreeTextAnnotation && kind != kNoteAnnotation && kind != kHighlightAnnotation &&
            kind != kStrikeOutAnnotation && kind != kUnderlineAnnotation)
            continue;
        const QString tip = a->getTipText(), contents = a->contents();
        if (tip.isEmpty() && contents.isEmpty())
            continue;
        if (a->pageIndex() != lastPage) {
            text += NotesText::notesPageHeading(a->pageIndex());
            lastPage = a->pageIndex();
        }
        const bool freeText = kind == kFreeTextAnnotation;
        const QString main = freeText ? contents : tip;
        if (!main.isEmpty())
            text += main + QStringLiteral("\n\n");
        if (!freeText && a->hasNoteText() && !contents.isEmpty())
            text += contents + QStringLiteral("\n\n");
    }
    return text.toUtf8();
}

template <typename F>
double medianSeconds(F&& work, qint64* bytes)
{
    std::vector<double> times;
    for (int r = 0; r < kRuns; ++r) {
        QElapsedTimer t;
        t.start();
        *bytes = work().size();
        times.push_back(double(t.nsecsElapsed()) / 1e9);
    }
    return wfbench::median(times);
}

} // namespace

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const QList<std::shared_ptr<CPDFAnnotation>> notes = makeAnnotations();
    qint64 plainBytes = 0, fdfBytes = 0, rtfBytes = 0;
    const double plain = medianSeconds([&] { return plainText(notes); }, &plainBytes);
    const double fdf = medianSeconds(
        [&] { return FDF::notesFDFData(notes, QStringLiteral("book.pdf"), {"0123abcd", "4567ef01"}); }, &fdfBytes);
    const double rtf = medianSeconds(
        [&] { return NotesText::rtfForNotes(QList<std::shared_ptr<ZOduAnnotation>>(notes.cbegin(), notes.cend())); },
        &rtfBytes);
    // Not part of the ratio: reading that FDF file back, as an import does.
    const QByteArray file = FDF::notesFDFData(notes, QStringLiteral("book.pdf"), {"0123abcd", "4567ef01"});
    qint64 imported = 0;
    const double import = medianSeconds(
        [&] {
            const CFDFParser::FDFNotes read = CFDFParser::readFDFNotes(file);
            return QByteArray(int(read.notes.size()), 'x');
        },
        &imported);
    const double ratio = plain > 0 ? (fdf + rtf) / (2 * plain) : 0;
    std::printf("notes_export: ratio %.2f (FDF and RTF / plain text)   aim below 4\n", ratio);
    std::printf("  %d annotations: plain %.1f ms (%lld bytes), FDF %.1f ms (%lld bytes, ratio %.2f), "
                "RTF %.1f ms (%lld bytes, ratio %.2f)\n",
                kAnnotations, plain * 1e3, (long long)plainBytes, fdf * 1e3, (long long)fdfBytes,
                plain > 0 ? fdf / plain : 0, rtf * 1e3, (long long)rtfBytes, plain > 0 ? rtf / plain : 0);
    std::printf("  reading the FDF file back: %.1f ms for %lld notes\n", import * 1e3, (long long)imported);
    return 0;
}
