/*
 * Turns Qt key and mouse events into plain values that handlers can compare: modifier bits, a
 * character code, a point. Both ways of reading modifiers, from an event or from the keyboard
 * itself, end in flagsOf, so they agree bit for bit. No state is kept between calls, and a null
 * event gives 0 or the zero point.
 */
#include "foundation/EventUtils.h"

#include <QGuiApplication>
#include <QInputEvent>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QWidget>

namespace wf {
namespace {

// Ctrl with Shift gives 0x100000 | 0x20000 = 0x120000. Modifiers not tested here, such as Qt's
// keypad one, are dropped.
unsigned flagsOf(Qt::KeyboardModifiers mods)
{
    unsigned flags = 0;
    if (mods & Qt::ShiftModifier)
        flags |= kShiftKeyMask;
    if (mods & Qt::MetaModifier)
        flags |= kControlKeyMask;
    if (mods & Qt::AltModifier)
        flags |= kAlternateKeyMask;
    if (mods & Qt::ControlModifier)
        flags |= kCommandKeyMask;
    return flags;
}

} // namespace

unsigned standardModifierFlags()
{
    // Without an application, or under a plain QCoreApplication, the cast gives null and no
    // modifiers are reported.
    if (!qobject_cast<QGuiApplication*>(QCoreApplication::instance()))
        return 0;
    return flagsOf(QGuiApplication::queryKeyboardModifiers());
}

unsigned standardModifierFlags(const QInputEvent* event)
{
    return event ? flagsOf(event->modifiers()) : 0;
}

unsigned short firstCharacter(const QKeyEvent* event)
{
    if (!event)
        return 0;
    const int key = event->key();
    switch (key) {
    case Qt::Key_Up:
        return kUpArrowKey;
    case Qt::Key_Down:
        return kDownArrowKey;
    case Qt::Key_Left:
        return kLeftArrowKey;
    case Qt::Key_Right:
        return kRightArrowKey;
    case Qt::Key_Insert:
        return kInsertKey;
    case Qt::Key_Delete:
        return kDeleteForwardKey;
    case Qt::Key_Home:
        return kHomeKey;
    case Qt::Key_End:
        return kEndKey;
    case Qt::Key_PageUp:
        return kPageUpKey;
    case Qt::Key_PageDown:
        return kPageDownKey;
    case Qt::Key_Backspace:
        return kBackspaceCharacter;
    case Qt::Key_Enter:
        return kEnterCharacter;
    case Qt::Key_Return:
        return kCarriageReturnCharacter;
    case Qt::Key_Tab:
        return kTabCharacter;
    case Qt::Key_Backtab:
        return kBackTabCharacter;
    case Qt::Key_Escape:
        return kEscapeCharacter;
    case Qt::Key_Space:
        return ' ';
    default:
        break;
    }
    // F5 gives 0xF704 + 4 = 0xF708, and F35 gives 0xF726, the last code before kInsertKey.
    if (key >= Qt::Key_F1 && key <= Qt::Key_F35)
        return static_cast<unsigned short>(kF1Key + (key - Qt::Key_F1));
    // Letters ignore every modifier but Shift (Ctrl turns text into
    // control characters, so the key, not the text, says which letter).
    if (key >= Qt::Key_A && key <= Qt::Key_Z) {
        const bool upper = event->modifiers() & Qt::ShiftModifier;
        return static_cast<unsigned short>((upper ? 'A' : 'a') + (key - Qt::Key_A));
    }
    const QString text = event->text();
    if (!text.isEmpty() && text.at(0).unicode() >= 0x20)
        return text.at(0).unicode();
    // Qt's codes for keys without a character start at 0x01000000, so a lone Shift ends at 0,
    // while Key_1 without usable text still gives '1'.
    if (key > 0 && key < 0x10000 && key >= 0x20 && !(key >= 0x01000000))
        return static_cast<unsigned short>(key);
    return 0;
}

QPoint locationInView(const QMouseEvent* event, const QWidget* view)
{
    if (!event)
        return {};
    // Going through global coordinates gives the right point even when the event was delivered to
    // a widget other than the view.
    const QPoint global = event->globalPosition().toPoint();
    return view ? view->mapFromGlobal(global) : event->position().toPoint();
}

} // namespace wf
