#pragma once
// Formats whose readers read any file, for tests of windows, tabs and the
// document controller that open files which are not real books (and books
// of formats whose readers are not built into the test). For as long as the
// object lives, every format of the program answers with a stand-in reader
// (with the format's type names, extensions and kind); then the formats
// registered before come back.
#include <QFileInfo>

#include "formats/BookFormats.h"
#include "formats/XMLBook.h"

namespace wftest {

class StandInBook : public wf::XMLBook {
public:
    using wf::XMLBook::XMLBook;
    bool readFromFile(const QString& path) override { return QFileInfo(path).isFile(); }
    bool readFileContent(const QString&) override
    {
        if (_bookCache.isEmpty())
            docContent = QStringLiteral("<html><head></head><body id=\"standin\"></body></html>");
        return true;
    }
    QString docType() const override { return QStringLiteral("standin"); }
    QString getBookPath() const override { return QStringLiteral("standin.html"); }
};

// A format of the given names whose reader is a StandInBook (or Book).
template <class Book = StandInBook>
wf::BookFormat standInFormat(const QString& typeName, const QStringList& extensions,
                             wf::BookKind kind = wf::BookKind::Page, const QStringList& aliases = {})
{
    wf::BookFormat format;
    format.typeName = typeName;
    format.typeAliases = aliases;
    format.extensions = extensions;
    format.kind = kind;
    format.factory = [](wf::IBookDocumentServices* doc, const QUrl& url,
                        wf::Error*) -> std::shared_ptr<wf::IRealDocument> {
        return wf::XMLBook::open<Book>(doc, url);
    };
    return format;
}

class StandInReaders {
public:
    StandInReaders() : m_saved(wf::BookFormats::allFormats())
    {
        using wf::BookKind;
        wf::BookFormats::registerFormat(standInFormat("EPUB", {"epub"}, BookKind::Page, {"org.idpf.epub-container"}));
        wf::BookFormats::registerFormat(standInFormat("MOBI", {"mobi", "azw", "azw3", "prc"}));
        wf::BookFormats::registerFormat(standInFormat("CHM", {"chm"}));
        wf::BookFormats::registerFormat(standInFormat("FB2", {"fb2"}, BookKind::Page, {"public.fb2"}));
        wf::BookFormats::registerFormat(standInFormat("COMIC", {"cbz", "cbr"}, BookKind::Comic, {"CBZ"}));
        wf::BookFormats::registerFormat(standInFormat("PDF", {"pdf"}, BookKind::Pdf, {"com.adobe.pdf"}));
    }
    ~StandInReaders() { wf::BookFormats::restoreFormats(m_saved); }
    StandInReaders(const StandInReaders&) = delete;
    StandInReaders& operator=(const StandInReaders&) = delete;

private:
    QList<wf::BookFormat> m_saved;
};

} // namespace wftest
