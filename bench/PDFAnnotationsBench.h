/*
 * Builds a repeatable mix of PDF annotations in memory. One loop index drives kind, position,
 * size, text and page, with no random numbers, so equal arguments give the same set on each run.
 * The caller gets shared pointers in index order, and pages must not be 0 once count is above 0.
 */
#pragma once
// The PDF annotations the notes benches share: every kind, as a reader makes them.
#include <QPainterPath>
#include <QString>
#include <QStringList>

#include <memory>
#include <vector>

#include "annotations/CAnnotationAttributes.h"
#include "annotations/CPDFAnnotation.h"
#include "annotations/CPDFAnnotationFreeText.h"
#include "annotations/CPDFAnnotationInk.h"
#include "annotations/CPDFAnnotationLine.h"
#include "annotations/CPDFAnnotationLink.h"
#include "annotations/CPDFAnnotationMarkup.h"
#include "annotations/CPDFAnnotationNote.h"
#include "annotations/CPDFAnnotationShapes.h"

namespace wfbench {

// count annotations of every kind, spread over the pages as a reader's are;
// the notes (a tenth of them) say noteText, whose %1 is the note's number.
inline std::vector<std::shared_ptr<wf::CPDFAnnotation>> makePDFAnnotations(int count, int pages, const QString& noteText)
{
    CAnnotationAttributes attrs;
    std::vector<std::shared_ptr<wf::CPDFAnnotation>> out;
    out.reserve(count);
    for (int i = 0; i < count; ++i) {
        // The strides 37 and 53 scatter the corners while the remainders keep x in 50 to 449 and y
        // in 60 to 659: i = 11 gives x = 57 and y = 643.
        const double x = 50 + (i * 37) % 400, y = 60 + (i * 53) % 600;
        const QRectF box(x, y, 60 + i % 50, 20 + i % 30);
        std::shared_ptr<wf::CPDFAnnotation> a;
        switch (i % 10) {
        case 0:
            a = std::make_shared<wf::CPDFAnnotationLine>(box, &attrs);
            break;
        case 1:
            a = std::make_shared<wf::CPDFAnnotationSquare>(box, &attrs);
            break;
        case 2:
            a = std::make_shared<wf::CPDFAnnotationCircle>(box, &attrs);
            break;
        case 3: {
            auto t = std::make_shared<wf::CPDFAnnotationFreeText>(box, &attrs);
            t->setContents(QStringLiteral("A remark written on page %1").arg(i % pages));
            a = t;
            break;
        }
        case 4:
            a = std::make_shared<wf::CPDFAnnotationNote>(QRectF(box.topLeft(), QSizeF(16, 16)), &attrs);
            // The number put in is the index among all the annotations, so the notes say 4, 14, 24
            // and so on.
            a->setContents(noteText.arg(i));
            break;
        case 5: {
            auto l = std::make_shared<wf::CPDFAnnotationLink>(box);
            l->setLinkURL(QStringLiteral("https://example.org/%1").arg(i));
            a = l;
            break;
        }
        case 6:
        case 7:
        case 8: {
            // Four corners for each of two marked strips, 12 high: one 180 wide, one 120 wide.
            // They stay within 0 to 180 and 0 to 24, without x and y added.
            const QStringList quads{"{0, 24}", "{180, 24}", "{0, 12}", "{180, 12}",
                                    "{0, 12}", "{120, 12}", "{0, 0}", "{120, 0}"};
            // Cases 6, 7 and 8 become markup types 0, 1 and 2.
            auto m = std::make_shared<wf::CPDFAnnotationMarkup>(QRectF(x, y, 180, 24), i % 10 - 6, &quads);
            m->setColor(attrs.highlightColor());
            // Every second markup of type 0 (i = 6, 26, 46) carries text, one annotation in
            // twenty.
            if (i % 20 == 6)
                m->setText(QStringLiteral("A note on the marked words"));
            a = m;
            break;
        }
        default: {
            // A zigzag of 20 points, 57 wide.
            QPainterPath stroke(QPointF(x, y));
            for (int k = 1; k < 20; ++k)
                stroke.lineTo(x + 3 * k, y + (k % 2 ? 4 : -4));
            auto ink = wf::CPDFAnnotationInk::initNoteWithPaths({stroke});
            ink->initWithAttributes(&attrs);
            a = ink;
            break;
        }
        }
        a->registerUserName();
        a->setPrivatePageIdx(i % pages);
        out.push_back(a);
    }
    return out;
}

} // namespace wfbench
