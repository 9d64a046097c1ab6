#pragma once
// Readers that read any file, for tests of windows, tabs and the document
// controller that open files which are not real books (and books of types
// whose readers do not exist yet). For as long as the object lives, every
// reader name answers with a stand-in; then the real readers come back.
// Only for test programs that link the application shell.
#include <QFileInfo>

#include "app/BookReaders.h"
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

class StandInReaders {
public:
    StandInReaders()
    {
        using wf::BookReaders;
        for (const char* name : {"EPUB", "MOBI", "CHM", "FB2", "CBZ", "PDF"}) {
            BookReaders::Reader reader;
            reader.name = QString::fromLatin1(name);
            reader.kind = reader.name == QLatin1String("PDF")   ? BookReaders::Kind::Pdf
                        : reader.name == QLatin1String("CBZ") ? BookReaders::Kind::Comic
                                                              : BookReaders::Kind::Page;
            reader.unreadableReason = BookReaders::cannotReadContentReason();
            reader.factory = [](wf::IBookDocumentServices* doc, const QUrl& url,
                                wf::Error*) -> std::shared_ptr<wf::IRealDocument> {
                return wf::XMLBook::open<StandInBook>(doc, url);
            };
            BookReaders::registerReader(reader);
        }
    }
    ~StandInReaders() { wf::BookReaders::resetToBuiltInReaders(); }
    StandInReaders(const StandInReaders&) = delete;
    StandInReaders& operator=(const StandInReaders&) = delete;
};

} // namespace wftest
