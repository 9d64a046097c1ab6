/*
 * Converts colours to and from hex strings, picks the shelf background for the current appearance
 * and compares colours. It also holds the drag payload in one variable for the whole process,
 * which stays until it is replaced or removed; reading it does not clear it.
 */
#include "foundation/ColorStrings.h"

#include "platform/Appearance.h"

namespace wf {

namespace NSColor_ZOdu {

QString hexColor(const QColor& color)
{
    if (!color.isValid())
        return {};
    const QColor rgb = color.toRgb();
    auto byte = [](float f) { return int(double(f) * 255.0); };
    return QString::asprintf("#%02x%02x%02x", byte(rgb.redF()), byte(rgb.greenF()), byte(rgb.blueF()));
}

QColor colorWithHexColorString(const QString& string)
{
    qsizetype i = 0;
    const qsizetype n = string.size();
    if (i < n && string.at(i) == QLatin1Char('#'))
        ++i;
    // The prefixes may follow each other, as in "#0xff8000". A bare "0x" leaves no digits and ends
    // as opaque black.
    if (i + 1 < n && string.at(i) == QLatin1Char('0') &&
        (string.at(i + 1) == QLatin1Char('x') || string.at(i + 1) == QLatin1Char('X')))
        i += 2;
    quint64 value = 0;
    bool any = false;
    // Reading stops at the first character that is no hex digit. Short forms are not widened:
    // "#fff" is 0x000fff, so red 0, green 15 and blue 255.
    for (; i < n; ++i) {
        const char16_t c = string.at(i).unicode();
        int d;
        if (c >= '0' && c <= '9')
            d = c - '0';
        else if (c >= 'a' && c <= 'f')
            d = c - 'a' + 10;
        else if (c >= 'A' && c <= 'F')
            d = c - 'A' + 10;
        else
            break;
        any = true;
        // Capping at each step also keeps the 64-bit product from overflowing; nine digits such as
        // "123456789" end at 0xFFFFFFFF, which reads as white.
        value = std::min<quint64>(value * 16 + quint64(d), 0xFFFFFFFFull);  // the scanner saturates
    }
    if (!any)
        return QColor::fromRgbF(0, 0, 0, 1);
    const auto v = quint32(value);
    return QColor::fromRgbF(float(((v >> 16) & 0xFF) / 255.0), float(((v >> 8) & 0xFF) / 255.0),
                            float((v & 0xFF) / 255.0), 1.0f);
}

QColor colorForShelfBg()
{
    if (isDarkAppearance())
        return QColor::fromRgbF(1.0f / 3.0f, 1.0f / 3.0f, 1.0f / 3.0f, 1.0f);
    return QColor::fromRgbF(245.0f / 255.0f, 247.0f / 255.0f, 245.0f / 255.0f, 1.0f);
}

bool isEqualWithColor(const QColor& self, const QColor& other)
{
    if (self.spec() != other.spec())
        return false;
    if (self.spec() == QColor::Rgb || self.spec() == QColor::ExtendedRgb) {
        // Rounds to the nearest thousandth: 0.7001 and 0.7004 both give 700, but 0.7004 and 0.7006
        // differ.
        auto q = [](float f) { return qint64(double(f) * 1000.0 + 0.5); };
        return q(self.redF()) == q(other.redF()) && q(self.greenF()) == q(other.greenF()) &&
               q(self.blueF()) == q(other.blueF()) && q(self.alphaF()) == q(other.alphaF());
    }
    return self == other;
}

} // namespace NSColor_ZOdu

namespace NSPasteboard_ZOdu {
namespace {
QVariant g_payload;
}

bool setObjectsOfAnyType(const QVariant& payload)
{
    g_payload = payload;
    return true;
}

void removeObjectsOfAnyType() { g_payload = QVariant(); }

QVariant getObjectsOfAnyType() { return g_payload; }

} // namespace NSPasteboard_ZOdu

} // namespace wf
