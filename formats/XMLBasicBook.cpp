#include "formats/XMLBasicBook.h"

namespace wf {

bool XMLBasicBook::isMergedStyleSheetName(const QString& name)
{
    return name.startsWith(QLatin1String("_wf_allstyles")) && name.endsWith(QLatin1String(".css"));
}

std::optional<QByteArray> XMLBasicBook::getDataFromInternalFile(const QString& path)
{
    if (isMergedStyleSheetName(path) && !_cssCache.isNull())
        return _cssCache;
    return std::nullopt;
}

} // namespace wf
