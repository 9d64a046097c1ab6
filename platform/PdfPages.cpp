#include "platform/PdfPages.h"

#include "platform/AtomicFile.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>

// Only std::shared_ptr of qpdf's interface is used, no PointerHolder.
#define POINTERHOLDER_TRANSITION 4
#include <qpdf/Buffer.hh>
#include <qpdf/QPDF.hh>
#include <qpdf/QPDFObjectHandle.hh>
#include <qpdf/QPDFNameTreeObjectHelper.hh>
#include <qpdf/QPDFPageDocumentHelper.hh>
#include <qpdf/QPDFWriter.hh>

#include <map>
#include <memory>
#include <set>

namespace wf::PdfPages {

namespace {

constexpr int kWriteFailed = 512;
// Outlines of hostile files may nest without end: deeper entries are left
// out, and no more entries than this are read.
constexpr int kMaxOutlineDepth = 64;
constexpr int kMaxOutlineEntries = 100000;

QString tr(const char* text)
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
    int budget = kMaxOutlineEntries;
};

// A destination by its name: the catalog's name tree of destinations, then
// its older dictionary.
QPDFObjectHandle namedDestination(QPDF& in, QPDFObjectHandle name)
{
    const std::string key = name.isName() ? name.getName().substr(1) : name.getUTF8Value();
    QPDFObjectHandle root = in.getRoot();
    QPDFObjectHandle names = root.getKey("/Names");
    if (names.isDictionary() && names.getKey("/Dests").isDictionary()) {
        QPDFNameTreeObjectHelper tree(names.getKey("/Dests"), in, false);
        QPDFObjectHandle found;
        if (tree.findObject(key, found))
            return found;
    }
    QPDFObjectHandle dests = root.getKey("/Dests");
    if (dests.isDictionary())
        return dests.getKey("/" + key);
    return QPDFObjectHandle::newNull();
}

// The explicit destination array of an entry ("/Dest", or a GoTo action's
// "/D"), names and dictionaries followed a few steps; null for none.
QPDFObjectHandle entryDestination(QPDF& in, QPDFObjectHandle item)
{
    QPDFObjectHandle dest = item.getKey("/Dest");
    if (dest.isNull()) {
        QPDFObjectHandle action = item.getKey("/A");
        if (action.isDictionary() && action.getKey("/S").isNameAndEquals("/GoTo"))
            dest = action.getKey("/D");
    }
    for (int step = 0; step < 4 && !dest.isArray(); ++step) {
        if (dest.isName() || dest.isString())
            dest = namedDestination(in, dest);
        else if (dest.isDictionary())
            dest = dest.getKey("/D");
        else
            break;
    }
    return dest.isArray() ? dest : QPDFObjectHandle::newNull();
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
    if (depth > kMaxOutlineDepth)
        return made;
    for (QPDFObjectHandle item = first; item.isDictionary(); item = item.getKey("/Next")) {
        // An entry met before (a loop) ends the chain, as does the budget.
        if (!item.isIndirect() || !walk.seen.insert(item.getObjGen()).second || --walk.budget < 0)
            break;
        QPDFObjectHandle entry = out.makeIndirectObject(QPDFObjectHandle::newDictionary());
        const std::vector<QPDFObjectHandle> kids =
            copyOutline(in, out, item.getKey("/First"), pageMap, entry, depth + 1, walk);

        QPDFObjectHandle newPage;
        QPDFObjectHandle dest = entryDestination(in, item);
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
        if (newPage.isInitialized()) {
            QPDFObjectHandle array = QPDFObjectHandle::newArray();
            array.appendItem(newPage);
            bool viewKept = false;
            if (dest.getArrayNItems() >= 2 && dest.getArrayItem(1).isName()) {
                // The view: a name and numbers (or nulls), nothing else.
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
            entry.replaceKey("/Dest", array);
        }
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

bool writeSubset(QPDF& in, const QList<qint64>& pageIndexes, const QString& destinationPath, Error* error,
                 const std::function<bool(int, int)>& progress)
{
    QPDFPageDocumentHelper inPages(in);
    const std::vector<QPDFPageObjectHelper> pages = inPages.getAllPages();
    std::set<qint64> wanted;
    for (qint64 i : pageIndexes)
        if (i >= 0 && i < qint64(pages.size()))
            wanted.insert(i);
    if (wanted.empty()) {
        setError(error, NSCocoaErrorDomain, kWriteFailed, tr("None of the pages to export is in the book."));
        return false;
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

    QPDFWriter writer(out);
    writer.setOutputMemory();
    writer.setStaticID(false);
    if (progress)
        writer.registerProgressReporter(
            std::make_shared<ProgressReporter>(progress, int(wanted.size())));
    writer.write();
    std::shared_ptr<Buffer> buffer = writer.getBufferSharedPointer();
    const QByteArray data(reinterpret_cast<const char*>(buffer->getBuffer()), qsizetype(buffer->getSize()));
    if (!writeFileAtomically(destinationPath, data)) {
        setError(error, NSCocoaErrorDomain, kWriteFailed,
                 tr("The file “%1” could not be written.").arg(QFileInfo(destinationPath).fileName()));
        return false;
    }
    return true;
}

template <typename Open>
bool guarded(Open open, const QList<qint64>& pageIndexes, const QString& destinationPath, Error* error,
             const std::function<bool(int, int)>& progress)
{
    try {
        QPDF in;
        in.setSuppressWarnings(true);
        open(in);
        return writeSubset(in, pageIndexes, destinationPath, error, progress);
    } catch (const std::exception& e) {
        qWarning("PDF pages not written: %s", e.what());
        setError(error, NSCocoaErrorDomain, kWriteFailed, tr("The pages could not be read from the PDF document."));
        return false;
    }
}

} // namespace

bool writePages(const QString& sourcePath, const QList<qint64>& pageIndexes, const QString& destinationPath,
                Error* error, const QByteArray& password, const std::function<bool(int, int)>& progress)
{
    const QByteArray path = QFile::encodeName(sourcePath);
    return guarded(
        [&](QPDF& in) { in.processFile(path.constData(), password.isEmpty() ? nullptr : password.constData()); },
        pageIndexes, destinationPath, error, progress);
}

bool writePagesFromData(const QByteArray& source, const QList<qint64>& pageIndexes, const QString& destinationPath,
                        Error* error)
{
    return guarded([&](QPDF& in) { in.processMemoryFile("pages.pdf", source.constData(), size_t(source.size())); },
                   pageIndexes, destinationPath, error, {});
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

} // namespace wf::PdfPages
