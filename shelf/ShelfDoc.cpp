#include "shelf/ShelfDoc.h"

#include "app/CDocumentController.h"
#include "app/CTabInfoView.h"
#include "library/Database.h"
#include "platform/Defaults.h"
#include "platform/StoredNames.h"

#include <QCoreApplication>
#include <QFileInfo>

namespace {


bool isLibraryScheme(const QString& scheme)
{
    using namespace wf;
    return scheme == Scheme::Channel.view() || scheme == Scheme::List.view() || scheme == Scheme::BookmarkList.view()
           || scheme == Scheme::File.view() || scheme == Scheme::Search.view();
}

} // namespace

ShelfDoc::ShelfDoc(QObject* parent) : CTabDoc(parent)
{
    setTitleName(QString());
    setSearchTargetType(30);
}

void ShelfDoc::registerDocumentTypes()
{
    CDocumentController* c = CDocumentController::sharedDocumentController();
    if (!c)
        return;
    const auto make = [] { return static_cast<CTabDoc*>(new ShelfDoc); };
    for (const QString& type : {CDocumentController::kReadingListType, CDocumentController::kFolderType,
                                CDocumentController::kSearchListType, CDocumentController::kBookmarkListType,
                                CDocumentController::kChannelType})
        c->registerDocumentClass(type, ShelfDoc::staticMetaObject, make);
}

bool ShelfDoc::readFromURL(const QUrl& url, const QString& type, wf::Error* error)
{
    if (!isLibraryScheme(url.scheme()))
        return CTabDoc::readFromURL(url, type, error);
    setUrl(url);
    setTitleName(titleForLocation(url));
    return true;
}

QString ShelfDoc::titleForLocation(const QUrl& url)
{
    if (url.isEmpty())
        return tr("Library");
    if (url.isLocalFile()) {
        const QString name = QFileInfo(url.toLocalFile()).fileName();
        return name.isEmpty() ? url.toLocalFile() : name;
    }
    if (url.scheme() == wf::Scheme::Channel.view()) {
        bool ok = false;
        const qint64 id = url.path().section(QLatin1Char('/'), -1).toLongLong(&ok);
        Database* db = ok ? Database::sharedDatabase() : nullptr;
        if (Folder* folder = db ? db->folderFromID(id) : nullptr) {
            if (!folder->name().isEmpty())
                return folder->name();
        }
    }
    if (url.scheme() == wf::Scheme::Search.view()) {
        const QString text = QUrl::fromPercentEncoding(url.path().mid(1).toUtf8());
        if (!text.isEmpty())
            return tr("Search: %1").arg(text);
    }
    return url.toDisplayString();
}

ITabDocViewController* ShelfDoc::createDocContentView(QWidget* area)
{
    const QUrl location = url();
    const QString shown = location.isEmpty() ? tr("Library") : location.toDisplayString();
    return new CTabInfoView(shown, area);
}

void ShelfDoc::showDocumentContent()
{
    m_layoutGroup = int(wf::Defaults::standard().integerForKey(QStringLiteral("ShelfLayoutType")));
    if (m_layoutGroup < 0 || m_layoutGroup > 3)
        m_layoutGroup = 0;
    if (ITabWindowController* wc = windowController())
        wc->setShelfLayout(m_layoutGroup);
    if (titleName().isEmpty())
        setDocTitle(titleForLocation(url()));
}
