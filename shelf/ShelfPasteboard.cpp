/*
 * Keeps the payload in one static and builds the MIME marker separately; neither call triggers the
 * other, so starting a drag takes both.
 */
#include "shelf/ShelfPasteboard.h"

#include "formats/DroppedFiles.h"

namespace wf::ShelfPasteboard {

namespace {

Payload& payload()
{
    static Payload p;
    return p;
}

} // namespace

QString mimeTypeFor(const QString& pasteboardType)
{
    return QStringLiteral("application/x-wrenfield-") + pasteboardType;
}

void setObjectsOfAnyType(const Payload& p)
{
    payload() = p;
}

void removeObjectsOfAnyType()
{
    payload() = Payload();
}

// The reference is to the static itself, so a later set or remove changes what the caller sees.
const Payload& getObjectsOfAnyType()
{
    return payload();
}

QMimeData* mimeDataDeclaring(const QString& pasteboardType)
{
    auto* data = new QMimeData;
    // Empty data suffices, since declares() tests only for the format.
    data->setData(mimeTypeFor(pasteboardType), QByteArray());
    return data;
}

bool declares(const QMimeData* data, const QString& pasteboardType)
{
    return data && data->hasFormat(mimeTypeFor(pasteboardType));
}

QStringList filePaths(const QMimeData* data)
{
    return DroppedFiles::localPaths(data);
}

} // namespace wf::ShelfPasteboard
