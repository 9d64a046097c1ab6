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
#include <qpdf/QPDFOutlineDocumentHelper.hh>
#include <qpdf/QPDFOutlineObjectHelper.hh>
#include <qpdf/QPDFPageDocumentHelper.hh>
#include <qpdf/QPDFWriter.hh>

#include <map>
#include <memory>
#include <set>

namespace wf::PdfPages {

namespace {

constexpr int kWriteFailed = 512;
// Outlines of hostile files may nest without end: deeper entries are left out.
constexpr int kMaxOutlineDepth = 64;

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

// The new outline entries below parent, made from the source entries. Each
// keeps its title; its destination keeps the source's view parameters with
// the copied page. Answers the entries made, in order.
std::vector<QPDFObjectHandle> copyOutline(QPDF& out, std::vector<QPDFOutlineObjectHelper> items,
                                          const std::map<QPDFObjGen, QPDFObjectHandle>& pageMap,
                                          QPDFObjectHandle parent, int depth, std::set<QPDFObjGen>& seen)
{
    std::vector<QPDFObjectHandle> made;
    if (depth > kMaxOutlineDepth)
        return made;
    for (QPDFOutlineObjectHelper& item : items) {
        // An outline that leads back into itself is read once.
        const QPDFObjGen og = item.getObjectHandle().getObjGen();
        if (og.isIndirect() && !seen.insert(og).second)
            continue;
        QPDFObjectHandle entry = out.makeIndirectObject(QPDFObjectHandle::newDictionary());
        const std::vector<QPDFObjectHandle> kids = copyOutline(out, item.getKids(), pageMap, entry, depth + 1, seen);

        QPDFObjectHandle newPage;
        QPDFObjectHandle dest = item.getDest();
        QPDFObjectHandle destPage = item.getDestPage();
        if (destPage.isIndirect()) {
            const auto found = pageMap.find(destPage.getObjGen());
            if (found != pageMap.end())
                newPage = found->second;
        }
        if (!newPage.isInitialized() && kids.empty())
            continue;  // leads to a page that was left out

        entry.replaceKey("/Title", QPDFObjectHandle::newUnicodeString(item.getTitle()));
        entry.replaceKey("/Parent", parent);
        if (newPage.isInitialized()) {
            QPDFObjectHandle array = QPDFObjectHandle::newArray();
            array.appendItem(newPage);
            bool viewKept = false;
            if (dest.isArray() && dest.getArrayNItems() >= 2) {
                // The view: a name and numbers (or nulls), nothing else.
                std::vector<QPDFObjectHandle> rest;
                bool plain = dest.getArrayItem(1).isName();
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
            entry.replaceKey("/Count", QPDFObjectHandle::newInteger(item.getCount() < 0 ? -count : count));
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

    QPDFOutlineDocumentHelper outlines(in);
    if (outlines.hasOutlines()) {
        QPDFObjectHandle root = out.makeIndirectObject(QPDFObjectHandle::newDictionary());
        std::set<QPDFObjGen> seen;
        const std::vector<QPDFObjectHandle> top =
            copyOutline(out, outlines.getTopLevelOutlines(), pageMap, root, 0, seen);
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
