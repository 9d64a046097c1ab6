#pragma once
// Rendered pieces of PDF pages, kept within a byte budget. A tile is a piece
// of one page at one scale (device pixels per point) and rotation, with the
// render settings it was made with; a small page is one tile. The least
// recently used tiles go first when the budget is passed, so memory stays
// flat however far the reader scrolls.
//
// Interface thread only: the render thread hands its images over through a
// queued call, and the view puts them here.
#include <QHash>
#include <QImage>
#include <QList>
#include <QRect>
#include <list>

namespace wf {

struct PDFTileKey {
    qint64 page = -1;
    int rotation = 0;    // the user's turn of the page (0, 90, 180, 270)
    int scaleKey = 0;    // device pixels per point × 1000, rounded
    int column = 0;
    int row = 0;
    int settings = 0;    // the render settings' generation (tint, smoothing)

    bool operator==(const PDFTileKey& o) const
    {
        return page == o.page && rotation == o.rotation && scaleKey == o.scaleKey && column == o.column
               && row == o.row && settings == o.settings;
    }
};

inline size_t qHash(const PDFTileKey& k, size_t seed = 0)
{
    return qHashMulti(seed, k.page, k.rotation, k.scaleKey, k.column, k.row, k.settings);
}

class PDFTileCache {
public:
    explicit PDFTileCache(qint64 byteBudget) : m_budget(byteBudget) {}

    // Null when absent; a hit counts as a use.
    QImage find(const PDFTileKey& key);
    bool contains(const PDFTileKey& key) const { return m_index.contains(key); }
    // Replaces an earlier image of the key; evicts the least recently used
    // tiles beyond the budget (never the one just put in).
    void insert(const PDFTileKey& key, const QImage& image);
    void remove(const PDFTileKey& key);
    void clear();
    // The keys kept for a page, at any scale (fallbacks while a tile renders).
    QList<PDFTileKey> keysForPage(qint64 page) const;

    qint64 bytes() const { return m_bytes; }
    qint64 budget() const { return m_budget; }
    void setBudget(qint64 bytes);
    qsizetype count() const { return m_index.size(); }

    static qint64 imageBytes(const QImage& image) { return image.sizeInBytes(); }

private:
    struct Entry {
        PDFTileKey key;
        QImage image;
    };
    void evict(const PDFTileKey* keep);
    void erase(std::list<Entry>::iterator it);

    std::list<Entry> m_entries;  // most recently used first
    QHash<PDFTileKey, std::list<Entry>::iterator> m_index;
    QHash<qint64, QList<PDFTileKey>> m_byPage;
    qint64 m_bytes = 0;
    qint64 m_budget;
};

} // namespace wf
