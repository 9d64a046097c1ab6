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
    // The page built, as text (decoded when it is kept as UTF-8), and its
    // length as text, in UTF-16 units (never decoded for it).
    QString bookContent() const;
    qsizetype bookContentSize() const;

    static bool isMergedStyleSheetName(const QString& name);

protected:
    QByteArray _bookCache;
    QByteArray _cssCache;
    QString docContent;
    // A reader that builds its page as UTF-8 (EPUB) keeps it here instead,
    // with its length as text: it is served as it is, with no conversion of
    // many megabytes at each request and no UTF-16 copy beside it.
    QByteArray docContentUtf8;
    qsizetype docContentChars = 0;
};

} // namespace wf
