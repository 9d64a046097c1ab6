/*
 * Keeps images in order of use and drops the oldest once their bytes pass the budget. The list,
 * the key index, the per-page keys and the byte count describe the same tiles and must change
 * together, so single removals go through erase.
 */
#include "pdf/PDFTileCache.h"

namespace wf {

QImage PDFTileCache::find(const PDFTileKey& key)
{
    const auto found = m_index.constFind(key);
    if (found == m_index.constEnd())
        return QImage();
    // Splicing moves the node without copying it, and the iterators held in m_index stay valid.
    m_entries.splice(m_entries.begin(), m_entries, found.value());
    return m_entries.front().image;
}

void PDFTileCache::insert(const PDFTileKey& key, const QImage& image)
{
    if (image.isNull())
        return;
    // Removing first takes the old image's bytes off and avoids listing the key twice for its
    // page.
    remove(key);
    m_entries.push_front(Entry{key, image});
    m_index.insert(key, m_entries.begin());
    m_byPage[key.page].append(key);
    m_bytes += imageBytes(image);
    evict(&key);
}

void PDFTileCache::remove(const PDFTileKey& key)
{
    const auto found = m_index.constFind(key);
    if (found != m_index.constEnd())
        erase(found.value());
}

void PDFTileCache::erase(std::list<Entry>::iterator it)
{
    m_bytes -= imageBytes(it->image);
    const PDFTileKey key = it->key;
    m_index.remove(key);
    auto page = m_byPage.find(key.page);
    if (page != m_byPage.end()) {
        page->removeOne(key);
        if (page->isEmpty())
            m_byPage.erase(page);
    }
    m_entries.erase(it);
}

void PDFTileCache::evict(const PDFTileKey* keep)
{
    while (m_bytes > m_budget && !m_entries.empty()) {
        auto last = std::prev(m_entries.end());
        // With a budget of 10, an old tile of 6 and a new one of 12, the old goes and the new
        // stays over budget.
        if (keep && last->key == *keep)
            break;  // the only one left is the newest
        erase(last);
    }
}

void PDFTileCache::clear()
{
    m_entries.clear();
    m_index.clear();
    m_byPage.clear();
    m_bytes = 0;
}

QList<PDFTileKey> PDFTileCache::keysForPage(qint64 page) const
{
    return m_byPage.value(page);
}

void PDFTileCache::setBudget(qint64 bytes)
{
    // A negative budget becomes 0, which empties the cache.
    m_budget = std::max<qint64>(0, bytes);
    evict(nullptr);
}

} // namespace wf
