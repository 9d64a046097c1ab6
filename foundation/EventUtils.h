#pragma once
// Keys and modifiers as every key and mouse handler compares them: the
// platform's modifiers become fixed flag bits (Command is Ctrl, Control is
// Meta, Option is Alt) that stored shortcuts keep, and a key becomes the character code the
// handlers switch on, the arrows and function keys in the private-use range
// (0xF700...). Interface thread.
#include <QPoint>

class QInputEvent;
class QKeyEvent;
class QMouseEvent;
class QWidget;

namespace wf {

enum ModifierFlag : unsigned {
    kShiftKeyMask = 0x20000,
    kControlKeyMask = 0x40000,    // Meta
    kAlternateKeyMask = 0x80000,  // Alt (Option)
    kCommandKeyMask = 0x100000,   // Ctrl (Command)
    kStandardModifierMask = 0x1e0000,
};

// Character codes of keys that have no character of their own.
enum KeyCharacter : unsigned short {
    kUpArrowKey = 0xF700,
    kDownArrowKey = 0xF701,
    kLeftArrowKey = 0xF702,
    kRightArrowKey = 0xF703,
    kF1Key = 0xF704,  // F1-F35 follow in order
    kInsertKey = 0xF727,
    kDeleteForwardKey = 0xF728,
    kHomeKey = 0xF729,
    kEndKey = 0xF72B,
    kPageUpKey = 0xF72C,
    kPageDownKey = 0xF72D,
    kBackspaceCharacter = 0x7F,
    kEnterCharacter = 0x03,
    kCarriageReturnCharacter = 0x0D,
    kTabCharacter = 0x09,
    kBackTabCharacter = 0x19,
    kEscapeCharacter = 0x1B,
};

// The modifier keys held right now, with no event at hand.
unsigned standardModifierFlags();
// The event's modifier keys.
unsigned standardModifierFlags(const QInputEvent* event);
// The key's character ignoring modifiers but Shift; 0 when there is none
// (a dead key, a lone modifier).
unsigned short firstCharacter(const QKeyEvent* event);
// The event's position in the given view's coordinates.
QPoint locationInView(const QMouseEvent* event, const QWidget* view);

} // namespace wf
