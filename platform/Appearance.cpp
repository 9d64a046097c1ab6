#include "platform/Appearance.h"

#include <QEvent>
#include <QGuiApplication>
#include <QIconEngine>
#include <QImage>
#include <QPainter>
#include <QPaintDevice>
#include <QPixmap>
#include <QPointer>
#include <QStyleHints>

namespace wf {

namespace {

// Draws the picture's own pixmaps, recoloured at draw time when the
// interface is dark: only the picture's coverage (alpha) is kept.
class TemplateIconEngine final : public QIconEngine {
public:
    explicit TemplateIconEngine(const QIcon& source) : m_source(source) {}

    QIconEngine* clone() const override { return new TemplateIconEngine(m_source); }
    QString key() const override { return QStringLiteral("wf-template"); }
    bool isNull() override { return m_source.isNull(); }
    QSize actualSize(const QSize& size, QIcon::Mode mode, QIcon::State state) override
    {
        return m_source.actualSize(size, mode, state);
    }
    QList<QSize> availableSizes(QIcon::Mode mode, QIcon::State state) override
    {
        return m_source.availableSizes(mode, state);
    }
    QPixmap pixmap(const QSize& size, QIcon::Mode mode, QIcon::State state) override
    {
        return scaledPixmap(size, mode, state, 1.0);
    }
    // (QIcon hands over the size in device pixels already.)
    QPixmap scaledPixmap(const QSize& size, QIcon::Mode mode, QIcon::State state, qreal scale) override
    {
        Q_UNUSED(scale);
        const QPixmap drawn = m_source.pixmap(size, 1.0, mode, state);
        return isDarkAppearance() ? inPaletteInk(drawn, mode) : drawn;
    }
    void paint(QPainter* painter, const QRect& rect, QIcon::Mode mode, QIcon::State state) override
    {
        if (!painter || rect.isEmpty())
            return;
        const qreal ratio = painter->device() ? painter->device()->devicePixelRatio() : 1.0;
        QPixmap p = scaledPixmap(rect.size() * ratio, mode, state, ratio);
        p.setDevicePixelRatio(ratio);
        painter->drawPixmap(rect, p);
    }

private:
    static QPixmap inPaletteInk(const QPixmap& drawn, QIcon::Mode mode)
    {
        if (drawn.isNull())
            return drawn;
        const QPalette palette = QGuiApplication::palette();
        const QColor ink =
            palette.color(mode == QIcon::Disabled ? QPalette::Disabled : QPalette::Active, QPalette::WindowText);
        QImage image = drawn.toImage().convertToFormat(QImage::Format_ARGB32_Premultiplied);
        QPainter painter(&image);
        painter.setCompositionMode(QPainter::CompositionMode_SourceIn);
        painter.fillRect(image.rect(), ink);
        painter.end();
        QPixmap out = QPixmap::fromImage(image);
        out.setDevicePixelRatio(drawn.devicePixelRatio());
        return out;
    }

    QIcon m_source;
};

} // namespace

QIcon templateIcon(const QString& file)
{
    return QIcon(new TemplateIconEngine(QIcon(file)));
}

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
