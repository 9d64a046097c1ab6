/*
 * Reads a PDF's outline through libqpdf into a tree of entries. read opens the file and finds the
 * outline's root; readChain follows /Next along a level and calls itself for /First, while
 * readDestination fills in each entry's page and place. One Walk serves the whole recursion, so
 * the entries left count across all levels, and setting cut ends the loop at each level on the way
 * back up.
 */
#include "platform/PdfOutlineWalk.h"

#include "platform/PdfDestinations.h"
#include "platform/PdfFileSource.h"

#include <QFile>

#include <qpdf/QPDFPageDocumentHelper.hh>

#include <map>
#include <set>
#include <vector>

namespace wf::PdfOutlineWalk {

namespace {

struct Walk {
    explicit Walk(QPDF& file) : in(file) {}
    QPDF& in;
    int entriesLeft = kMostEntries;
    bool cut = false;
    // The pages by their objects, made when a destination first asks.
    std::map<QPDFObjGen, qint64> pages;
    bool pagesListed = false;
};

std::optional<double> numberAt(QPDFObjectHandle array, int index)
{
    double value = 0;
    if (index < array.getArrayNItems() && array.getArrayItem(index).getValueAsNumber(value))
        return value;
    return std::nullopt;
}

// Leaves page at -1 when the destination is missing or names a page object outside the document's
// page tree.
void readDestination(Walk& walk, QPDFObjectHandle item, Entry& entry)
{
    QPDFObjectHandle dest = PdfDestinations::entryDestination(walk.in, item);
    if (!dest.isArray() || dest.getArrayNItems() < 1)
        return;
    QPDFObjectHandle page = dest.getArrayItem(0);
    long long number = 0;
    if (page.isIndirect()) {
        if (!walk.pagesListed) {
            // Set before the listing, so a listing that throws is not tried again for later
            // entries.
            walk.pagesListed = true;
            qint64 index = 0;
            for (QPDFPageObjectHelper& p : QPDFPageDocumentHelper(walk.in).getAllPages())
                walk.pages.emplace(p.getObjectHandle().getObjGen(), index++);
        }
        const auto found = walk.pages.find(page.getObjGen());
        if (found == walk.pages.end())
            return;
        entry.page = found->second;
    } else if (page.getValueAsInt(number) && number >= 0) {
        entry.page = number;
    } else {
        return;
    }
    // The view's numbers follow its name. /FitR gives left, bottom, right, top: [page /FitR 50 100
    // 300 700] yields left 50 and, from index 5, top 700.
    QPDFObjectHandle kind = dest.getArrayNItems() > 1 ? dest.getArrayItem(1) : QPDFObjectHandle::newNull();
    if (kind.isNameAndEquals("/XYZ")) {
        entry.left = numberAt(dest, 2);
        entry.top = numberAt(dest, 3);
    } else if (kind.isNameAndEquals("/FitH") || kind.isNameAndEquals("/FitBH")) {
        entry.top = numberAt(dest, 2);
    } else if (kind.isNameAndEquals("/FitV") || kind.isNameAndEquals("/FitBV")) {
        entry.left = numberAt(dest, 2);
    } else if (kind.isNameAndEquals("/FitR")) {
        entry.left = numberAt(dest, 2);
        entry.top = numberAt(dest, 5);
    }
}

// The chain of entries that starts at first, one level below the entries
// of ancestors; depth is that level's.
QList<Entry> readChain(Walk& walk, QPDFObjectHandle first, std::vector<QPDFObjGen>& ancestors, int depth)
{
    QList<Entry> entries;
    // A copy for this chain alone: an entry reached again under another parent is read again, and
    // only the shared budget bounds that.
    std::set<QPDFObjGen> met(ancestors.begin(), ancestors.end());
    QPDFObjectHandle item = first;
    while (!walk.cut) {
        try {
            // The last entry's absent /Next reads as null and ends the chain here too.
            if (!item.isIndirect() || !item.isDictionary() || !met.insert(item.getObjGen()).second)
                break;
            // Tested only once a further new entry is found, so an outline of exactly kMostEntries
            // is not cut.
            if (walk.entriesLeft == 0) {
                walk.cut = true;
                break;
            }
            --walk.entriesLeft;
            Entry entry;
            QPDFObjectHandle title = item.getKey("/Title");
            if (title.isString())
                entry.title = QString::fromStdString(title.getUTF8Value());
            long long count = 0;
            entry.open = item.getKey("/Count").getValueAsInt(count) && count > 0;
            readDestination(walk, item, entry);
            QPDFObjectHandle kids = item.getKey("/First");
            if (kids.isIndirect() && kids.isDictionary()) {
                // Levels count from 0: an entry at depth 63 is kept without its children.
                if (depth + 1 >= kMostLevels) {
                    walk.cut = true;
                } else {
                    ancestors.push_back(item.getObjGen());
                    entry.children = readChain(walk, kids, ancestors, depth + 1);
                    ancestors.pop_back();
                }
            }
            entries.append(std::move(entry));
            item = item.getKey("/Next");
        } catch (const std::exception&) {
            // Entries already appended stay; one that throws before its append is lost with its
            // children.
            break;  // a damaged entry ends its chain
        }
    }
    return entries;
}

} // namespace

Outline read(const QString& path, const QByteArray& password)
{
    Outline outline;
    try {
        QPDF in;
        in.setSuppressWarnings(true);
        in.processInputSource(std::make_shared<PdfFileSource>(path),
                              password.isEmpty() ? nullptr : password.constData());
        outline.read = true;
        QPDFObjectHandle catalog = in.getRoot();
        // Suppressed warnings are still recorded, so anyWarnings tells of repairs made up to here.
        outline.pageLabels = in.anyWarnings() || catalog.hasKey("/PageLabels");
        QPDFObjectHandle root = catalog.getKey("/Outlines");
        if (!root.isDictionary())
            return outline;
        Walk walk(in);
        std::vector<QPDFObjGen> ancestors;
        // An entry that leads back to the root then ends its chain.
        if (root.isIndirect())
            ancestors.push_back(root.getObjGen());
        outline.entries = readChain(walk, root.getKey("/First"), ancestors, 0);
        outline.cut = walk.cut;
    } catch (const std::exception&) {
    }
    return outline;
}

} // namespace wf::PdfOutlineWalk
