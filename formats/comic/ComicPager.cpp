/*
 * Holds a reader's place in a comic as a page index and works out which pages are shown and where
 * a step or flip leads. The stepTarget, flipTarget and flipImagePage methods only compute an
 * answer; the index itself changes in setPageCount, setCurrentIndex and the two goToReal methods.
 * The history is a separate list with its own cursor: moving through it leaves the index alone,
 * and changing the index records nothing.
 */
#include "formats/comic/ComicPager.h"

#include <algorithm>
#include <cmath>

#include "foundation/EventUtils.h"

namespace wf {

quint64 ComicPager::clampIndex(quint64 index) const
{
    // The count is unsigned, so without the zero test m_pageCount - 1 would wrap and let any index
    // through.
    return m_pageCount == 0 ? 0 : std::min(index, m_pageCount - 1);
}

void ComicPager::setPageCount(quint64 count)
{
    // Set before clamping, because clampIndex reads the new count.
    m_pageCount = count;
    m_index = clampIndex(m_index);
}

bool ComicPager::setCurrentIndex(quint64 index)
{
    const quint64 clamped = clampIndex(index);
    // Compared after clamping: on page 9 of 10 pages, a request for 50 answers false.
    if (clamped == m_index)
        return false;
    m_index = clamped;
    return true;
}

ComicPager::Spread ComicPager::spreadAt(quint64 index) const
{
    if (m_pageCount == 0)
        return Spread{};
    index = clampIndex(index);
    if (!isTwoPageMode(m_mode))
        return Spread{qint64(index), -1};
    // Clearing the lowest bit gives the even page: index 5 shows 4 and 5, and index 4 of 5 pages
    // shows 4 alone.
    const quint64 first = index & ~quint64(1);
    return Spread{qint64(first), first + 1 < m_pageCount ? qint64(first + 1) : -1};
}

bool ComicPager::goToRealNextPage()
{
    if (!canGoToRealNextPage())
        return false;
    ++m_index;
    return true;
}

bool ComicPager::goToRealPreviousPage()
{
    if (!canGoToRealPreviousPage())
        return false;
    --m_index;
    return true;
}

std::optional<quint64> ComicPager::stepTarget(int direction) const
{
    if (m_pageCount == 0 || (direction != kFlipBackward && direction != kFlipForward))
        return std::nullopt;
    const bool forward = direction == kFlipForward;
    if (!isTwoPageMode(m_mode)) {
        if (forward)
            return canGoToRealNextPage() ? std::optional<quint64>(m_index + 1) : std::nullopt;
        return canGoToRealPreviousPage() ? std::optional<quint64>(m_index - 1) : std::nullopt;
    }
    // Steps count from the spread's first page, so from index 5 they lead to 6 or 2.
    const quint64 first = m_index & ~quint64(1);
    if (forward)
        return first + 2 < m_pageCount ? std::optional<quint64>(first + 2) : std::nullopt;
    return first >= 2 ? std::optional<quint64>(first - 2) : std::nullopt;
}

quint64 ComicPager::flipTarget(int direction) const
{
    if (m_pageCount == 0)
        return 0;
    if (m_mode == 0) {
        if (direction == kFlipBackward)
            return canGoToRealPreviousPage() ? m_index - 1 : m_index;
        if (direction == kFlipForward)
            return canGoToRealNextPage() ? m_index + 1 : m_index;
        return m_index;
    }
    quint64 target = m_index;
    if (direction == kFlipBackward)
        target = m_index >= 2 ? m_index - 2 : 0;
    else if (direction == kFlipForward)
        target = std::min(m_index + 2, m_pageCount - 1);
    else
        return m_index;
    // Rounding follows the clamp: with 6 pages, index 5 flips forward to 5 and then down to 4, its
    // own spread.
    return target & ~quint64(1);
}

qint64 ComicPager::flipImagePage(int direction) const
{
    if (m_pageCount == 0 || (direction != kFlipBackward && direction != kFlipForward))
        return -1;
    const quint64 target = flipTarget(direction);
    // A flip that stays on the pages shown has nothing to show.
    if (spreadAt(target) == spread())
        return -1;
    return qint64(target);
}

double ComicPager::clampScale(double factor)
{
    // NaN would pass through std::clamp unchanged; infinities also give the minimum here.
    if (!std::isfinite(factor))
        return kMinScale;
    return std::clamp(factor, kMinScale, kMaxScale);
}

ComicPager::KeyAction ComicPager::actionForKey(unsigned short character, unsigned modifierFlags)
{
    const unsigned flags = modifierFlags & kStandardModifierMask;
    if (character != u' ' && flags != 0)
        return KeyAction::PassOn;
    switch (character) {
    case kRightArrowKey:
    case kDownArrowKey:
    case kPageDownKey:
        return KeyAction::NextPage;
    case kLeftArrowKey:
    case kUpArrowKey:
    case kPageUpKey:
        return KeyAction::PreviousPage;
    case kHomeKey:
        return KeyAction::FirstPage;
    case kEndKey:
        return KeyAction::LastPage;
    case u' ':
        if (flags == 0)
            return KeyAction::NextPage;
        // Shift wins even when other modifiers are held with it.
        if (flags & kShiftKeyMask)
            return KeyAction::PreviousPage;
        return KeyAction::PassOn;
    default:
        return KeyAction::PassOn;
    }
}

void ComicPager::recordHistory(quint64 page)
{
    if (m_historyAt >= 0 && m_history.at(m_historyAt) == page)
        return;
    // Drops the entries ahead of the cursor: 3, 7, 9 with the cursor on 7 becomes 3, 7, 12 when 12
    // is recorded.
    m_history.resize(m_historyAt + 1);
    m_history.append(page);
    if (m_history.size() > kMaxHistory)
        m_history.removeFirst();
    m_historyAt = m_history.size() - 1;
}

std::optional<quint64> ComicPager::goBack()
{
    if (!canGoBack())
        return std::nullopt;
    --m_historyAt;
    return currentHistoryPage();
}

std::optional<quint64> ComicPager::goForward()
{
    if (!canGoForward())
        return std::nullopt;
    ++m_historyAt;
    return currentHistoryPage();
}

std::optional<quint64> ComicPager::currentHistoryPage() const
{
    if (m_historyAt < 0)
        return std::nullopt;
    // Entries keep the page as recorded, so one beyond a reduced page count is clamped on reading.
    return clampIndex(m_history.at(m_historyAt));
}

void ComicPager::clearHistory()
{
    m_history.clear();
    // With the list empty, -1 makes both canGoBack and canGoForward false.
    m_historyAt = -1;
}

} // namespace wf
