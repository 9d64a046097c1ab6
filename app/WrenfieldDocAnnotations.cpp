// The book document's annotation commands as the menus reach them: the
// tools, new annotations from the selected text, the colour and line menus,
// the colour and font dialogs, and undo and redo of annotation edits. The
// reading view owns the annotations; the content controller carries the
// tool settings to it.
#include "app/WrenfieldDoc.h"

#include "app/IDocContentsViewController.h"
#include "app/IRealView.h"
#include "platform/ActionRouter.h"

void WrenfieldDoc::changeNotationToolFromMenu(QObject* sender)
{
    IDocContentsViewController* controller = docViewController();
    IRealView* view = realView();
    if (!controller || !view || !sender)
        return;
    const qint64 tag = wf::ActionRouter::tagOf(sender);
    if (tag == 0)
        return;
    // The tool in use chosen again is put down.
    if (view->toolMode() == 5 && view->annotationMode() == tag) {
        controller->changeNotationToolWithTag(0);
        return;
    }
    m_lastAnnotationMode = tag;
    controller->changeNotationToolWithTag(int(tag));
    // Free text and links are drawn once, then the tools go back to text.
    if (tag == 103 || tag == 105)
        view->setActionOnce(true);
}

void WrenfieldDoc::createAnnotationFromContext(QObject* sender)
{
    IRealView* view = realView();
    if (!view || !sender)
        return;
    const qint64 kind = wf::ActionRouter::tagOf(sender);
    view->addAnnotationWithType(kind, QColor());
    view->clearSelection();
    // A new link asks where it goes.
    if (kind == 105 && m_isPDF && view->activeAnnotation())
        view->editActiveAnnotation(nullptr);
}

void WrenfieldDoc::changeNotationColor(QObject* sender)
{
    if (IDocContentsViewController* controller = docViewController())
        controller->changeNotationWithColorTag(wf::ActionRouter::tagOf(sender));
}

void WrenfieldDoc::changeNotationLineThickness(QObject* sender)
{
    if (IDocContentsViewController* controller = docViewController())
        controller->changeNotationWithLineThickness(sender);
}

void WrenfieldDoc::showFrontColorPanel(QObject*)
{
    if (IRealView* view = realView(); view && view->canOpenColorPanel())
        view->showColorPanel();
}

void WrenfieldDoc::showFontsPanelForActiveAnnotation(QObject*)
{
    if (IRealView* view = realView(); view && view->canOpenFontPanel())
        view->openFontPanel();
}

void WrenfieldDoc::undo(QObject*)
{
    m_undoManager.undo();
}

void WrenfieldDoc::redo(QObject*)
{
    m_undoManager.redo();
}
