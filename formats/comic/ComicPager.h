#pragma once
// The page arithmetic of the comic view, without a window: which pages a
// display mode shows, single steps, page flips, the keys that turn pages,
// the zoom limits and the view's own back/forward history of pages.
//
// Display modes: 0 one page and 2 a two-page spread (native, drawn from
// decoded images); 1 all pages in a column and 3 all spreads (web pages).
// A spread starts at an even page index. Indexes are 0-based; a comic of
// no pages has none to show and no step to take.
#include <QList>

#include <optional>

namespace wf {

class ComicPager {
public:
    static constexpr double kMinScale = 1.0;   // the page fitted in the view
    static constexpr double kMaxScale = 10.0;
    static constexpr double kZoomInStep = 1.15;
    static constexpr double kZoomOutStep = 0.85;
    static constexpr int kMaxHistory = 200;

    // Directions of a page flip.
    enum FlipDirection : int { kFlipBackward = 0, kFlipNone = 1, kFlipForward = 2 };
    // What a key does in the view.
    enum class KeyAction { PassOn, NextPage, PreviousPage, FirstPage, LastPage };

    // The pages a mode shows at an index; -1 for none.
    struct Spread {
        qint64 first = -1;
        qint64 second = -1;
        bool operator==(const Spread&) const = default;
    };

    static bool isWebMode(qint64 mode) { return mode == 1 || mode == 3; }
    static bool isTwoPageMode(qint64 mode) { return mode == 2 || mode == 3; }

    quint64 pageCount() const { return m_pageCount; }
    // Keeps the index within the pages.
    void setPageCount(quint64 count);
    quint64 currentIndex() const { return m_index; }
    // Clamped to the last page; answers whether the index changed.
    bool setCurrentIndex(quint64 index);
    qint64 displayMode() const { return m_mode; }
    void setDisplayMode(qint64 mode) { m_mode = mode; }

    // Mode 2 (and 3): the even page at or before the index and the page
    // after it when there is one; other modes the page at the index.
    Spread spread() const { return spreadAt(m_index); }
    Spread spreadAt(quint64 index) const;

    // One page forward or back, whatever the mode shows at a time.
    bool canGoToRealNextPage() const { return m_index + 1 < m_pageCount; }
    bool canGoToRealPreviousPage() const { return m_index > 0; }
    bool goToRealNextPage();
    bool goToRealPreviousPage();

    // A page turn: one page in the one-page modes, a spread in the two-page
    // ones (to the first page of the next or previous spread, so that every
    // press shows other pages). nullopt when there is nothing that way.
    std::optional<quint64> stepTarget(int direction) const;

    // Where a finished flip lands: in mode 0 one page on or back (or the
    // index itself when there is none); in the others a spread on or back,
    // at the first page of that spread.
    quint64 flipTarget(int direction) const;
    // The page a flip shows as it turns: the page the flip lands on, or -1
    // when the flip would not move (no page that way).
    qint64 flipImagePage(int direction) const;

    // Zoom of the native modes; the web modes do not zoom.
    static double clampScale(double factor);
    bool canZoomIn(double factor) const { return !isWebMode(m_mode) && factor < kMaxScale; }
    bool canZoomOut(double factor) const { return !isWebMode(m_mode) && factor > kMinScale; }
    static double zoomedIn(double factor) { return clampScale(factor * kZoomInStep); }
    static double zoomedOut(double factor) { return clampScale(factor * kZoomOutStep); }
    // A pinch of the given magnification (0 none, 0.5 half as large again).
    static double magnified(double factor, double magnification)
    {
        return clampScale((magnification + 1.0) * factor);
    }

    // Right and down arrows, Page Down and space turn forward; left and up
    // arrows, Page Up and space with Shift turn back; Home and End go to the
    // first and the last page. A key other than space with a modifier,
    // and space with modifiers but not Shift, is for someone else.
    static KeyAction actionForKey(unsigned short character, unsigned modifierFlags);

    // ---- history of the pages gone to ----
    // Adds the page unless it is the current entry, dropping what lay ahead.
    void recordHistory(quint64 page);
    bool canGoBack() const { return m_historyAt > 0; }
    bool canGoForward() const { return m_historyAt + 1 < m_history.size(); }
    // Moves in the history and answers the page of the entry reached
    // (clamped to the pages); nullopt when there is no entry that way.
    std::optional<quint64> goBack();
    std::optional<quint64> goForward();
    std::optional<quint64> currentHistoryPage() const;
    void clearHistory();

private:
    quint64 clampIndex(quint64 index) const;

    quint64 m_pageCount = 0;
    quint64 m_index = 0;
    qint64 m_mode = -1;
    QList<quint64> m_history;
    qsizetype m_historyAt = -1;
};

} // namespace wf
