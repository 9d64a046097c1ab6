/*
 * Maps action names to calls on a reading view through one table, so performing and validating an
 * action use the same row. The row's test is asked by validate alone; perform runs the action
 * without it, so a caller that cares must validate first. Names must match exactly, case included.
 */
#include "app/ViewCommands.h"

#include <QObject>
#include <QVariant>

#include "app/IRealView.h"

namespace ViewCommands {
namespace {

struct Command {
    const char* action;
    void (*run)(IRealView& view, QObject* sender);
    bool (*can)(const IRealView& view);
};

bool always(const IRealView&)
{
    return true;
}

// The lambdas capture nothing, which lets them convert to plain function pointers; whatever a row
// needs must come through the view or the sender.
const Command kCommands[] = {
    {"goToNextPage", [](IRealView& v, QObject*) { v.goToNextPage(); },
     [](const IRealView& v) { return v.canGoToNextPage(); }},
    {"goToPreviousPage", [](IRealView& v, QObject*) { v.goToPreviousPage(); },
     [](const IRealView& v) { return v.canGoToPreviousPage(); }},
    // One page exactly, whatever the layout shows at a time.
    {"goToRealNextPage", [](IRealView& v, QObject*) { v.goToRealNextPage(); },
     [](const IRealView& v) { return v.canGoToRealNextPage(); }},
    {"goToRealPreviousPage", [](IRealView& v, QObject*) { v.goToRealPreviousPage(); },
     [](const IRealView& v) { return v.canGoToRealPreviousPage(); }},
    {"zoomIn", [](IRealView& v, QObject*) { v.zoomIn(); }, [](const IRealView& v) { return v.canZoomIn(); }},
    {"zoomOut", [](IRealView& v, QObject*) { v.zoomOut(); }, [](const IRealView& v) { return v.canZoomOut(); }},
    // A segmented control ("selectedSegment"): segment 0 zooms out, any
    // other zooms in.
    {"zoom",
     [](IRealView& v, QObject* sender) {
         // Without a sender there is no direction to read, so nothing is zoomed, yet perform still
         // returns true.
         if (!sender)
             return;
         // A sender lacking the property reads as 0 and so zooms out.
         if (sender->property("selectedSegment").toInt() == 0)
             v.zoomOut();
         else
             v.zoomIn();
     },
     [](const IRealView& v) { return v.canZoomIn() || v.canZoomOut(); }},
    {"setActualSize", [](IRealView& v, QObject*) { v.setScaleFactor(v.actualSizeScale()); }, always},
    {"goToLastPage", [](IRealView& v, QObject*) { v.goToLastPage(); },
     [](const IRealView& v) { return v.canGoToNextPage(); }},
    {"setAutoScaleWin", [](IRealView& v, QObject*) { v.setAutoScales(true); }, always},
    {"rotateLeft", [](IRealView& v, QObject*) { v.rotateLeft(); }, always},
    {"rotateRight", [](IRealView& v, QObject*) { v.rotateRight(); }, always},
};

// The pointer leads into the static table, so it stays valid for the whole run.
const Command* find(QByteArrayView action)
{
    for (const Command& c : kCommands)
        if (action == QByteArrayView(c.action))
            return &c;
    return nullptr;
}

} // namespace

bool isViewCommand(QByteArrayView action)
{
    return find(action) != nullptr;
}

bool perform(IRealView* view, QByteArrayView action, QObject* sender)
{
    const Command* c = find(action);
    if (!c || !view)
        return false;
    c->run(*view, sender);
    return true;
}

int validate(const IRealView* view, QByteArrayView action)
{
    const Command* c = find(action);
    // Checked before the view, so an unknown action gives -1 even when there is no view.
    if (!c)
        return -1;
    return view && c->can(*view) ? 1 : 0;
}

} // namespace ViewCommands
