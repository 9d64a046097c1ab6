#pragma once
// Pages turned by a mouse wheel: one notch (120) turns one page, finer
// wheels add up to a notch, and a turn the other way starts over. The
// comic view and the web view turn their pages alike.
#include <cstdlib>

namespace wf {

class WheelPageTurns {
public:
    // Takes a wheel's vertical movement; the pages to turn now: forward
    // when positive (the wheel turned towards the user), back when negative.
    int add(int dy)
    {
        if ((dy > 0) != (m_delta > 0))
            m_delta = 0;
        m_delta += dy;
        int turns = 0;
        while (std::abs(m_delta) >= kNotch) {
            if (m_delta < 0) {
                ++turns;
                m_delta += kNotch;
            } else {
                --turns;
                m_delta -= kNotch;
            }
        }
        return turns;
    }

private:
    static constexpr int kNotch = 120;
    int m_delta = 0;
};

} // namespace wf
