// Any bytes as the text of a MOBI book, made into its book page: the first
// byte picks the encoding, the cover (of both books below) and the lazy
// images, the rest is the text. Its contents are parsed into an outline. The same bytes, cut at NUL
// bytes, are then the markup parts of a KF8 book with a skeleton and a
// fragment index, so that every "kindle:pos" link they hold is placed.
// Anchors, links and ids must stay inside the texts they are taken from.
#include <QByteArray>
#include <QString>

#include <cstddef>
#include <cstdint>
#include <deque>
#include <vector>

#include "formats/COutline.h"
#include "formats/mobi/MOBIDocument.h"
#include "formats/mobi/MobiBookHTML.h"
#include "formats/mobi/MobiReader.h"

using namespace wf;

namespace {

qint64 coverOf(uint8_t control)
{
    return qint64((control >> 1) & 3) - 1;
}

void olderBook(const QByteArray& raw, uint8_t control)
{
    const uint8_t encoding = control & 1;
    const qint64 cover = coverOf(control);
    const QString text = mobiStringFromBytes(MobiBytes(raw), encoding);
    const MobiPage page = mobiBookHTMLFromText(text, raw, encoding, cover, (control & 0x80) != 0);
    if (page.page.isNull())
        __builtin_trap();  // every text becomes a page
    std::unique_ptr<COutline> outline = COutline::initForToc();
    mobiParseTOCHTML(page.tocData, *outline);
}

void kf8Book(const QByteArray& raw, uint8_t control)
{
    std::deque<QByteArray> parts;
    for (const QByteArray& piece : raw.split('\0')) {
        if (parts.size() == 8)
            break;
        parts.push_back(piece);
    }
    std::deque<MOBIPart> markup;
    std::deque<QByteArray> labels;
    std::deque<std::vector<uint32_t>> values;
    std::deque<MOBIIndexTag> tags;
    std::vector<MOBIIndexEntry> skeletons, fragments;
    uint32_t start = 0;
    for (size_t k = 0; k < parts.size(); ++k) {
        MOBIPart part{};
        part.uid = k;
        part.type = T_HTML;
        part.size = size_t(parts[k].size());
        part.data = reinterpret_cast<unsigned char*>(parts[k].data());
        markup.push_back(part);
        if (k > 0)
            markup[k - 1].next = &markup[k];

        values.push_back({start, uint32_t(parts[k].size())});
        tags.push_back(MOBIIndexTag{6, 2, values.back().data()});
        MOBIIndexEntry skeleton{};
        labels.push_back("SKEL");
        skeleton.label = labels.back().data();
        skeleton.tags_count = 1;
        skeleton.tags = &tags.back();
        skeletons.push_back(skeleton);

        // A fragment in the middle of every part, naming the part after it
        // (one more than there are, for the last).
        values.push_back({uint32_t(k + 1)});
        tags.push_back(MOBIIndexTag{3, 1, values.back().data()});
        MOBIIndexEntry fragment{};
        labels.push_back(QByteArray::number(start + uint32_t(parts[k].size() / 2)));
        fragment.label = labels.back().data();
        fragment.tags_count = 1;
        fragment.tags = &tags.back();
        fragments.push_back(fragment);
        start += uint32_t(parts[k].size());
    }
    MOBIIndx skel{}, frag{};
    skel.entries = skeletons.data();
    skel.entries_count = skeletons.size();
    frag.entries = fragments.data();
    frag.entries_count = fragments.size();
    MOBIRawml rawml{};
    rawml.version = 8;
    rawml.markup = markup.empty() ? nullptr : &markup.front();
    rawml.skel = &skel;
    rawml.frag = &frag;
    rawml.ncx = &frag;  // any index with entries: the navigation is searched
    const MobiPage page = mobiBookHTMLFromRawML(rawml, coverOf(control), QStringLiteral("fuzz"), true);
    if (page.page.isNull())
        __builtin_trap();
    std::unique_ptr<COutline> outline = COutline::initForToc();
    mobiParseTOCHTML(page.tocData, *outline);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1)
        return 0;
    const QByteArray raw(reinterpret_cast<const char*>(data + 1), qsizetype(size - 1));
    olderBook(raw, data[0]);
    kf8Book(raw, data[0]);
    return 0;
}
