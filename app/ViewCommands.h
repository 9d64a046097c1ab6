#pragma once
// The commands of menus, toolbars and keys that the reading view of the tab
// in front performs (page turns, zoom, rotation, automatic scaling), in one
// table: each action with what it does to the view and when it can. The
// tab's content controller carries them to its view; the book document
// keeps only the commands that are its own.
//
// Interface thread.
#include <QByteArrayView>

class IRealView;
class QObject;

namespace ViewCommands {

// Performs the action on the view. False when the action is none of the
// view's (the caller then asks the document), or without a view.
bool perform(IRealView* view, QByteArrayView action, QObject* sender);
// 1 when the view can perform the action now, 0 when it can't (also
// without a view), -1 when the action is none of the view's.
int validate(const IRealView* view, QByteArrayView action);
// Whether the action is one of the view's.
bool isViewCommand(QByteArrayView action);

} // namespace ViewCommands
