#include "foundation/GeometryStrings.h"

#include <QLocale>

#include <charconv>
#include <cmath>

namespace wf {
namespace {

QString number(double v)
{
    if (!std::isfinite(v))
        v = 0;
    // The shortest text that reads back as the same value.
    return QString::number(v, 'g', QLocale::FloatingPointShortest);
}

// A token of ASCII characters read as the C locale reads it, without the
// conversions QStringView::toDouble goes through (the points of a notes
// file's ten thousand notes are read this way). False when the token is no
// short ASCII one: then it is for toDouble.
bool readAsciiNumber(QStringView token, double& v, bool& ok)
{
    char buf[64];
    if (token.size() >= qsizetype(sizeof buf))
        return false;
    for (qsizetype k = 0; k < token.size(); ++k) {
        const char16_t c = token[k].unicode();
        if (c > 0x7f)
            return false;
        buf[k] = char(c);
    }
    const char* begin = buf;
    const char* end = buf + token.size();
    if (begin < end && *begin == '+')
        ++begin;  // from_chars takes no plus sign; toDouble does
    const auto [stop, error] = std::from_chars(begin, end, v);
    ok = error == std::errc() && stop == end;
    return true;
}

// The first n numbers of the text, in order; 0 for those missing. Numbers
// that are not finite read as 0.
template <int N>
void scanNumbers(const QString& s, double (&out)[N])
{
    for (double& v : out)
        v = 0;
    int found = 0;
    const qsizetype len = std::min<qsizetype>(s.size(), 4096);
    qsizetype i = 0;
    while (i < len && found < N) {
        const QChar c = s[i];
        const bool starts = c.isDigit() || ((c == u'-' || c == u'+' || c == u'.') && i + 1 < len &&
                                            (s[i + 1].isDigit() || s[i + 1] == u'.'));
        if (!starts) {
            ++i;
            continue;
        }
        qsizetype j = i + 1;
        bool exponent = false;
        while (j < len) {
            const QChar d = s[j];
            if (d.isDigit() || d == u'.') {
                ++j;
            } else if (!exponent && (d == u'e' || d == u'E') && j + 1 < len &&
                       (s[j + 1].isDigit() || ((s[j + 1] == u'-' || s[j + 1] == u'+') && j + 2 < len &&
                                               s[j + 2].isDigit()))) {
                exponent = true;
                j += 2;
            } else {
                break;
            }
        }
        double v = 0;
        bool ok = false;
        const QStringView token = QStringView(s).mid(i, j - i);
        if (!readAsciiNumber(token, v, ok))
            v = token.toDouble(&ok);
        out[found++] = ok && std::isfinite(v) ? v : 0;
        i = j;
    }
}

} // namespace

QString NSStringFromRect(const QRectF& rect)
{
    return QStringLiteral("{{%1, %2}, {%3, %4}}")
        .arg(number(rect.x()), number(rect.y()), number(rect.width()), number(rect.height()));
}

QRectF NSRectFromString(const QString& string)
{
    double v[4];
    scanNumbers(string, v);
    return QRectF(v[0], v[1], v[2], v[3]);
}

QString NSStringFromPoint(QPointF point)
{
    return QStringLiteral("{%1, %2}").arg(number(point.x()), number(point.y()));
}

QPointF NSPointFromString(const QString& string)
{
    double v[2];
    scanNumbers(string, v);
    return QPointF(v[0], v[1]);
}

} // namespace wf
