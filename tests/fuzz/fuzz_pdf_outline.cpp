// Any bytes as the contents of a web book written as the outline of the
// PDF its export or print makes: entries of any title (the book's own
// text: any characters, any length), any depth, each leading to a page of
// one of the documents the web engine made, or to a page that is not
// there, at any place down the page (measured in the laid-out page). The
// documents are two small PDFs of our own. The PDF made must open, hold
// every page, and give back each entry written: its title as written,
// and a destination on its page, or none.
#include <QByteArray>
#include <QList>
#include <QString>

#include <fuzzer/FuzzedDataProvider.h>
#include <poppler-qt6.h>

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "platform/PdfOutline.h"

using namespace wf;

namespace {

// A PDF of pages of the given heights (612 points wide), as plain as the
// web engine's.
QByteArray pagesPdf(const QList<int>& heights)
{
    QList<QByteArray> objects{"<< /Type /Catalog /Pages 2 0 R >>", ""};
    QByteArray kids;
    for (const int height : heights) {
        kids += QByteArray::number(objects.size() + 1) + " 0 R ";
        objects.append("<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 " + QByteArray::number(height) + "] >>");
    }
    objects[1] = "<< /Type /Pages /Kids [" + kids + "] /Count " + QByteArray::number(heights.size()) + " >>";
    QByteArray out = "%PDF-1.4\n";
    QList<qsizetype> offsets;
    for (qsizetype i = 0; i < objects.size(); ++i) {
        offsets.append(out.size());
        out += QByteArray::number(i + 1) + " 0 obj\n" + objects.at(i) + "\nendobj\n";
    }
    const qsizetype xref = out.size();
    out += "xref\n0 " + QByteArray::number(objects.size() + 1) + "\n0000000000 65535 f \n";
    for (const qsizetype offset : offsets)
        out += QByteArray::number(offset).rightJustified(10, '0') + " 00000 n \n";
    out += "trailer\n<< /Size " + QByteArray::number(objects.size() + 1) + " /Root 1 0 R >>\nstartxref\n"
        + QByteArray::number(xref) + "\n%%EOF\n";
    return out;
}

const QList<int> kFirst{792, 400, 792};
const QList<int> kSecond{300, 1000};

QString titleFrom(FuzzedDataProvider& in)
{
    const std::string bytes = in.ConsumeRandomLengthString(80);
    // Either UTF-8 or bare UTF-16 units (halves of pairs, NUL, controls).
    if (!in.ConsumeBool())
        return QString::fromStdString(bytes);
    return QString(reinterpret_cast<const QChar*>(bytes.data()), qsizetype(bytes.size() / 2));
}

QList<PdfOutline::Entry> entriesFrom(FuzzedDataProvider& in, int depth)
{
    QList<PdfOutline::Entry> entries;
    const int count = in.ConsumeIntegralInRange(0, depth > 70 ? 0 : 4);
    for (int i = 0; i < count && in.remaining_bytes() > 0; ++i) {
        PdfOutline::Entry e;
        e.title = titleFrom(in);
        e.document = in.ConsumeIntegralInRange(-1, 2);
        e.page = in.ConsumeBool() ? in.ConsumeIntegralInRange<qint64>(-1, 3) : in.ConsumeIntegral<qint64>();
        e.top = in.ConsumeBool() ? in.ConsumeFloatingPointInRange(-50.0, 1200.0) : in.ConsumeFloatingPoint<double>();
        // Deeper and deeper on one side: past the depth that is written.
        if (in.ConsumeBool())
            e.children = entriesFrom(in, depth + 1);
        entries.append(e);
    }
    return entries;
}

bool leadsToAPage(const PdfOutline::Entry& e)
{
    return (e.document == 0 || e.document == 1) && e.page >= 0
        && e.page < (e.document == 0 ? kFirst : kSecond).size();
}

// A title as a PDF reader shows it: in UTF-8 (a half of a pair is no
// character), without control characters (poppler drops those at the
// end), and noncharacters (which readers take for errors) as U+FFFD.
QString shownTitle(const QString& title)
{
    QString shown = QString::fromUtf8(title.toUtf8());
    shown.removeIf([](QChar c) { return c.unicode() < 0x20; });
    for (qsizetype i = 0; i < shown.size(); ++i) {
        const char32_t c = shown.at(i).isHighSurrogate() && i + 1 < shown.size()
            ? QChar::surrogateToUcs4(shown.at(i), shown.at(i + 1))
            : shown.at(i).unicode();
        if (QChar::isNonCharacter(c))
            shown.replace(i, c > 0xffff ? 2 : 1, QChar(QChar::ReplacementCharacter));
        else if (c > 0xffff)
            ++i;
    }
    return shown;
}

// Each written entry as poppler reads it back; false at the first that differs.
bool same(const QList<PdfOutline::Entry>& written, const QList<Poppler::OutlineItem>& read, int depth)
{
    if (depth > 64)
        return read.isEmpty();
    if (written.size() != read.size())
        return false;
    for (qsizetype i = 0; i < written.size(); ++i) {
        const PdfOutline::Entry& e = written.at(i);
        const Poppler::OutlineItem& item = read.at(i);
        // The title as the book has it, white space made plain.
        if (shownTitle(item.name()) != shownTitle(e.title.simplified()))
            return false;
        const QSharedPointer<const Poppler::LinkDestination> d = item.destination();
        if (leadsToAPage(e)) {
            const int page = (e.document == 0 ? 0 : int(kFirst.size())) + int(e.page) + 1;
            if (!d || d->pageNumber() != page || !d->isChangeTop())
                return false;
            // On the page: from its top edge (0) to its bottom (1).
            if (!(d->top() >= -1e-3 && d->top() <= 1 + 1e-3))
                return false;
        } else if (d && d->pageNumber() > 0) {
            return false;
        }
        if (!same(e.children, item.children(), depth + 1))
            return false;
    }
    return true;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const QList<QByteArray> documents{pagesPdf(kFirst), pagesPdf(kSecond)};
    FuzzedDataProvider in(data, size);
    const QList<PdfOutline::Entry> outline = entriesFrom(in, 0);

    Error error;
    const QByteArray pdf = PdfOutline::assemble(documents, outline, &error);
    if (pdf.isEmpty())
        __builtin_trap();  // our own documents always join
    const std::unique_ptr<Poppler::Document> doc = Poppler::Document::loadFromData(pdf);
    if (!doc || doc->numPages() != int(kFirst.size() + kSecond.size()))
        __builtin_trap();
    if (!same(outline, doc->outline(), 0))
        __builtin_trap();
    return 0;
}
