// Annotations as FDF: the body of each kind's annotation dictionary, and the
// file around them (annotations/FDFWriting.h).
#include "annotations/FDFWriting.h"

#include "annotations/CPDFAnnotation.h"
#include "annotations/CPDFAnnotationFreeText.h"
#include "annotations/CPDFAnnotationInk.h"
#include "annotations/CPDFAnnotationLine.h"
#include "annotations/CPDFAnnotationMarkup.h"
#include "annotations/CPDFAnnotationNote.h"
#include "annotations/CPDFAnnotationShapes.h"

#include <cmath>

namespace wf {

namespace FDF {

namespace {

bool isRegularNameChar(char16_t c)
{
    if (c <= 0x20 || c >= 0x7F)
        return false;
    switch (c) {
    case '(': case ')': case '<': case '>': case '[': case ']': case '{': case '}': case '/': case '%': case '#':
        return false;
    default:
        return true;
    }
}

// Characters PDFDocEncoding gives the same code as ISO Latin-1 (0xA0 is
// the euro sign there, 0xAD nothing).
bool isDocEncodable(char16_t c)
{
    if (c == '\t' || c == '\n' || c == '\r')
        return true;
    if (c >= 0x20 && c < 0x7F)
        return true;
    return c >= 0xA1 && c <= 0xFF && c != 0xAD;
}

void appendColor(QByteArray& out, const char* key, const QColor& color)
{
    if (!color.isValid() || color.alphaF() <= 0)
        return;
    appendFDFName(out, key);
    out += '[' + number(color.redF()) + ' ' + number(color.greenF()) + ' ' + number(color.blueF()) + ']';
}

void appendPoint(QByteArray& out, QPointF p, QPointF origin)
{
    out += number(p.x() + origin.x()) + ' ' + number(p.y() + origin.y()) + ' ';
}

} // namespace

void appendFDFName(QByteArray& out, const char* name)
{
    out += '/';
    out += name;
}

QByteArray nameToken(const QString& name)
{
    QByteArray out("/");
    for (const char byte : name.toUtf8()) {
        const auto c = static_cast<unsigned char>(byte);
        if (isRegularNameChar(c))
            out += char(c);
        else
            out += '#' + QByteArray::number(c, 16).rightJustified(2, '0');
    }
    return out;
}

QByteArray textString(const QString& text)
{
    bool literal = true;
    for (const QChar c : text)
        literal = literal && isDocEncodable(c.unicode());
    if (!literal) {
        QByteArray out("<FEFF");
        out.reserve(5 + 4 * text.size() + 1);
        for (const QChar c : text)
            out += QByteArray::number(c.unicode(), 16).rightJustified(4, '0').toUpper();
        return out + '>';
    }
    QByteArray out("(");
    out.reserve(text.size() + 2);
    for (const QChar qc : text) {
        const char16_t c = qc.unicode();
        switch (c) {
        case '(': out += "\\("; break;
        case ')': out += "\\)"; break;
        case '\\': out += "\\\\"; break;
        case '\r': out += "\\r"; break;
        case '\n': out += "\\n"; break;
        case '\t': out += "\\t"; break;
        default: out += char(c);
        }
    }
    return out + ')';
}

QByteArray number(double value)
{
    return QByteArray::number(std::isfinite(value) ? value : 0.0, 'f', 6);
}

QByteArray fdfDateString(const QDateTime& date)
{
    if (!date.isValid())
        return {};
    const QDateTime local = date.toLocalTime();
    QByteArray out = "D:" + local.toString(QStringLiteral("yyyyMMddHHmmss")).toLatin1();
    const int offset = local.offsetFromUtc() / 60;
    if (offset == 0)
        return out + "Z00'00'";
    const int a = std::abs(offset);
    out += offset < 0 ? '-' : '+';
    out += QByteArray::number(a / 60).rightJustified(2, '0') + '\'' + QByteArray::number(a % 60).rightJustified(2, '0') +
           '\'';
    return out;
}

qint64 fdfQuaddingFromAlignment(qint64 value)
{
    switch (value) {
    case 1: return 2;
    case 2: return 1;
    default: return 0;
    }
}

QByteArray borderStyleName(int style)
{
    static const char* const names[] = {"S", "D", "B", "I", "U"};
    return names[style >= 1 && style <= 4 ? style : 0];
}

int borderStyleFromName(const QString& name)
{
    static const char* const names[] = {"S", "D", "B", "I", "U"};
    for (int i = 0; i < 5; ++i)
        if (name == QLatin1String(names[i]))
            return i;
    return 0;
}

QByteArray lineEndingName(int ending)
{
    static const char* const names[] = {"None", "Square", "Circle", "Diamond", "OpenArrow", "ClosedArrow"};
    return names[ending >= 1 && ending <= 5 ? ending : 0];
}

int lineEndingFromName(const QString& name)
{
    static const char* const names[] = {"None", "Square", "Circle", "Diamond", "OpenArrow", "ClosedArrow"};
    for (int i = 0; i < 6; ++i)
        if (name == QLatin1String(names[i]))
            return i;
    return 0;
}

QByteArray iconName(int icon)
{
    static const char* const names[] = {"Comment", "Key", "Note", "Note", "NewParagraph", "Paragraph", "Insert"};
    return names[icon >= 0 && icon <= 6 ? icon : 2];
}

int iconFromName(const QString& name)
{
    static const std::pair<const char*, int> names[] = {{"Comment", 0}, {"Key", 1}, {"Note", 2},
                                                        {"NewParagraph", 4}, {"Paragraph", 5}, {"Insert", 6}};
    for (const auto& [n, icon] : names)
        if (name == QLatin1String(n))
            return icon;
    return 2;
}

QByteArray notesFDFData(const QList<std::shared_ptr<CPDFAnnotation>>& notes, const QString& fileName,
                        const QStringList& fileIDStrings)
{
    QByteArray out("%FDF-1.2\n%\xE2\xE3\xCF\xD3\n");
    qint64 i = 0;
    QByteArray references;
    for (const std::shared_ptr<CPDFAnnotation>& a : notes) {
        if (!a)
            continue;
        ++i;
        out += QByteArray::number(i) + " 0 obj<<" + a->fdfString() + ">>\nendobj\n";
        references += QByteArray::number(i) + " 0 R ";
    }
    const qint64 root = i + 1;
    out += QByteArray::number(root) + " 0 obj<<";
    appendFDFName(out, "FDF");
    out += "<<";
    appendFDFName(out, "Annots");
    out += '[' + references + ']';
    appendFDFName(out, "F");
    out += textString(fileName);
    if (fileIDStrings.size() == 2) {
        appendFDFName(out, "ID");
        out += '[';
        for (const QString& id : fileIDStrings) {
            QByteArray hex;
            for (const QChar c : id)
                if (c.isDigit() || (c.toLower() >= QLatin1Char('a') && c.toLower() <= QLatin1Char('f')))
                    hex += char(c.toLower().unicode());
            out += '<' + hex + '>';
        }
        out += ']';
    }
    out += ">>";
    out += ">>\nendobj\ntrailer\n<<";
    appendFDFName(out, "Root");
    out += ' ' + QByteArray::number(root) + " 0 R>>\n%%EOF\n";
    return out;
}

} // namespace FDF

// ---- the dictionary bodies ----

QByteArray CPDFAnnotation::fdfString() const
{
    using namespace FDF;
    QByteArray out;
    out.reserve(256);
    appendFDFName(out, "Type");
    appendFDFName(out, "Annot");
    appendFDFName(out, "Subtype");
    out += nameToken(type());
    const QRectF b = bounds();
    appendFDFName(out, "Rect");
    out += '[' + number(b.x()) + ' ' + number(b.y()) + ' ' + number(b.x() + b.width()) + ' ' +
           number(b.y() + b.height()) + ']';
    appendFDFName(out, "Page");
    out += ' ' + QByteArray::number(std::max<qint64>(0, pageIndex()));
    appendFDFName(out, "F");
    out += " 4";
    appendColor(out, "C", color());
    appendFDFName(out, "BS");
    out += "<<";
    appendFDFName(out, "W");
    if (const std::optional<PDFBorder> border = this->border()) {
        out += ' ' + number(border->lineWidth);
        appendFDFName(out, "S");
        appendFDFName(out, borderStyleName(border->style).constData());
        appendFDFName(out, "D");
        out += '[';
        const QList<double> pattern = dashPattern();
        for (qsizetype k = 0; k < pattern.size(); ++k)
            out += (k ? " " : "") + number(pattern[k]);
        out += ']';
    } else {
        out += " 0.0";
    }
    out += ">>";
    appendFDFName(out, "Contents");
    out += textString(contents());
    if (const QByteArray date = fdfDateString(modificationDate()); !date.isEmpty()) {
        appendFDFName(out, "M");
        out += '(' + date + ')';
    }
    if (!userName().isEmpty()) {
        appendFDFName(out, "T");
        out += textString(userName());
    }
    return out;
}

QByteArray CPDFAnnotationShape::fdfString() const
{
    using namespace FDF;
    QByteArray out = CPDFAnnotation::fdfString();
    appendColor(out, "IC", interiorColor());
    return out;
}

QByteArray CPDFAnnotationLine::fdfString() const
{
    using namespace FDF;
    QByteArray out = CPDFAnnotation::fdfString();
    appendFDFName(out, "LE");
    out += '[';
    appendFDFName(out, lineEndingName(startLineStyle()).constData());
    appendFDFName(out, lineEndingName(endLineStyle()).constData());
    out += ']';
    appendFDFName(out, "L");
    const QPointF origin = bounds().topLeft();
    out += '[' + number(startPoint().x() + origin.x()) + ' ' + number(startPoint().y() + origin.y()) + ' ' +
           number(endPoint().x() + origin.x()) + ' ' + number(endPoint().y() + origin.y()) + ']';
    appendColor(out, "IC", interiorColor());
    return out;
}

QByteArray CPDFAnnotationNote::fdfString() const
{
    QByteArray out = CPDFAnnotation::fdfString();
    FDF::appendFDFName(out, "Name");
    FDF::appendFDFName(out, FDF::iconName(iconType()).constData());
    return out;
}

QByteArray CPDFAnnotationFreeText::fdfString() const
{
    using namespace FDF;
    QByteArray out = CPDFAnnotation::fdfString();
    const QColor c = fontColor().isValid() ? fontColor() : QColor(Qt::black);
    // The font's name is a name token inside the string: spaces in it are
    // written as #20, so that the name reads back whole.
    const QString fontName = this->fontName();
    const double size = fontSize() > 0 ? fontSize() : 12.0;
    appendFDFName(out, "DA");
    out += textString(QString::fromLatin1(nameToken(fontName)) + QLatin1Char(' ') + QString::fromLatin1(number(size)) +
                      QStringLiteral(" Tf ") + QString::fromLatin1(number(c.redF())) + QLatin1Char(' ') +
                      QString::fromLatin1(number(c.greenF())) + QLatin1Char(' ') +
                      QString::fromLatin1(number(c.blueF())) + QStringLiteral(" rg"));
    const int align = alignment();
    const char* alignName = align == 1 ? "right" : align == 2 ? "center" : "left";
    const auto byte = [](double f) { return QString::number(int(std::clamp(f, 0.0, 1.0) * 255), 16).rightJustified(2, QLatin1Char('0')); };
    appendFDFName(out, "DS");
    out += textString(QStringLiteral("font: %1 %2pt; text-align:%3; color:#%4%5%6")
                          .arg(fontName, QString::fromLatin1(number(size)), QLatin1String(alignName), byte(c.redF()),
                               byte(c.greenF()), byte(c.blueF())));
    appendFDFName(out, "Q");
    out += ' ' + QByteArray::number(fdfQuaddingFromAlignment(align));
    return out;
}

QByteArray CPDFAnnotationMarkup::fdfString() const
{
    using namespace FDF;
    QByteArray out = CPDFAnnotation::fdfString();
    appendFDFName(out, "QuadPoints");
    out += '[';
    const QPointF origin = bounds().topLeft();
    for (const QPointF& p : quadrilateralPoints())
        appendPoint(out, p, origin);
    out += ']';
    return out;
}

QByteArray CPDFAnnotationInk::fdfString() const
{
    using namespace FDF;
    QByteArray out = CPDFAnnotation::fdfString();
    appendFDFName(out, "InkList");
    out += '[';
    const QPointF origin = bounds().topLeft();
    for (const QPainterPath& path : paths()) {
        out += '[';
        for (const QPointF& p : pathElementEndPoints(path))
            appendPoint(out, p, origin);
        out += ']';
    }
    out += ']';
    return out;
}

} // namespace wf
