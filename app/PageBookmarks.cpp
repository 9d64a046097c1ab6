/*
 * Turns a zero-based page index into the text of a bookmark's label, adding the chapter from the
 * contents outline where there is one.
 */
#include "app/PageBookmarks.h"

#include <QCoreApplication>

namespace PageBookmarks {

namespace {

QString pageText(qint64 page, const QString& ownLabel)
{
    // Index 11 without a label of its own reads 12.
    return ownLabel.isEmpty() ? QString::number(page + 1) : ownLabel;
}

} // namespace

QString plainBookmarkPageLabel(qint64 page, const QString& ownLabel)
{
    return QStringLiteral("%1 %2").arg(QCoreApplication::translate("PageBookmarks", "Page"), pageText(page, ownLabel));
}

QString bookmarkPageLabel(qint64 page, wf::DocOutline* root, const QString& ownLabel)
{
    const QString plain = plainBookmarkPageLabel(page, ownLabel);
    wf::DocOutline* node = root ? wf::outlineItemForPageIndex(page, root) : nullptr;
    // An item without a parent is the outline's root, not a chapter.
    if (!node || !node->parent())
        return plain;
    const QString chapter = node->labelClean();
    return chapter.isEmpty() ? plain : QStringLiteral("%1 - %2").arg(plain, chapter);
}

} // namespace PageBookmarks
