#include "platform/PdfOutline.h"

#include <QCoreApplication>

// Only std::shared_ptr of qpdf's interface is used, no PointerHolder.
#define POINTERHOLDER_TRANSITION 4
#include <qpdf/Buffer.hh>
#include <qpdf/QPDF.hh>
#include <qpdf/QPDFObjectHandle.hh>
#include <qpdf/QPDFPageDocumentHelper.hh>
#include <qpdf/QPDFWriter.hh>

#include <algorithm>
#include <cmath>
#include <memory>
#include <utility>
#include <vector>

namespace wf::PdfOutline {

namespace {

constexpr int kWriteFailed = 512;
constexpr int kMaxDepth = 64;
constexpr int kMaxEntries = 100000;

// The upper and lower edges of a page's media box, where "top" is measured
// from and how far down it may go.
std::pair<double, double> pageEdges(QPDFObjectHandle page)
{
    QPDFObjectHandle box = QPDFPageObjectHelper(page).getMediaBox();
    double upper = 0, lower = 0;
    if (!box.isArray() || box.getArrayNItems() < 4 || !box.getArrayItem(3).getValueAsNumber(upper)
        || !std::isfinite(upper))
        return {792, 0};
    if (!box.getArrayItem(1).getValueAsNumber(lower) || !std::isfinite(lower))
        lower = std::min(0.0, upper);
    return {std::max(upper, lower), std::min(upper, lower)};
}

// The entries below parent, chained; answers them in order. `budget` is
// what may still be written.
std::vector<QPDFObjectHandle> writeEntries(QPDF& out, const QList<Entry>& entries, QPDFObjectHandle parent,
                                           const std::vector<QPDFObjectHandle>& pages,
                                           const std::vector<std::pair<qint64, qint64>>& spans, int depth, int& budget)
{
    std::vector<QPDFObjectHandle> made;
    if (depth > kMaxDepth)
        return made;
    for (const Entry& e : entries) {
        if (--budget < 0)
            break;
        QPDFObjectHandle item = out.makeIndirectObject(QPDFObjectHandle::newDictionary());
        item.replaceKey("/Title", QPDFObjectHandle::newUnicodeString(e.title.simplified().toStdString()));
        item.replaceKey("/Parent", parent);
        if (e.document >= 0 && size_t(e.document) < spans.size() && e.page >= 0
            && e.page < spans[size_t(e.document)].second) {
            QPDFObjectHandle page = pages[size_t(spans[size_t(e.document)].first + e.page)];
            // On that page: a place measured above its top or past its
            // bottom (the laid-out page's measure is not the PDF's) is its
            // edge, and one that is no number its top.
            const auto [upper, lower] = pageEdges(page);
            const double down = std::isnan(e.top) ? 0.0 : std::clamp(e.top, 0.0, upper - lower);
            const double top = upper - down;
            QPDFObjectHandle dest = QPDFObjectHandle::newArray();
            dest.appendItem(page);
            dest.appendItem(QPDFObjectHandle::newName("/XYZ"));
            dest.appendItem(QPDFObjectHandle::newNull());
            dest.appendItem(QPDFObjectHandle::newReal(top, 2));
            dest.appendItem(QPDFObjectHandle::newNull());
            item.replaceKey("/Dest", dest);
        }
        const std::vector<QPDFObjectHandle> kids = writeEntries(out, e.children, item, pages, spans, depth + 1, budget);
        if (!kids.empty()) {
            item.replaceKey("/First", kids.front());
            item.replaceKey("/Last", kids.back());
            // Folded: a book's contents open a level at a time.
            item.replaceKey("/Count", QPDFObjectHandle::newInteger(-int(kids.size())));
        }
        made.push_back(item);
    }
    for (size_t i = 0; i < made.size(); ++i) {
        if (i > 0)
            made[i].replaceKey("/Prev", made[i - 1]);
        if (i + 1 < made.size())
            made[i].replaceKey("/Next", made[i + 1]);
    }
    return made;
}

} // namespace

QByteArray assemble(const QList<QByteArray>& documents, const QList<Entry>& outline, Error* error)
{
    const auto fail = [error] {
        setError(error, NSCocoaErrorDomain, kWriteFailed,
                 QCoreApplication::translate("PdfOutline", "The pages could not be made into one PDF document."));
        return QByteArray();
    };
    if (documents.isEmpty())
        return fail();
    try {
        // The documents whose pages are copied must live until the write:
        // qpdf copies their streams' data only then.
        std::vector<std::unique_ptr<QPDF>> sources;
        for (const QByteArray& data : documents) {
            auto in = std::make_unique<QPDF>();
            in->setSuppressWarnings(true);
            in->processMemoryFile("pages.pdf", data.constData(), size_t(data.size()));
            sources.push_back(std::move(in));
        }
        QPDF* out = sources.front().get();
        QPDFPageDocumentHelper outPages(*out);
        // Where each document's pages begin in the whole, and how many.
        std::vector<std::pair<qint64, qint64>> spans;
        spans.emplace_back(0, qint64(outPages.getAllPages().size()));
        for (size_t i = 1; i < sources.size(); ++i) {
            const std::vector<QPDFPageObjectHelper> added = QPDFPageDocumentHelper(*sources[i]).getAllPages();
            spans.emplace_back(spans.back().first + spans.back().second, qint64(added.size()));
            for (const QPDFPageObjectHelper& page : added)
                outPages.addPage(page, false);
        }

        std::vector<QPDFObjectHandle> pages;
        for (QPDFPageObjectHelper& page : outPages.getAllPages())
            pages.push_back(page.getObjectHandle());
        out->getRoot().removeKey("/Outlines");
        if (!outline.isEmpty()) {
            QPDFObjectHandle root = out->makeIndirectObject(QPDFObjectHandle::newDictionary());
            int budget = kMaxEntries;
            const std::vector<QPDFObjectHandle> top = writeEntries(*out, outline, root, pages, spans, 0, budget);
            if (!top.empty()) {
                root.replaceKey("/Type", QPDFObjectHandle::newName("/Outlines"));
                root.replaceKey("/First", top.front());
                root.replaceKey("/Last", top.back());
                root.replaceKey("/Count", QPDFObjectHandle::newInteger(int(top.size())));
                out->getRoot().replaceKey("/Outlines", root);
                // A reader opens the document with its contents beside it.
                out->getRoot().replaceKey("/PageMode", QPDFObjectHandle::newName("/UseOutlines"));
            }
        }
        QPDFWriter writer(*out);
        writer.setOutputMemory();
        writer.setStaticID(false);
        writer.write();
        std::shared_ptr<Buffer> buffer = writer.getBufferSharedPointer();
        return QByteArray(reinterpret_cast<const char*>(buffer->getBuffer()), qsizetype(buffer->getSize()));
    } catch (const std::exception& e) {
        qWarning("PDF pages not joined: %s", e.what());
        return fail();
    }
}

} // namespace wf::PdfOutline
