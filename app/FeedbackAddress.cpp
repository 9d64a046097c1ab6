// Where Help > Send Feedback writes: the address the packager gave the build
// (the CMake option WF_FEEDBACK_ADDRESS), empty when none was given.
#include "app/AppDelegate.h"

#include <optional>

namespace {
std::optional<QString>& addressForTesting()
{
    static std::optional<QString> address;
    return address;
}
} // namespace

QString AppDelegate::feedbackAddress()
{
    if (addressForTesting())
        return *addressForTesting();
    return QStringLiteral(WF_FEEDBACK_ADDRESS).trimmed();
}

void AppDelegate::setFeedbackAddressForTesting(std::optional<QString> address)
{
    addressForTesting() = std::move(address);
}
