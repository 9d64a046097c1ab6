#pragma once
// The tab document of the library: a tab on a library location (a folder
// "channel://localhost/folder/<id>", a list "list://…", the bookmark list
// "bmlist://…", a search "search://…", or a folder of the file system).
// Until the library window is built, the tab shows the location it is on.
#include "app/CTabDoc.h"

class ShelfDoc : public CTabDoc {
    Q_OBJECT
public:
    explicit ShelfDoc(QObject* parent = nullptr);

    // Registers the library's document for its types ("ReadingList",
    // "Folder", "SearchList", "BookmarkList", "Channel"; the untitled
    // document is a "ReadingList").
    static void registerDocumentTypes();

    // Takes library locations and folder file URLs; anything else is read
    // as a tab document reads it (and fails).
    bool readFromURL(const QUrl& url, const QString& type, wf::Error* error) override;
    ITabDocViewController* createDocContentView(QWidget* area) override;
    void showDocumentContent() override;

    // The layout of the content area: 0 icons, 1 list, 2 notes, 3 cover flow.
    int layoutGroup() const { return m_layoutGroup; }

    // The title of a location: the library folder's name, else the location.
    static QString titleForLocation(const QUrl& url);

private:
    int m_layoutGroup = 0;
};
