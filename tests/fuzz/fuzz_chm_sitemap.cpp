// Any bytes as a CHM sitemap (".hhc" contents or ".hhk" keyword index),
// the first byte picking the book's encoding: made into the sidebar's
// outline and into the quick view's chapter labels. Nesting stays within
// the outline's depth, and an entry leads into the merged page of the book
// or nowhere, never to another scheme or a file outside the book.
#include <QByteArray>
#include <QString>
#include <QStringList>

#include <cstddef>
#include <cstdint>
#include <memory>

#include "formats/COutline.h"
#include "formats/DocOutline.h"
#include "formats/chm/CHMObjects.h"
#include "formats/chm/CHMTOCGenerator.h"

using namespace wf;

namespace {

void walk(const DocOutline* node, int depth)
{
    if (depth > CHMTOCGenerator::kMaxDepth + 1)
        __builtin_trap();
    for (qsizetype k = 0; k < node->numberOfChildren(); ++k) {
        const DocOutline* child = node->childAtIndex(k);
        const QString path = child->path();
        if (!path.isEmpty() && (!path.startsWith(QLatin1String("chmbook.html#")) || path.contains(QChar(0))))
            __builtin_trap();
        (void)child->labelClean();
        walk(child, depth + 1);
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1)
        return 0;
    static const QString encodings[] = {QString(), QStringLiteral("windows-1251"), QStringLiteral("utf-8"),
                                        QStringLiteral("shift_jis")};
    const QString& encoding = encodings[data[0] % 4];
    const QByteArray sitemap(reinterpret_cast<const char*>(data) + 1, qsizetype(size - 1));

    COutline outline(std::make_shared<CHMTOCGenerator>(sitemap, encoding), QStringLiteral("Contents"), true);
    if (const std::shared_ptr<DocOutline> root = outline.getRootOutline())
        walk(root.get(), 0);

    QStringList labels;
    QStringList targets;
    chmCollectTOCLabels(sitemap, labels, encoding, &targets);
    for (const QString& target : targets) {
        const QString inner = chmBookTopicPath(target);
        if (!inner.isNull() && (inner.startsWith(u'/') || inner.contains(QChar(0))
                                || inner.split(u'/').contains(QStringLiteral(".."))))
            __builtin_trap();
        (void)chmMergedPagePath(target);
        (void)chmFileKey(target);
    }
    return 0;
}
