#include "shelf/ShelfSearchWorker.h"

#include "foundation/NSString_ZOdu.h"
#include "platform/AppFolders.h"

namespace {

constexpr int kMaxNameLength = 256;
const QString kTrimmedNameProperty = QStringLiteral("trimedName");

} // namespace

ShelfSearchWorker::NameDocument ShelfSearchWorker::nameDocumentFor(const QString& urlString,
                                                                   const QString& displayName,
                                                                   const QString& parentKey, int prefixLength)
{
    NameDocument doc;
    QString name = wf::NSString_ZOdu::urlStringByRemovingSecurityScope(urlString);
    if (!parentKey.isEmpty()) {
        doc.parent = parentKey;
        name = name.mid(prefixLength);
    }
    if (name.size() > kMaxNameLength) {
        doc.key = wf::NSString_ZOdu::MD5StringDigest(name);
        doc.trimmedName = name;
    } else {
        doc.key = name;
    }
    doc.text = displayName;
    return doc;
}

QString ShelfSearchWorker::urlStringForHit(const QString& key, const QString& trimmedName,
                                           const QString& parentName)
{
    const QString name = trimmedName.isEmpty() ? key : trimmedName;
    if (parentName.isEmpty())
        return name;
    return wf::NSString_ZOdu::urlStringByRemovingSecurityScope(parentName) + name;
}

QString ShelfSearchWorker::searchIndexFile()
{
    return wf::AppFolders::applicationSearchFolder() + QStringLiteral("/WF-BookLibraryIndices-V130");
}

struct ShelfSearchWorker::Impl {
    ShelfSearchDelegate* delegate = nullptr;
    QPointer<QObject> context;
};

ShelfSearchWorker::ShelfSearchWorker() : d(std::make_unique<Impl>()) {}

ShelfSearchWorker::~ShelfSearchWorker() = default;

void ShelfSearchWorker::setSearchDelegate(ShelfSearchDelegate* delegate, QObject* context)
{
    d->delegate = delegate;
    d->context = context;
}

// Until the name and content indexes exist, a query finds nothing and
// reports nothing, as a query before the index is open does.
void ShelfSearchWorker::startQuery(const QString& text)
{
    Q_UNUSED(text);
}

void ShelfSearchWorker::startContentQuery(const QString& text)
{
    Q_UNUSED(text);
}

void ShelfSearchWorker::cancel() {}

void ShelfSearchWorker::updateFilesToSearchIndex(const QList<QUrl>& urls)
{
    Q_UNUSED(urls);
}

void ShelfSearchWorker::rebuildSearchIndex(const QList<QUrl>& urls)
{
    Q_UNUSED(urls);
}

void ShelfSearchWorker::waitForIndexing() {}

ShelfSearchWorker* sharedShelfSearchWorker()
{
    static ShelfSearchWorker* worker = new ShelfSearchWorker;
    return worker;
}
