#pragma once
// The generator of the sidebar's annotation list of a book shown in the web
// view: it walks the view's annotations in their order and opens a group
// row ("Page <n>") whenever the page changes, so a list that is out of page
// order gives one page several groups. Only the markup and link filters
// apply to web books (annotations/AnnotationOutline.h).
//
// The reader and the view outlive the generator. Interface thread only.
#include <QList>
#include <QPointer>
#include <functional>
#include <memory>

#include "annotations/AnnotationOutline.h"

class CWebView;

namespace wf {

class CXMLAnnotation;
class XMLBook;

class CXMLAnnotationsGenerator : public AnnotationListGenerator {
public:
    using AnnotationList = std::function<QList<std::shared_ptr<CXMLAnnotation>>()>;

    explicit CXMLAnnotationsGenerator(XMLBook* doc) : _doc(doc) {}

    // The web view whose annotations are listed.
    void setDocView(QObject* view) override;
    // Where the annotations come from in place of a view.
    void setAnnotationList(AnnotationList list) { m_annotations = std::move(list); }
    void doParsingForOutline(COutline& outline) override { doParsingForOutline(outline, 0x11111); }
    void doParsingForOutline(COutline& outline, qint64 filters) override;

    // Lets every book shown in the web view list its annotations (start-up).
    static void registerGenerator();

private:
    XMLBook* _doc;
    AnnotationList m_annotations;
};

} // namespace wf
