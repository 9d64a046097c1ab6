#include "app/ReadingFocus.h"

#include <QFocusEvent>
#include <QPointer>

namespace ReadingFocus {
namespace {

const char* const kReaderChoseFieldProperty = "wfReaderChoseField";

// Notes on each text field whether the reader gave it the keys: a click in
// it (which may find the keys there already, handed on by the window), or a
// shortcut such as Find. A focus the window hands on by itself, when the
// control that had it goes, is not the reader's choice.
class ChosenFieldWatch : public QObject {
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        const QEvent::Type type = event->type();
        if (type != QEvent::MouseButtonPress && type != QEvent::FocusIn && type != QEvent::FocusOut)
            return false;
        auto* field = qobject_cast<QLineEdit*>(watched);
        if (!field)
            return false;
        if (type == QEvent::MouseButtonPress) {
            field->setProperty(kReaderChoseFieldProperty, true);
            return false;
        }
        const Qt::FocusReason reason = static_cast<QFocusEvent*>(event)->reason();
        if (type == QEvent::FocusIn) {
            if (reason == Qt::MouseFocusReason || reason == Qt::ShortcutFocusReason)
                field->setProperty(kReaderChoseFieldProperty, true);
        } else if (reason != Qt::ActiveWindowFocusReason && reason != Qt::PopupFocusReason) {
            // Another window or a menu in front leaves the choice standing.
            field->setProperty(kReaderChoseFieldProperty, QVariant());
        }
        return false;
    }
};

} // namespace

void watchChosenFields()
{
    static QPointer<ChosenFieldWatch> watch;
    if (watch || !qApp)
        return;
    watch = new ChosenFieldWatch(qApp);
    qApp->installEventFilter(watch);
}

bool readerIsTypingIn(QWidget* widget)
{
    if (auto* field = qobject_cast<QLineEdit*>(widget))
        return !field->text().isEmpty() || field->property(kReaderChoseFieldProperty).toBool();
    return qobject_cast<QTextEdit*>(widget) || qobject_cast<QPlainTextEdit*>(widget);
}

} // namespace ReadingFocus
