#include "pdf/PDFBookOpening.h"

#include "formats/DocOutline.h"
#include "foundation/NSString_ZOdu.h"
#include "pdf/PopplerSupport.h"
#include "platform/PdfOutlineWalk.h"

#include <QList>
#include <QSharedPointer>

#include <poppler-qt6.h>

#include <algorithm>

namespace wf {

namespace {

void addOutlineItems(const QVector<Poppler::OutlineItem>& items, DocOutline* parent, qint64 pageCount, int depth,
                     int& budget)
{
    for (const Poppler::OutlineItem& item : items) {
        if (item.isNull() || budget <= 0)
            continue;
        --budget;
        auto node = DocOutline::initWithName(NSString_ZOdu::cleanedLabel(item.name()));
        if (const QSharedPointer<const Poppler::LinkDestination> dest = item.destination()) {
            const qint64 page = dest->pageNumber() - 1;
            if (page >= 0 && page < pageCount) {
                node->setPageIndex(page);
                if (dest->isChangeTop())
                    node->setAddData(dest->top());
            }
        }
        node->setIsOpen(item.isOpen());
        parent->appendChild(node);
        if (item.hasChildren() && depth + 1 < PdfOutlineWalk::kMostLevels)
            addOutlineItems(item.children(), node.get(), pageCount, depth + 1, budget);
    }
}

// The entries of an outline that was cut, as far as its walk went: the
// same nodes poppler's entries make, the place on the page turned into the
// fraction of the page's height above it, as poppler gives it.
void addWalkedEntries(const QList<PdfOutlineWalk::Entry>& entries, DocOutline* parent,
                      const std::vector<PDFBookOpening::Page>& pages)
{
    for (const PdfOutlineWalk::Entry& entry : entries) {
        auto node = DocOutline::initWithName(NSString_ZOdu::cleanedLabel(entry.title));
        if (entry.page >= 0 && entry.page < qint64(pages.size())) {
            node->setPageIndex(entry.page);
            if (entry.top) {
                const PDFPageGeometry& geometry = pages[size_t(entry.page)].geometry;
                const double height = geometry.displaySize().height();
                const QPointF at = geometry.pageToDisplay().map(QPointF(entry.left.value_or(0), *entry.top));
                if (height > 0)
                    node->setAddData(std::clamp(at.y() / height, 0.0, 1.0));
            }
        }
        node->setIsOpen(entry.open);
        parent->appendChild(node);
        addWalkedEntries(entry.children, node.get(), pages);
    }
}

} // namespace

PDFBookOpening PDFBookOpening::open(const QString& path, const QByteArray& password, bool* needsPassword)
{
    if (needsPassword)
        *needsPassword = false;
    PDFBookOpening book;
    book.poppler = loadPopplerDocument(path, password);
    if (!book.poppler)
        return book;
    if (book.poppler->isLocked()) {
        if (needsPassword)
            *needsPassword = true;
        book.poppler.reset();
        return book;
    }
    setPopplerRenderHints(*book.poppler, true);
    // The outline's walk reads the catalog first, and says whether it names
    // page labels.
    const PdfOutlineWalk::Outline walked = PdfOutlineWalk::read(path, password);
    book.readPages(walked.pageLabels);
    book.buildLabelTable();
    book.readOutline(walked);
    return book;
}

void PDFBookOpening::readPages(bool labels)
{
    const int count = std::max(0, poppler->numPages());
    pages.reserve(size_t(count));
    for (int i = 0; i < count; ++i) {
        std::unique_ptr<Poppler::Page> p = poppler->page(i);
        Page page;
        if (p) {
            page.geometry = PDFPageGeometry::fromPopplerPage(*p);
            if (labels)
                page.label = p->label();
        }
        // A page poppler can't describe still takes its place, at letter size.
        if (!page.geometry.isValid())
            page.geometry = PDFPageGeometry::fromCropBox(QRectF(0, 0, 612, 792), 0);
        if (page.label.isEmpty())
            page.label = QString::number(i + 1);
        pages.push_back(std::move(page));
    }
}

void PDFBookOpening::buildLabelTable()
{
    labelsDict.clear();
    page1Index = 0;
    for (qint64 i = 0; i < qint64(pages.size()); ++i) {
        const QString label = pages[size_t(i)].label.toLower();
        if (label == QLatin1String("1")) {
            page1Index = i;
            break;
        }
        if (!label.isEmpty())
            labelsDict.insert(label, i);
    }
}

void PDFBookOpening::readOutline(const PdfOutlineWalk::Outline& walked)
{
    outlineRoot = DocOutline::init();
    outlineCut = false;
    // poppler reads a level of the outline whole, however long: it is only
    // asked once the walk has found that the outline fits the bounds (or
    // could not read the file at all).
    if (walked.read && walked.cut) {
        outlineCut = true;
        addWalkedEntries(walked.entries, outlineRoot.get(), pages);
        return;
    }
    if (walked.read && walked.entries.isEmpty())
        return;
    int budget = PdfOutlineWalk::kMostEntries;
    addOutlineItems(poppler->outline(), outlineRoot.get(), qint64(pages.size()), 0, budget);
}

} // namespace wf
