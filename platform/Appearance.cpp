#include "platform/Appearance.h"

#include <QEvent>
#include <QGuiApplication>
#include <QPointer>
#include <QStyleHints>

namespace wf {

bool isDarkPalette(const QPalette& palette)
{
    return palette.color(QPalette::Active, QPalette::Window).lightness() < 128;
}

bool isDarkAppearance()
{
    if (!qobject_cast<QGuiApplication*>(QCoreApplication::instance()))
        return false;
#if QT_VERSION >= QT_VERSION_CHECK(6, 5, 0)
    if (QGuiApplication::styleHints()->colorScheme() == Qt::ColorScheme::Dark)
        return true;
#endif
    // A palette set by the user's Qt theme or the application can be dark
    // under a scheme that says light or nothing; the stock widgets follow
    // the palette, and so do we.
    return isDarkPalette(QGuiApplication::palette());
}

AppearanceNotifier* AppearanceNotifier::shared()
{
    static QPointer<AppearanceNotifier> s_notifier;
    if (!s_notifier) {
        QCoreApplication* app = QCoreApplication::instance();
        s_notifier = new AppearanceNotifier(app);
    }
    return s_notifier;
}

AppearanceNotifier::AppearanceNotifier(QObject* parent) : QObject(parent)
{
    if (!parent)
        return;
    parent->installEventFilter(this);
#if QT_VERSION >= QT_VERSION_CHECK(6, 5, 0)
    if (qobject_cast<QGuiApplication*>(parent))
        connect(QGuiApplication::styleHints(), &QStyleHints::colorSchemeChanged, this,
                &AppearanceNotifier::appearanceChanged);
#endif
}

bool AppearanceNotifier::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == parent() && event->type() == QEvent::ApplicationPaletteChange)
        emit appearanceChanged();
    return QObject::eventFilter(watched, event);
}

} // namespace wf
