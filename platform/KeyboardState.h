#pragma once
// What the keyboard's lock keys are set to now, for the few gestures that
// read them at a mouse-up (Qt reports the held modifiers only, and its
// GroupSwitch modifier is X11's Mode_switch, a layout switch, not Caps Lock).
//
// X11: the core protocol's Lock modifier in the pointer's state (one round
// trip to the X server). Other platforms have no such question to ask: the
// answer is no. Interface thread only, after the QGuiApplication exists.

namespace wf {

bool capsLockIsOn();

} // namespace wf
