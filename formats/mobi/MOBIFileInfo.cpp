/*
 * Opens the reader's handle first, so that an info object made here never lacks one.
 */
#include "formats/mobi/MOBIFileInfo.h"

namespace wf {

std::unique_ptr<MOBIFileInfo> MOBIFileInfo::initWithFile(const QString& path)
{
    MobiHandlePtr handle = mobiOpenFile(path);
    if (!handle)
        return nullptr;
    return std::make_unique<MOBIFileInfo>(std::move(handle));
}

} // namespace wf
