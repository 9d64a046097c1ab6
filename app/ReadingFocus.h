#pragma once
// The reading view takes the keyboard: after the reader was moved by a
// click or Return in a list, a sheet, or the opening of a book, the page
// keys turn its pages at once, with no click into the page first.
#include <QApplication>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTextEdit>
#include <QWidget>

#include "app/IRealView.h"

namespace ReadingFocus {

// Whether the keyboard is where the reader types: a text field that holds
// text or that the reader chose (clicked, or went to by a shortcut), or a
// text box. An empty field may hold the keys only because the window gave
// them to its first control when the view that had them went (a book
// opening from the library tab): the page takes them from it.
bool readerIsTypingIn(QWidget* widget);

// Starts noting which text fields the reader chose; once per application.
void watchChosenFields();

inline void focusReadingView(IRealView* view)
{
    QWidget* widget = view ? view->viewWidget() : nullptr;
    if (!widget || !widget->isEnabled() || widget->focusPolicy() == Qt::NoFocus)
        return;
    // A web view hands the focus on to its page's widget. That widget is
    // made once the page loads, and Qt may pass it a focus the view had
    // without telling it: the page then takes no keys until a click. Told
    // again, it takes them.
    QWidget* target = widget->focusProxy() ? widget->focusProxy() : widget;
    if (QApplication::focusWidget() == target)
        target->clearFocus();
    widget->setFocus(Qt::OtherFocusReason);
}

} // namespace ReadingFocus
