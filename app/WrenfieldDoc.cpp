#include "app/WrenfieldDoc.h"

#include "app/CTabInfoView.h"
#include "foundation/SecurityScope.h"
#include "library/Article.h"
#include "library/Database.h"

#include <QApplication>
#include <QCoreApplication>
#include <QFileInfo>
#include <QMimeDatabase>
#include <QStyle>

namespace {


} // namespace

WrenfieldDoc::WrenfieldDoc(QObject* parent) : CTabDoc(parent), _searchSortKey(QStringLiteral("pageIndex"))
{
    setSearchText(QString(""));
    setTitleName(QStringLiteral("Untitled Document"));
}

WrenfieldDoc::~WrenfieldDoc()
{
    if (_startAccess && m_accessedArticle)
        m_accessedArticle->stopFileURL();
}

bool WrenfieldDoc::readFromURL(const QUrl& url, const QString& type, wf::Error* error)
{
    if (!url.isLocalFile()) {
        // A link whose book the library does not have arrives here as it is.
        wf::setError(error, wf::NSCocoaErrorDomain, 256,
                     url.scheme() == QLatin1String("wfbook")
                         ? tr("The book this link points to is not in the library.")
                         : QString());
        return false;
    }
    const QString path = url.toLocalFile();
    const QFileInfo info(path);
    if (!info.exists()) {
        wf::setError(error, wf::NSCocoaErrorDomain, 260,
                     tr("The file “%1” doesn't exist.").arg(info.fileName()));
        return false;
    }
    if (!info.isFile() || !info.isReadable()) {
        wf::setError(error, wf::NSCocoaErrorDomain, 257,
                     tr("The file “%1” can't be read: you may not have permission to open it.").arg(info.fileName()));
        return false;
    }
    setFileType(type);
    attachLibraryRecord(url);
    _modifiedTime = getFileModTime();
    return true;
}

void WrenfieldDoc::attachLibraryRecord(const QUrl& url)
{
    Article* book = nullptr;
    if (Database* db = Database::sharedDatabase()) {
        qint64 id = db->getBookIdFromUrl(Database::storedURLString(url));
        if (id < 1) {
            id = db->createBook(url, wf::NSURL_ZOdu::securityBookmarkData(url));
            if (id > 0)
                book = db->articleFromBookId(id);
        } else {
            book = db->articleFromBookId(id);
            if (book) {
                book->startFileURL();
                _startAccess = true;
                m_accessedArticle = book;
            }
        }
    }
    setArticle(book);
    _bookId = book ? book->itemId() : 0;
    if (book && m_fingerPrint.isEmpty())
        m_fingerPrint = book->fingerprint();
    const QString title = book ? book->titleWithoutExt() : QFileInfo(url.toLocalFile()).completeBaseName();
    setTitleName(title.isEmpty() ? QFileInfo(url.toLocalFile()).fileName() : title);
}

double WrenfieldDoc::getFileModTime() const
{
    const QFileInfo info(fileURL().isLocalFile() ? fileURL().toLocalFile() : QString());
    if (!info.exists())
        return 0.0;
    return double(info.lastModified().toSecsSinceEpoch());
}

ITabDocViewController* WrenfieldDoc::createDocContentView(QWidget* area)
{
    const QString name = fileURL().isLocalFile() ? QFileInfo(fileURL().toLocalFile()).fileName() : titleName();
    return new CTabInfoView(name, area);
}

void WrenfieldDoc::showDocumentContent()
{
    if (Article* book = article())
        setHistory(updateVisitedEntryForArticle(book));
    if (fileURL().isLocalFile())
        setDocIcon(iconForBookFile(fileURL().toLocalFile()));
}

QIcon WrenfieldDoc::iconForBookFile(const QString& path)
{
    const QMimeType mime = QMimeDatabase().mimeTypeForFile(path, QMimeDatabase::MatchExtension);
    QIcon icon = QIcon::fromTheme(mime.iconName(), QIcon::fromTheme(mime.genericIconName()));
    if (icon.isNull() && qobject_cast<QApplication*>(QCoreApplication::instance()))
        icon = QApplication::style()->standardIcon(QStyle::SP_FileIcon);
    return icon;
}

bool WrenfieldDoc::isPDFType() const
{
    const QString type = fileType();
    return type == QLatin1String("com.adobe.pdf") || type == QLatin1String("PDF");
}

void WrenfieldDoc::goToPage(qint64 pageIndex)
{
    if (pageIndex < 0)
        return;
    _pageToGo = pageIndex;
    m_pageLabelToGo.clear();
}

void WrenfieldDoc::goToPageByLabel(const QString& label)
{
    if (isPDFType()) {
        // Labels of a PDF book are its own; they are looked up once it has pages.
        m_pageLabelToGo = label;
        _pageToGo = -1;
        return;
    }
    bool ok = false;
    const qint64 number = label.trimmed().toLongLong(&ok);
    goToPage(ok && number > 1 ? number - 1 : 0);
}

void WrenfieldDoc::saveBookPersistents()
{
    if (Article* book = article())
        book->savePrefToDefaults();
}

void WrenfieldDoc::saveBookPreferences(bool force)
{
    Q_UNUSED(force);
    if (Article* book = article())
        book->savePrefToDefaults();
}

void WrenfieldDoc::saveBookAnnotationsPeriodically()
{
    // No annotations are kept before the book has a reader.
}

void WrenfieldDoc::closeOnlyMe()
{
    _inClosing = true;
    saveBookPersistents();
    CTabDoc::closeOnlyMe();
}
