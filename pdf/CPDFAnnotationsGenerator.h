#pragma once
// The generators of the sidebar's annotation list: one group row per page
// ("Page <label>"), under it one row per annotation of that page that the
// kind filters let through (annotations/AnnotationOutline.h). The PDF
// reader's generator reads the annotations of its pages in page order.
//
// The reader outlives the generator (the source runs it at once and lets
// it go). Interface thread only.
#include <QPointer>

#include "annotations/AnnotationOutline.h"

namespace wf {

class CPDFDocument;

class CPDFAnnotationsGenerator : public AnnotationListGenerator {
public:
    explicit CPDFAnnotationsGenerator(CPDFDocument* doc) : _doc(doc) {}

    void doParsingForOutline(COutline& outline) override { doParsingForOutline(outline, 0x11111); }
    void doParsingForOutline(COutline& outline, qint64 filters) override;

private:
    QPointer<CPDFDocument> _doc;
};

} // namespace wf
