#include "platform/WebEngineFlags.h"

#include <gtest/gtest.h>

using wf::webEngineFlagsWith;

// The user's switches stay; the heap's start size joins them once, unless
// the user gave the JavaScript engine switches of their own.
TEST(WebEngineFlags, AddsTheHeapStartOnceAndKeepsTheUsersOwnSwitches)
{
    struct Case {
        const char* user;
        const char* expected;
    } cases[] = {
        {"", "--js-flags=--initial-old-space-size=256"},
        {"  ", "--js-flags=--initial-old-space-size=256"},
        {"--disable-gpu", "--disable-gpu --js-flags=--initial-old-space-size=256"},
        {" --disable-gpu --no-sandbox ", "--disable-gpu --no-sandbox --js-flags=--initial-old-space-size=256"},
        {"--js-flags=--trace-gc", "--js-flags=--trace-gc"},
        {"--disable-gpu --js-flags=--max-old-space-size=64", "--disable-gpu --js-flags=--max-old-space-size=64"},
        {"--js-flags --trace-gc", "--js-flags --trace-gc"},
        // A switch that only begins like it is another.
        {"--js-flagsx", "--js-flagsx --js-flags=--initial-old-space-size=256"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(webEngineFlagsWith(QByteArray(c.user)), QByteArray(c.expected)) << "user flags: '" << c.user << "'";
    // Applied twice (a second start of the program inherits the first's
    // environment), the switch is there once.
    const QByteArray once = webEngineFlagsWith("--disable-gpu");
    EXPECT_EQ(webEngineFlagsWith(once), once);
}
