#include "platform/PdfPages.h"

#include "platform/AtomicFile.h"
#include "platform/PdfDestinations.h"
#include "platform/PdfOutlineWalk.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QUrl>

// Only std::shared_ptr of qpdf's interface is used, no PointerHolder.
#define POINTERHOLDER_TRANSITION 4
#include <qpdf/Buffer.hh>
#include <qpdf/Pl_Buffer.hh>
#include <qpdf/QPDF.hh>
#include <qpdf/QPDFObjectHandle.hh>
#include <qpdf/QPDFPageDocumentHelper.hh>
#include <qpdf/QPDFWriter.hh>

#include <map>
#include <optional>
#include <memory>
#include <set>
#include <utility>

namespace wf::PdfPages {

namespace {

constexpr int kWriteFailed = 512;

QString trPages(const char* text)
{
    return QCoreApplication::translate("PdfPages", text);
}

// Receives the writer's percentage; a stop asked for ends the write with an exception.
class ProgressReporter : public QPDFWriter::ProgressReporter {
public:
    ProgressReporter(std::function<bool(int, int)> progress, int total) : m_progress(std::move(progress)), m_total(total) {}
    void reportProgress(int percent) override
    {
        if (m_progress && !m_progress(m_total * percent / 100, m_total))
            throw std::runtime_error("stopped");
    }

private:
    std::function<bool(int, int)> m_progress;
    int m_total;
};

// What an outline walk may still take: hostile outlines lead back into
// themselves or nest without end, so each entry is taken once, and only so
// many (the library's own outline reader builds the whole tree eagerly and
// has no such guard).
struct OutlineWalk {
    std::set<QPDFObjGen> seen;
    int budget = PdfOutlineWalk::kMostEntries;
};

// The source destination dest moved to newPage of the new document: the
// page and the source's view (a name and numbers or nulls, nothing else;
// else the whole page).
QPDFObjectHandle destinationOnPage(QPDFObjectHandle dest, QPDFObjectHandle newPage)
{
    QPDFObjectHandle array = QPDFObjectHandle::newArray();
    array.appendItem(newPage);
    bool viewKept = false;
    if (dest.getArrayNItems() >= 2 && dest.getArrayItem(1).isName()) {
        std::vector<QPDFObjectHandle> rest;
        bool plain = true;
        for (int i = 1; plain && i < dest.getArrayNItems() && i < 6; ++i) {
            QPDFObjectHandle v = dest.getArrayItem(i);
            plain = v.isName() || v.isNumber() || v.isNull();
            rest.push_back(v);
        }
        if (plain) {
            for (QPDFObjectHandle& v : rest)
                array.appendItem(v.shallowCopy());
            viewKept = true;
        }
    }
    if (!viewKept)
        array.appendItem(QPDFObjectHandle::newName("/Fit"));
    return array;
}

// The links of the copied pages that lead within the document: a link to a
// page that was kept leads to its copy (the library leaves references to
// pages it had not copied yet as null, and named destinations are not
// copied at all); a link to a page that was left out goes. Links elsewhere
// (addresses, other files) stay as they are. Copied annotations are in the
// source's order.
void relinkAnnotations(QPDF& in, const std::vector<QPDFPageObjectHelper>& sourcePages,
                       const std::vector<qint64>& keptIndexes, const std::vector<QPDFPageObjectHelper>& copied,
                       const std::map<QPDFObjGen, QPDFObjectHandle>& pageMap)
{
    for (size_t k = 0; k < keptIndexes.size() && k < copied.size(); ++k) {
        QPDFObjectHandle sourcePage = sourcePages[size_t(keptIndexes[k])].getObjectHandle();
        QPDFObjectHandle sourceAnnots = sourcePage.getKey("/Annots");
        QPDFObjectHandle copiedPage = copied[k].getObjectHandle();
        QPDFObjectHandle copiedAnnots = copiedPage.getKey("/Annots");
        if (!sourceAnnots.isArray() || !copiedAnnots.isArray() ||
            sourceAnnots.getArrayNItems() != copiedAnnots.getArrayNItems())
            continue;
        QPDFObjectHandle kept = QPDFObjectHandle::newArray();
        bool changed = false;
        for (int i = 0; i < sourceAnnots.getArrayNItems(); ++i) {
            QPDFObjectHandle source = sourceAnnots.getArrayItem(i);
            QPDFObjectHandle copy = copiedAnnots.getArrayItem(i);
            const bool internal =
                source.isDictionary() && copy.isDictionary() && source.getKey("/Subtype").isNameAndEquals("/Link") &&
                (source.hasKey("/Dest") ||
                 (source.getKey("/A").isDictionary() && source.getKey("/A").getKey("/S").isNameAndEquals("/GoTo")));
            if (!internal) {
                kept.appendItem(copy);
                continue;
            }
            changed = true;
            QPDFObjectHandle dest = PdfDestinations::entryDestination(in, source);
            QPDFObjectHandle target;
            if (dest.isArray() && dest.getArrayNItems() >= 1 && dest.getArrayItem(0).isIndirect()) {
                const auto found = pageMap.find(dest.getArrayItem(0).getObjGen());
                if (found != pageMap.end())
                    target = found->second;
            }
            if (!target.isInitialized())
                continue;  // leads to a page that is not in this document
            copy.removeKey("/A");
            copy.replaceKey("/Dest", destinationOnPage(dest, target));
            kept.appendItem(copy);
        }
        if (changed)
            copiedPage.replaceKey("/Annots", kept);
    }
}

// The new outline entries below parent, made from the chain of source
// entries that starts at first. Each keeps its title; its destination keeps
// the source's view parameters with the copied page. Answers the entries
// made, in order.
std::vector<QPDFObjectHandle> copyOutline(QPDF& in, QPDF& out, QPDFObjectHandle first,
                                          const std::map<QPDFObjGen, QPDFObjectHandle>& pageMap,
                                          QPDFObjectHandle parent, int depth, OutlineWalk& walk)
{
    std::vector<QPDFObjectHandle> made;
    if (depth >= PdfOutlineWalk::kMostLevels)
        return made;
    for (QPDFObjectHandle item = first; item.isDictionary(); item = item.getKey("/Next")) {
        // An entry met before (a loop) ends the chain, as does the budget.
        if (!item.isIndirect() || !walk.seen.insert(item.getObjGen()).second || --walk.budget < 0)
            break;
        QPDFObjectHandle entry = out.makeIndirectObject(QPDFObjectHandle::newDictionary());
        const std::vector<QPDFObjectHandle> kids =
            copyOutline(in, out, item.getKey("/First"), pageMap, entry, depth + 1, walk);

        QPDFObjectHandle newPage;
        QPDFObjectHandle dest = PdfDestinations::entryDestination(in, item);
        if (dest.isArray() && dest.getArrayNItems() >= 1 && dest.getArrayItem(0).isIndirect()) {
            const auto found = pageMap.find(dest.getArrayItem(0).getObjGen());
            if (found != pageMap.end())
                newPage = found->second;
        }
        if (!newPage.isInitialized() && kids.empty())
            continue;  // leads to a page that was left out

        QPDFObjectHandle title = item.getKey("/Title");
        entry.replaceKey("/Title", QPDFObjectHandle::newUnicodeString(title.isString() ? title.getUTF8Value() : ""));
        entry.replaceKey("/Parent", parent);
        if (newPage.isInitialized())
            entry.replaceKey("/Dest", destinationOnPage(dest, newPage));
        if (!kids.empty()) {
            entry.replaceKey("/First", kids.front());
            entry.replaceKey("/Last", kids.back());
            // Closed entries keep their kids folded.
            const int count = int(kids.size());
            QPDFObjectHandle sourceCount = item.getKey("/Count");
            const bool closed = sourceCount.isInteger() && sourceCount.getIntValue() < 0;
            entry.replaceKey("/Count", QPDFObjectHandle::newInteger(closed ? -count : count));
        }
        made.push_back(entry);
    }
    for (size_t i = 0; i < made.size(); ++i) {
        if (i > 0)
            made[i].replaceKey("/Prev", made[i - 1]);
        if (i + 1 < made.size())
            made[i].replaceKey("/Next", made[i + 1]);
    }
    return made;
}

// Lays each page of the overlay over its page: pageFor gives the page of a
// source page index (null: not written). The page's own content is wrapped
// in q/Q so that whatever state it leaves does not move the marks.
// The marks' documents must live until the target is written: qpdf copies
// the data of foreign streams only then.
void applyOverlay(QPDF& target, QPDF& marks, QPDF& multipliedMarks,
                  const std::function<std::optional<QPDFPageObjectHelper>(qint64)>& pageFor, const Overlay& overlay)
{
    if (!overlay.hasMarks())
        return;
    marks.setSuppressWarnings(true);
    marks.processMemoryFile("overlay.pdf", overlay.pdf.constData(), size_t(overlay.pdf.size()));
    std::vector<QPDFPageObjectHelper> markPages = QPDFPageDocumentHelper(marks).getAllPages();
    std::vector<QPDFPageObjectHelper> multipliedPages;
    if (!overlay.multiplied.isEmpty()) {
        multipliedMarks.setSuppressWarnings(true);
        multipliedMarks.processMemoryFile("multiplied.pdf", overlay.multiplied.constData(),
                                          size_t(overlay.multiplied.size()));
        multipliedPages = QPDFPageDocumentHelper(multipliedMarks).getAllPages();
    }
    target.pushInheritedAttributesToPage();
    const size_t n = std::min(markPages.size(), size_t(overlay.pages.size()));
    for (size_t k = 0; k < n; ++k) {
        std::optional<QPDFPageObjectHelper> page = pageFor(overlay.pages.at(qsizetype(k)));
        if (!page)
            continue;
        const QRectF box = overlay.boxes.value(qsizetype(k));
        if (box.isEmpty())
            continue;
        QPDFObjectHandle pageObject = page->getObjectHandle();
        QPDFObjectHandle resources = pageObject.getKey("/Resources");
        if (!resources.isDictionary()) {
            resources = QPDFObjectHandle::newDictionary();
            pageObject.replaceKey("/Resources", resources);
        }
        QPDFObjectHandle xobjects = resources.getKey("/XObject");
        if (!xobjects.isDictionary()) {
            xobjects = QPDFObjectHandle::newDictionary();
            resources.replaceKey("/XObject", xobjects);
        }
        // Page space is y up: the box's top() is its lowest y.
        const QPDFObjectHandle::Rectangle rect(box.left(), box.top(), box.right(), box.bottom());
        std::string placing;
        if (k < multipliedPages.size()) {
            QPDFObjectHandle form = target.copyForeignObject(multipliedPages[k].getFormXObjectForPage());
            // An isolated group would be multiplied as one flat picture.
            form.getDict().removeKey("/Group");
            int suffix = 1;
            const std::string name = resources.getUniqueResourceName("/WfMultiplied", suffix);
            xobjects.replaceKey(name, form);
            QPDFObjectHandle states = resources.getKey("/ExtGState");
            if (!states.isDictionary()) {
                states = QPDFObjectHandle::newDictionary();
                resources.replaceKey("/ExtGState", states);
            }
            QPDFObjectHandle multiply = QPDFObjectHandle::newDictionary();
            multiply.replaceKey("/Type", QPDFObjectHandle::newName("/ExtGState"));
            multiply.replaceKey("/BM", QPDFObjectHandle::newName("/Multiply"));
            suffix = 1;
            const std::string state = resources.getUniqueResourceName("/WfMultiply", suffix);
            states.replaceKey(state, multiply);
            placing += "q " + state + " gs\n" + page->placeFormXObject(form, name, rect, false, true, true) + "\nQ\n";
        }
        QPDFObjectHandle form = target.copyForeignObject(markPages[k].getFormXObjectForPage());
        int suffix = 1;
        const std::string name = resources.getUniqueResourceName("/WfMarks", suffix);
        xobjects.replaceKey(name, form);
        placing += page->placeFormXObject(form, name, rect, false, true, true) + "\n";
        page->addPageContents(target.newStream("q\n"), true);
        page->addPageContents(target.newStream("Q\n" + placing), false);
    }
}

// The reader's links as link annotations of the pages written: pageFor
// gives the page written for a source page index (none: not written). A
// link to a page that is not written is left out. The marks draw the link's
// frame, so the annotation has none of its own.
void addReaderLinks(QPDF& target, const std::function<std::optional<QPDFPageObjectHelper>(qint64)>& pageFor,
                    const Overlay& overlay)
{
    for (const Overlay::Link& link : overlay.links) {
        std::optional<QPDFPageObjectHelper> page = pageFor(link.page);
        if (!page || link.rect.isEmpty())
            continue;
        QPDFObjectHandle annot = QPDFObjectHandle::newDictionary();
        if (link.targetPage >= 0) {
            std::optional<QPDFPageObjectHelper> to = pageFor(link.targetPage);
            if (!to)
                continue;
            QPDFObjectHandle dest = QPDFObjectHandle::newArray();
            dest.appendItem(to->getObjectHandle());
            dest.appendItem(QPDFObjectHandle::newName("/XYZ"));
            dest.appendItem(QPDFObjectHandle::newReal(link.targetPoint.x(), 3));
            dest.appendItem(QPDFObjectHandle::newReal(link.targetPoint.y(), 3));
            dest.appendItem(QPDFObjectHandle::newNull());
            annot.replaceKey("/Dest", dest);
        } else if (!link.uri.isEmpty()) {
            QPDFObjectHandle action = QPDFObjectHandle::newDictionary();
            action.replaceKey("/Type", QPDFObjectHandle::newName("/Action"));
            action.replaceKey("/S", QPDFObjectHandle::newName("/URI"));
            // A URI is seven-bit text; anything else in it is percent-encoded.
            action.replaceKey("/URI", QPDFObjectHandle::newString(QUrl(link.uri).toEncoded().toStdString()));
            annot.replaceKey("/A", action);
        } else {
            continue;
        }
        annot.replaceKey("/Type", QPDFObjectHandle::newName("/Annot"));
        annot.replaceKey("/Subtype", QPDFObjectHandle::newName("/Link"));
        // Page space is y up: the rectangle's top() is its lowest y.
        annot.replaceKey("/Rect", QPDFObjectHandle::newArray(QPDFObjectHandle::Rectangle(
                                      link.rect.left(), link.rect.top(), link.rect.right(), link.rect.bottom())));
        annot.replaceKey("/Border", QPDFObjectHandle::parse("[0 0 0]"));
        QPDFObjectHandle pageObject = page->getObjectHandle();
        annot.replaceKey("/P", pageObject);
        // A new array: the page's own may be shared with other pages.
        QPDFObjectHandle annots = QPDFObjectHandle::newArray();
        if (QPDFObjectHandle old = pageObject.getKey("/Annots"); old.isArray())
            for (int i = 0; i < old.getArrayNItems(); ++i)
                annots.appendItem(old.getArrayItem(i));
        annots.appendItem(target.makeIndirectObject(annot));
        pageObject.replaceKey("/Annots", annots);
    }
}

// An affine map of PDF space, [a b c d e f] as "cm" takes it.
struct Affine {
    double a = 1, b = 0, c = 0, d = 1, e = 0, f = 0;
    QPointF map(QPointF p) const { return {a * p.x() + c * p.y() + e, b * p.x() + d * p.y() + f}; }
    // This map, then `next`.
    Affine then(const Affine& n) const
    {
        return {a * n.a + b * n.c, a * n.b + b * n.d, c * n.a + d * n.c,
                c * n.b + d * n.d, e * n.a + f * n.c + n.e, e * n.b + f * n.d + n.f};
    }
};

Affine affineOf(QPDFObjectHandle matrix)
{
    Affine m;
    if (matrix.isArray() && matrix.getArrayNItems() == 6) {
        double v[6];
        for (int i = 0; i < 6; ++i)
            if (!matrix.getArrayItem(i).getValueAsNumber(v[i]))
                return Affine();
        m = Affine{v[0], v[1], v[2], v[3], v[4], v[5]};
    }
    return m;
}

QRectF boundsOf(const Affine& m, const QRectF& r)
{
    const QPointF p[] = {m.map(r.topLeft()), m.map(r.topRight()), m.map(r.bottomLeft()), m.map(r.bottomRight())};
    double x0 = p[0].x(), x1 = x0, y0 = p[0].y(), y1 = y0;
    for (const QPointF& q : p) {
        x0 = std::min(x0, q.x());
        x1 = std::max(x1, q.x());
        y0 = std::min(y0, q.y());
        y1 = std::max(y1, q.y());
    }
    return QRectF(QPointF(x0, y0), QPointF(x1, y1));
}

// An array of numbers mapped pairwise (a /Rect as its bounds).
void mapAnnotationGeometry(QPDFObjectHandle annot, const Affine& m)
{
    QPDFObjectHandle rect = annot.getKey("/Rect");
    if (rect.isRectangle()) {
        const QPDFObjectHandle::Rectangle r = rect.getArrayAsRectangle();
        const QRectF mapped = boundsOf(m, QRectF(QPointF(r.llx, r.lly), QPointF(r.urx, r.ury)));
        annot.replaceKey("/Rect", QPDFObjectHandle::newArray(QPDFObjectHandle::Rectangle(
                                      mapped.left(), mapped.top(), mapped.right(), mapped.bottom())));
    }
    QPDFObjectHandle quads = annot.getKey("/QuadPoints");
    if (quads.isArray() && quads.getArrayNItems() % 2 == 0) {
        QPDFObjectHandle out = QPDFObjectHandle::newArray();
        for (int i = 0; i + 1 < quads.getArrayNItems(); i += 2) {
            double x = 0, y = 0;
            quads.getArrayItem(i).getValueAsNumber(x);
            quads.getArrayItem(i + 1).getValueAsNumber(y);
            const QPointF p = m.map(QPointF(x, y));
            out.appendItem(QPDFObjectHandle::newReal(p.x(), 3));
            out.appendItem(QPDFObjectHandle::newReal(p.y(), 3));
        }
        annot.replaceKey("/QuadPoints", out);
    }
    // The appearance was made for the old place and size.
    annot.removeKey("/AP");
}

// Each page becomes a sheet of the paper holding the page as a form.
void putOnSheets(QPDF& out, const std::vector<QPDFPageObjectHelper>& pages, const Sheets& sheets)
{
    if (sheets.isEmpty())
        return;
    const double paperWidth = sheets.paper.width(), paperHeight = sheets.paper.height();
    for (QPDFPageObjectHelper page : pages) {
        QPDFObjectHandle form = page.getFormXObjectForPage(true);
        // The form reads its page's content when written; that content is
        // replaced below, so the form takes its own copy now.
        Pl_Buffer buffer("page content");
        page.pipeContents(&buffer);
        std::shared_ptr<Buffer> content = buffer.getBufferSharedPointer();
        form.replaceStreamData(std::string(content ? reinterpret_cast<const char*>(content->getBuffer()) : "",
                                           content ? content->getSize() : 0),
                               QPDFObjectHandle::newNull(), QPDFObjectHandle::newNull());
        // The page as shown: its box through its turn.
        const Affine formMatrix = affineOf(form.getDict().getKey("/Matrix"));
        QPDFObjectHandle bbox = form.getDict().getKey("/BBox");
        if (!bbox.isRectangle())
            continue;
        const QPDFObjectHandle::Rectangle b = bbox.getArrayAsRectangle();
        const QRectF shown = boundsOf(formMatrix, QRectF(QPointF(b.llx, b.lly), QPointF(b.urx, b.ury)));
        if (shown.isEmpty())
            continue;
        bool turned = false;
        const QRectF target = sheets.place(shown.size(), &turned);
        if (target.isEmpty())
            continue;
        // Paper space is y up.
        const double tx = target.left(), ty = paperHeight - target.bottom();
        const double scale = turned ? target.height() / shown.width() : target.width() / shown.width();
        Affine fit{scale, 0, 0, scale, -scale * shown.left(), -scale * shown.top()};
        if (turned)
            fit = fit.then(Affine{0, -1, 1, 0, tx, ty + target.height()});
        else
            fit = fit.then(Affine{1, 0, 0, 1, tx, ty});

        QPDFObjectHandle dict = page.getObjectHandle();
        QPDFObjectHandle annots = dict.getKey("/Annots");
        if (annots.isArray()) {
            const Affine total = formMatrix.then(fit);
            for (int i = 0; i < annots.getArrayNItems(); ++i)
                if (QPDFObjectHandle annot = annots.getArrayItem(i); annot.isDictionary())
                    mapAnnotationGeometry(annot, total);
        }
        for (const char* key : {"/CropBox", "/TrimBox", "/BleedBox", "/ArtBox", "/Rotate", "/UserUnit"})
            dict.removeKey(key);
        dict.replaceKey("/MediaBox",
                        QPDFObjectHandle::newArray(QPDFObjectHandle::Rectangle(0, 0, paperWidth, paperHeight)));
        QPDFObjectHandle xobjects = QPDFObjectHandle::newDictionary();
        xobjects.replaceKey("/WfPage", form);
        QPDFObjectHandle resources = QPDFObjectHandle::newDictionary();
        resources.replaceKey("/XObject", xobjects);
        dict.replaceKey("/Resources", resources);
        const std::string placing = "q " + std::to_string(fit.a) + ' ' + std::to_string(fit.b) + ' ' +
                                    std::to_string(fit.c) + ' ' + std::to_string(fit.d) + ' ' +
                                    std::to_string(fit.e) + ' ' + std::to_string(fit.f) + " cm /WfPage Do Q\n";
        dict.replaceKey("/Contents", out.newStream(placing));
    }
}

QByteArray serialized(QPDF& pdf, int total, const std::function<bool(int, int)>& progress, bool preserveEncryption)
{
    QPDFWriter writer(pdf);
    writer.setOutputMemory();
    writer.setStaticID(false);
    writer.setPreserveEncryption(preserveEncryption);
    if (progress)
        writer.registerProgressReporter(std::make_shared<ProgressReporter>(progress, total));
    writer.write();
    std::shared_ptr<Buffer> buffer = writer.getBufferSharedPointer();
    return QByteArray(reinterpret_cast<const char*>(buffer->getBuffer()), qsizetype(buffer->getSize()));
}

bool writeData(const QByteArray& data, const QString& destinationPath, Error* error)
{
    if (!writeFileAtomically(destinationPath, data)) {
        setError(error, NSCocoaErrorDomain, kWriteFailed,
                 trPages("The file “%1” could not be written.").arg(QFileInfo(destinationPath).fileName()));
        return false;
    }
    return true;
}

// The pages (empty: all) of the source, with the overlay, as a new document
// with the outline entries that lead to them; empty with an error when none
// of the pages is in the source.
QByteArray subsetData(QPDF& in, const QList<qint64>& pageIndexes, Error* error,
                      const std::function<bool(int, int)>& progress, const Overlay& overlay,
                      const Sheets& sheets = {})
{
    QPDFPageDocumentHelper inPages(in);
    const std::vector<QPDFPageObjectHelper> pages = inPages.getAllPages();
    std::set<qint64> wanted;
    for (qint64 i : pageIndexes)
        if (i >= 0 && i < qint64(pages.size()))
            wanted.insert(i);
    if (pageIndexes.isEmpty())
        for (qint64 i = 0; i < qint64(pages.size()); ++i)
            wanted.insert(i);
    if (wanted.empty()) {
        setError(error, NSCocoaErrorDomain, kWriteFailed, trPages("None of the pages to export is in the book."));
        return {};
    }

    QPDF out;
    out.emptyPDF();
    QPDFPageDocumentHelper outPages(out);
    for (qint64 i : wanted)
        outPages.addPage(pages[size_t(i)], false);
    const std::vector<QPDFPageObjectHelper> copied = outPages.getAllPages();
    std::map<QPDFObjGen, QPDFObjectHandle> pageMap;
    size_t k = 0;
    for (qint64 i : wanted)
        pageMap[pages[size_t(i)].getObjectHandle().getObjGen()] = copied[k++].getObjectHandle();
    relinkAnnotations(in, pages, std::vector<qint64>(wanted.begin(), wanted.end()), copied, pageMap);

    QPDFObjectHandle outlines = in.getRoot().getKey("/Outlines");
    if (outlines.isDictionary()) {
        QPDFObjectHandle root = out.makeIndirectObject(QPDFObjectHandle::newDictionary());
        OutlineWalk walk;
        if (outlines.isIndirect())
            walk.seen.insert(outlines.getObjGen());
        const std::vector<QPDFObjectHandle> top =
            copyOutline(in, out, outlines.getKey("/First"), pageMap, root, 0, walk);
        if (!top.empty()) {
            root.replaceKey("/Type", QPDFObjectHandle::newName("/Outlines"));
            root.replaceKey("/First", top.front());
            root.replaceKey("/Last", top.back());
            root.replaceKey("/Count", QPDFObjectHandle::newInteger(int(top.size())));
            out.getRoot().replaceKey("/Outlines", root);
        }
    }
    QPDFObjectHandle info = in.getTrailer().getKey("/Info");
    if (info.isIndirect() && info.isDictionary())
        out.getTrailer().replaceKey("/Info", out.copyForeignObject(info));

    std::map<qint64, size_t> copiedOf;
    k = 0;
    for (qint64 i : wanted)
        copiedOf[i] = k++;
    const auto pageFor = [&](qint64 index) -> std::optional<QPDFPageObjectHelper> {
        const auto found = copiedOf.find(index);
        if (found == copiedOf.end())
            return std::nullopt;
        return copied[found->second];
    };
    QPDF marks, multipliedMarks;
    applyOverlay(out, marks, multipliedMarks, pageFor, overlay);
    addReaderLinks(out, pageFor, overlay);
    putOnSheets(out, copied, sheets);
    return serialized(out, int(wanted.size()), progress, false);
}

// Opens the source (a file, else the data) and runs the work on it; the
// source is untrusted, so any failure of the library becomes an error.
template <typename Work>
auto guarded(const QString& sourcePath, const QByteArray& sourceData, const QByteArray& password, Error* error,
             Work work) -> decltype(work(std::declval<QPDF&>()))
{
    try {
        QPDF in;
        in.setSuppressWarnings(true);
        if (!sourcePath.isEmpty()) {
            const QByteArray path = QFile::encodeName(sourcePath);
            in.processFile(path.constData(), password.isEmpty() ? nullptr : password.constData());
        } else {
            in.processMemoryFile("pages.pdf", sourceData.constData(), size_t(sourceData.size()),
                                 password.isEmpty() ? nullptr : password.constData());
        }
        return work(in);
    } catch (const std::exception& e) {
        qWarning("PDF pages not written: %s", e.what());
        setError(error, NSCocoaErrorDomain, kWriteFailed, trPages("The pages could not be read from the PDF document."));
        return {};
    }
}

} // namespace

bool writePages(const QString& sourcePath, const QList<qint64>& pageIndexes, const QString& destinationPath,
                Error* error, const QByteArray& password, const std::function<bool(int, int)>& progress,
                const Overlay& overlay, const Sheets& sheets)
{
    // (An empty list of pages is no page here, unlike pagesData.)
    if (pageIndexes.isEmpty()) {
        setError(error, NSCocoaErrorDomain, kWriteFailed, trPages("None of the pages to export is in the book."));
        return false;
    }
    const QByteArray data = guarded(sourcePath, {}, password, error, [&](QPDF& in) {
        return subsetData(in, pageIndexes, error, progress, overlay, sheets);
    });
    return !data.isEmpty() && writeData(data, destinationPath, error);
}

bool writePagesFromData(const QByteArray& source, const QList<qint64>& pageIndexes, const QString& destinationPath,
                        Error* error, const Sheets& sheets)
{
    if (pageIndexes.isEmpty()) {
        setError(error, NSCocoaErrorDomain, kWriteFailed, trPages("None of the pages to export is in the book."));
        return false;
    }
    const QByteArray data =
        guarded({}, source, {}, error, [&](QPDF& in) { return subsetData(in, pageIndexes, error, {}, {}, sheets); });
    return !data.isEmpty() && writeData(data, destinationPath, error);
}

bool writeDocument(const QString& sourcePath, const QString& destinationPath, Error* error,
                   const QByteArray& password, const std::function<bool(int, int)>& progress, const Overlay& overlay)
{
    if (overlay.isEmpty()) {
        if (copyFileAtomically(sourcePath, destinationPath))
            return true;
        setError(error, NSCocoaErrorDomain, kWriteFailed,
                 trPages("The file “%1” could not be written.").arg(QFileInfo(destinationPath).fileName()));
        return false;
    }
    const QByteArray data = guarded(sourcePath, {}, password, error, [&](QPDF& in) {
        const std::vector<QPDFPageObjectHelper> pages = QPDFPageDocumentHelper(in).getAllPages();
        const auto pageFor = [&](qint64 index) -> std::optional<QPDFPageObjectHelper> {
            if (index < 0 || index >= qint64(pages.size()))
                return std::nullopt;
            return pages[size_t(index)];
        };
        QPDF marks, multipliedMarks;
        applyOverlay(in, marks, multipliedMarks, pageFor, overlay);
        addReaderLinks(in, pageFor, overlay);
        // An encrypted book stays encrypted with its own passwords.
        return serialized(in, int(pages.size()), progress, true);
    });
    return !data.isEmpty() && writeData(data, destinationPath, error);
}

QByteArray pagesData(const QString& sourcePath, const QByteArray& sourceData, const QList<qint64>& pageIndexes,
                     const Overlay& overlay, Error* error, const QByteArray& password)
{
    return guarded(sourcePath, sourceData, password, error,
                   [&](QPDF& in) { return subsetData(in, pageIndexes, error, {}, overlay); });
}

int pageCount(const QString& path, const QByteArray& password)
{
    try {
        QPDF in;
        in.setSuppressWarnings(true);
        const QByteArray name = QFile::encodeName(path);
        in.processFile(name.constData(), password.isEmpty() ? nullptr : password.constData());
        return int(QPDFPageDocumentHelper(in).getAllPages().size());
    } catch (const std::exception&) {
        return -1;
    }
}

QVariantMap documentInformation(const QString& path)
{
    QVariantMap out;
    try {
        QPDF in;
        in.setSuppressWarnings(true);
        const QByteArray name = QFile::encodeName(path);
        in.processFile(name.constData());
        QPDFObjectHandle info = in.getTrailer().getKey("/Info");
        if (!info.isDictionary())
            return out;
        for (const char* key : {"Title", "Author", "Subject", "Keywords"}) {
            QPDFObjectHandle value = info.getKey(std::string("/") + key);
            if (!value.isString())
                continue;
            const QString text = QString::fromStdString(value.getUTF8Value()).trimmed();
            if (!text.isEmpty())
                out.insert(QString::fromLatin1(key), text);
        }
    } catch (const std::exception&) {
        return {};
    }
    return out;
}

} // namespace wf::PdfPages
