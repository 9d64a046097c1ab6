/*
 * Resolves the target of an outline entry or link to an explicit destination array.
 * entryDestination() takes the raw target from the item and follows it, asking namedDestination()
 * whenever it meets a name or string.
 */
#include "platform/PdfDestinations.h"

#include <qpdf/QPDFNameTreeObjectHelper.hh>

namespace wf::PdfDestinations {

QPDFObjectHandle namedDestination(QPDF& in, QPDFObjectHandle name)
{
    // getName() keeps the leading slash, which the tree's keys lack: "/chap1" is looked up as
    // "chap1".
    const std::string key = name.isName() ? name.getName().substr(1) : name.getUTF8Value();
    QPDFObjectHandle root = in.getRoot();
    QPDFObjectHandle names = root.getKey("/Names");
    if (names.isDictionary() && names.getKey("/Dests").isDictionary()) {
        QPDFNameTreeObjectHelper tree(names.getKey("/Dests"), in, false);
        QPDFObjectHandle found;
        if (tree.findObject(key, found))
            return found;
    }
    QPDFObjectHandle dests = root.getKey("/Dests");
    if (dests.isDictionary())
        return dests.getKey("/" + key);
    return QPDFObjectHandle::newNull();
}

QPDFObjectHandle entryDestination(QPDF& in, QPDFObjectHandle item)
{
    QPDFObjectHandle dest = item.getKey("/Dest");
    if (dest.isNull()) {
        QPDFObjectHandle action = item.getKey("/A");
        if (action.isDictionary() && action.getKey("/S").isNameAndEquals("/GoTo"))
            dest = action.getKey("/D");
    }
    // A name leading to a dictionary whose /D is an array takes two steps; the limit ends names
    // that lead back to themselves.
    for (int step = 0; step < 4 && !dest.isArray(); ++step) {
        if (dest.isName() || dest.isString())
            dest = namedDestination(in, dest);
        else if (dest.isDictionary())
            dest = dest.getKey("/D");
        else
            break;
    }
    return dest.isArray() ? dest : QPDFObjectHandle::newNull();
}

} // namespace wf::PdfDestinations
