// The web book's side of the sidebar's annotation list: what the list asks
// of the web view.
#include "reader/BookContentSession.h"

#include "annotations/AnnotationOutline.h"
#include "annotations/CXMLAnnotation.h"
#include "app/WrenfieldDoc.h"
#include "formats/XMLBook.h"
#include "platform/UndoManager.h"

#include "reader/CWebView.h"

using namespace wf;

namespace {

// The list hands over ZOduAnnotation while the web view's calls take CXMLAnnotation. An annotation
// of another kind, or a null one, comes back as null, so callers test the result before using it.
std::shared_ptr<CXMLAnnotation> xmlAnnotation(const std::shared_ptr<ZOduAnnotation>& annotation)
{
    return std::dynamic_pointer_cast<CXMLAnnotation>(annotation);
}

} // namespace

// Without a host or a book the answer is true: only a book that is there can refuse annotations.
// annotationOutlineDocument() gives null in that same case, so a true here does not promise an
// outline document.
bool BookContentSession::takesAnnotations() const
{
    auto book = m_host ? m_host->xmlBook() : nullptr;
    return !book || book->supportAnnotations();
}

IOutlineDocument* BookContentSession::annotationOutlineDocument()
{
    auto book = m_host ? m_host->xmlBook() : nullptr;
    // The caller gets a plain pointer with no share in the book, usable only while something else
    // keeps the book alive.
    return book && book->supportAnnotations() ? book.get() : nullptr;
}

QObject* BookContentSession::annotationDocView()
{
    return dynamic_cast<CWebView*>(realView());
}

// Gives -1 when the real view is no CWebView or the annotation is not a CXMLAnnotation.
qint64 BookContentSession::annotationPlaceOnPage(const ZOduAnnotation& annotation) const
{
    const auto* view = dynamic_cast<const CWebView*>(realView());
    const auto* a = dynamic_cast<const CXMLAnnotation*>(&annotation);
    return view && a ? view->annotationPlaceOnPage(a) : -1;
}

QString BookContentSession::annotationLinkTitle(const ZOduAnnotation& annotation)
{
    auto book = m_host ? m_host->xmlBook() : nullptr;
    return xmlLinkTitle(annotation, book ? book->outlineRoot().get() : nullptr);
}

std::shared_ptr<ZOduAnnotation> BookContentSession::activeListAnnotation()
{
    auto* view = dynamic_cast<CWebView*>(realView());
    return view ? view->activeXMLAnnotation() : nullptr;
}

void BookContentSession::deleteListAnnotations(const QList<std::shared_ptr<ZOduAnnotation>>& annotations)
{
    auto* view = dynamic_cast<CWebView*>(realView());
    // Leaving before the undo group is opened keeps its begin and end paired.
    if (!view)
        return;
    // One step of the book's Undo, whatever the number: as on the page.
    UndoManager* undo = m_host ? m_host->undoManager() : nullptr;
    if (undo)
        undo->beginUndoGrouping();
    // Annotations of another kind are passed over, and the rest of the list is still deleted.
    for (const auto& a : annotations)
        if (auto xml = xmlAnnotation(a))
            view->deleteAnnotation(xml);
    if (undo)
        undo->endUndoGrouping();
}

void BookContentSession::showListAnnotation(const std::shared_ptr<ZOduAnnotation>& annotation)
{
    auto* view = dynamic_cast<CWebView*>(realView());
    auto a = xmlAnnotation(annotation);
    if (!view || !a)
        return;
    view->scrollAnnotationToVisible(a);
    view->setActiveAnnotation(a);
}

void BookContentSession::editListAnnotation(const std::shared_ptr<ZOduAnnotation>& annotation)
{
    auto* view = dynamic_cast<CWebView*>(realView());
    auto a = xmlAnnotation(annotation);
    if (!view || !a || !a->canEditNote())
        return;
    // editActiveAnnotation() is not told which annotation to edit, so this one has to be made
    // active first.
    view->setActiveAnnotation(a);
    view->editActiveAnnotation(nullptr);
}

// Empties the note's text and leaves the annotation itself in place; one without note text is not
// touched.
void BookContentSession::removeListAnnotationNote(const std::shared_ptr<ZOduAnnotation>& annotation)
{
    auto* view = dynamic_cast<CWebView*>(realView());
    if (auto a = xmlAnnotation(annotation); view && a && a->hasNoteText())
        view->setNoteText(QString(), a.get());
}

QObject* BookContentSession::annotationBookDocument() const
{
    return m_host ? m_host->documentObject() : nullptr;
}
