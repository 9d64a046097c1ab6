#pragma once
// The smallest reader that can serve a merged book page: it keeps the built
// page of an earlier run, the merged style sheet and the page being built.
#include <QByteArray>
#include <QString>
#include <QUrl>

#include "formats/OpenEBookDoc.h"

namespace wf {

class XMLBasicBook : public OpenEBookDoc {
public:
    XMLBasicBook() = default;
    // Subclasses that need the file and fingerprint keep them themselves.
    virtual XMLBasicBook* initWithURL(const QUrl& url, const QString& fingerprint) { return this; }

    QString fingerPrint() const override { return {}; }
    bool exist(const QString& path) const override { return false; }
    // The merged style sheet for "_wf_allstyles…css"; the name is compared as
    // given, so a leading "/" must be stripped by the caller.
    std::optional<QByteArray> getDataFromInternalFile(const QString& path) override;

    // The caches are read by the content scheme off the interface thread, so
    // they change only under readLock().
    void setBookCache(const QByteArray& data);
    QByteArray bookCache() const;
    void setCssCache(const QByteArray& data);
    QByteArray cssCache() const;
    const QString& bookContent() const { return docContent; }

    static bool isMergedStyleSheetName(const QString& name);

protected:
    QByteArray _bookCache;
    QByteArray _cssCache;
    QString docContent;
};

} // namespace wf
