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

#include <cstdlib>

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

namespace {

// The lightness of a colour as it shows over an opaque ground.
int lightnessOver(const QColor& colour, const QColor& ground)
{
    const double a = colour.alphaF();
    return qRound(a * colour.lightness() + (1.0 - a) * ground.lightness());
}

} // namespace

QPalette withReadablePlaceholderText(const QPalette& palette)
{
    QPalette out = palette;
    for (const QPalette::ColorGroup group : {QPalette::Active, QPalette::Inactive, QPalette::Disabled}) {
        const QColor base = palette.color(group, QPalette::Base);
        const QColor text = palette.color(group, QPalette::Text);
        const int textContrast = std::abs(lightnessOver(text, base) - base.lightness());
        const int placeholderContrast =
            std::abs(lightnessOver(palette.color(group, QPalette::PlaceholderText), base) - base.lightness());
        // (Half the text's contrast, once set, is past the quarter: a
        // palette mended once is left as it is.)
        if (placeholderContrast * 4 >= textContrast)
            continue;
        QColor hint = text;
        hint.setAlphaF(text.alphaF() * 0.5);
        out.setColor(group, QPalette::PlaceholderText, hint);
    }
    return out;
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
    keepPlaceholderTextReadable();
    parent->installEventFilter(this);
#if QT_VERSION >= QT_VERSION_CHECK(6, 5, 0)
    if (qobject_cast<QGuiApplication*>(parent))
        connect(QGuiApplication::styleHints(), &QStyleHints::colorSchemeChanged, this,
                &AppearanceNotifier::appearanceChanged);
#endif
}

bool AppearanceNotifier::keepPlaceholderTextReadable()
{
    if (!qobject_cast<QGuiApplication*>(QCoreApplication::instance()))
        return false;
    const QPalette current = QGuiApplication::palette();
    const QPalette readable = withReadablePlaceholderText(current);
    if (readable == current)
        return false;
    // The change comes back here as another palette change, which then
    // finds nothing to mend.
    QGuiApplication::setPalette(readable);
    return true;
}

bool AppearanceNotifier::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == parent() && event->type() == QEvent::ApplicationPaletteChange) {
        // Mended, the palette changes once more: the views hear of that one.
        if (!keepPlaceholderTextReadable())
            emit appearanceChanged();
    }
    return QObject::eventFilter(watched, event);
}

} // namespace wf
