/*
 * Fills an outline with two levels of rows, page groups and the annotations under them, and skips
 * pages with nothing to show.
 */
#include "pdf/CPDFAnnotationsGenerator.h"

#include "annotations/AnnotationOutline.h"
#include "annotations/CPDFAnnotationLink.h"
#include "pdf/CPDFDocument.h"
#include "pdf/CPDFPage.h"

namespace wf {

void CPDFAnnotationsGenerator::doParsingForOutline(COutline& outline, qint64 filters)
{
    // The document is held weakly; once it is gone the outline is left untouched.
    if (!_doc)
        return;
    DocOutline* contents = _doc->outlineRoot().get();
    const qint64 count = qint64(_doc->pageCount());
    // Each shiftIn here is paired with a shiftOut, so the outline leaves at the level it came in.
    outline.shiftIn();
    for (qint64 i = 0; i < count; ++i) {
        CPDFPage* page = _doc->page(i);
        if (!page)
            continue;
        QList<std::shared_ptr<CPDFAnnotation>> kept;
        for (const std::shared_ptr<CPDFAnnotation>& a : page->myAnnotations())
            if (a && isListedByFilters(*a, filters, true))
                kept.append(a);
        // Checked before the group is inserted, so no empty page heading appears.
        if (kept.isEmpty())
            continue;
        DocOutline* group = outline.insertNewItem();
        group->setLabel(QStringLiteral("%1 %2").arg(annotationPageWord(), page->label()));
        group->setPageIndex(i);
        outline.shiftIn();
        for (const std::shared_ptr<CPDFAnnotation>& a : kept) {
            DocOutline* item = outline.insertNewItem();
            const auto* link = a->isLink() ? dynamic_cast<const CPDFAnnotationLink*>(a.get()) : nullptr;
            // Only links supply a title of their own; for other kinds the function answers an
            // empty string.
            item->setLabel(rowLabel(*a, true, [link, contents] { return link ? pdfLinkTitle(*link, contents) : QString(); }));
            item->setPageIndex(i);
            item->setAnnotation(a);
        }
        outline.shiftOut();
    }
    outline.shiftOut();
}

} // namespace wf
