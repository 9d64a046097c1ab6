/*
 * Joins an open FB2 handle to a new contents root, which building the page fills and the contents
 * generator empties.
 */
#include "formats/fb2/FB2FileInfo.h"

#include "formats/DocOutline.h"

namespace wf {

std::unique_ptr<FB2FileInfo> FB2FileInfo::initWithFile(const QString& path)
{
    return std::make_unique<FB2FileInfo>(fb2OpenFile(path));
}

FB2FileInfo::FB2FileInfo(FB2HandlePtr handle)
    : tocRootOutline(DocOutline::initWithName(QStringLiteral(""))), m_handle(std::move(handle))
{
}

FB2FileInfo::~FB2FileInfo() = default;

} // namespace wf
