#pragma once
// Drags inside the library: side-bar rows ("WF_NodesPBoardType") and items
// of the content area ("WF_FileItemsPBoardType"). The drag's MIME data only
// names the type (a private MIME type); what is dragged is one process-wide
// payload held in memory, set when a drag starts and emptied when it ends.
// Files from the desktop arrive as "text/uri-list" and are read from the
// MIME data itself. Interface thread only.
#include <QList>
#include <QMimeData>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QUrl>

#include "shelf/ShelfItem.h"

namespace wf::ShelfPasteboard {

inline const QString kNodesType = QStringLiteral("WF_NodesPBoardType");
inline const QString kFileItemsType = QStringLiteral("WF_FileItemsPBoardType");
// The MIME types that carry the two names.
QString mimeTypeFor(const QString& pasteboardType);

// What a drag carries.
struct Payload {
    // Side-bar rows: the outline they were dragged from and their folder ids.
    QPointer<QObject> outlineView;
    QList<qint64> folderIds;
    // Items of the content area.
    ShelfItemList items;
};

// Keeps the payload as the one of the drag in progress (replacing any).
void setObjectsOfAnyType(const Payload& payload);
// Lets the payload go (at the end of the drag).
void removeObjectsOfAnyType();
const Payload& getObjectsOfAnyType();

// MIME data that declares the one type.
QMimeData* mimeDataDeclaring(const QString& pasteboardType);
bool declares(const QMimeData* data, const QString& pasteboardType);
// The local paths of the files of a drag from the desktop; empty for none.
QStringList filePaths(const QMimeData* data);

} // namespace wf::ShelfPasteboard
