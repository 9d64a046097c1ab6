// Any bytes (after one byte: the book, a PDF or an EPUB) as the newest copy
// of a book's notes in the sync folder, taken in at a start, then listed
// among the library's books with notes, printed and exported as text (the
// RTF of File ▸ Export Notes) as the library does. Nothing may crash,
// hang or run out of memory; the book is listed exactly when its notes
// file is there; the export is 7-bit text whose groups close, and reads
// back as the text that printing shows (less control characters).
#include <QByteArray>
#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QString>
#include <QTextDocument>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>

#include "annotations/NotesStore.h"
#include "annotations/NotesSync.h"
#include "annotations/NotesText.h"
#include "annotations/ZOduAnnotation.h"
#include "foundation/RTFText.h"
#include "library/Article.h"
#include "library/Database.h"
#include "platform/AppFolders.h"
#include "support/FuzzEnvironment.h"
#include "support/FuzzLibrary.h"

using namespace wf;
using wftest::FuzzEnvironment;

namespace {

const QString kPdfBook = QStringLiteral("0123456789abcdef0123456789abcdef");
const QString kWebBook = QStringLiteral("fedcba9876543210fedcba9876543210");

struct Folders {
    QString cloudNotes;
    QString localNotes;
};

const Folders& folders()
{
    static const Folders f = [] {
        FuzzEnvironment& env = FuzzEnvironment::instance();
        const QString root = env.root() + QStringLiteral("/sync");
        QDir().mkpath(root);
        env.defaults().setString(AppFolders::kCloudFolderKey, root);
        env.defaults().setBool(QStringLiteral("CNotesSyncCloud"), true);
        AppFolders::resetForTesting();
        Folders made{AppFolders::cloudNotesPath(), AppFolders::applicationNotesFolder()};
        if (made.cloudNotes.isEmpty() || made.localNotes.isEmpty())
            __builtin_trap();  // the environment is wrong, not the code
        return made;
    }();
    return f;
}

// books.db of this machine with the two books.
const QByteArray& localLibrary()
{
    static const QByteArray made = [] {
        folders();
        return wftest::makeFuzzLibrary(QStringLiteral("insert into ebooks_local (book_id, fingerprint, type, "
                                                      "file_url) values (1, ?, 'pdf', 'file:///books/a.pdf'), "
                                                      "(2, ?, 'epub', 'file:///books/b.epub')"),
                                       {kPdfBook, kWebBook});
    }();
    return made;
}

// The text without the control characters that carry nothing readable
// (the export leaves them out).
QString readable(QString text)
{
    text.removeIf([](QChar c) { return c.unicode() < 0x20 && c != u'\n' && c != u'\t'; });
    return text;
}

// Only 7-bit characters, and every group that opens closes (escaped braces
// are text).
bool isWholeRtf(const QByteArray& rtf)
{
    int depth = 0;
    for (qsizetype i = 0; i < rtf.size(); ++i) {
        const char c = rtf.at(i);
        if (static_cast<unsigned char>(c) > 0x7f)
            return false;
        if (c == '\\') {
            ++i;
            continue;
        }
        if (c == '{')
            ++depth;
        else if (c == '}' && --depth < 0)
            return false;
    }
    return depth == 0 && rtf.startsWith("{\\rtf1");
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const Folders& f = folders();
    const QByteArray& library = localLibrary();
    if (size < 1)
        return 0;
    const bool pdf = (data[0] & 1) != 0;
    const QString fingerprint = pdf ? kPdfBook : kWebBook;
    FuzzEnvironment::clearFolder(f.cloudNotes);
    FuzzEnvironment::clearFolder(f.localNotes);
    resetNotesStoreForTesting();
    const QString name = QFileInfo(noteFilePath(fingerprint, pdf)).fileName();
    const QString copy = QDir(f.cloudNotes).filePath(cloudCopyName(name, QDateTime::currentMSecsSinceEpoch()));
    if (!FuzzEnvironment::writeFile(copy, QByteArray(reinterpret_cast<const char*>(data + 1), qsizetype(size - 1))))
        return 0;

    syncNotesFromCloud();

    wftest::startFromFuzzLibrary(library);
    Database* db = Database::sharedDatabase();
    Article* book = db ? db->articleFromFingerprint(fingerprint) : nullptr;
    if (!book)
        __builtin_trap();

    // Listed: the book is among those with notes exactly when its file came down.
    const std::optional<QList<NoteFileEntry>> listed = gatherNoteFiles();
    if (!listed)
        __builtin_trap();
    bool found = false;
    for (const NoteFileEntry& entry : *listed)
        found = found || entry.finger == fingerprint;
    if (found != bookHasNoteFile(book))
        __builtin_trap();

    // Printed and exported as the library does, from the file as it now is.
    if (const auto notes = loadBookNotes(book)) {
        const std::unique_ptr<QTextDocument> printed = NotesText::attributedStringForNotes(*notes);
        const QByteArray exported = NotesText::rtfForNotes(*notes);
        if (!printed || !isWholeRtf(exported))
            __builtin_trap();
        const std::unique_ptr<QTextDocument> back = RTFText::textDocumentFromRTF(exported);
        if (!back || back->toPlainText() != readable(printed->toPlainText()))
            __builtin_trap();
    }
    Database::resetSharedForTesting();
    return 0;
}
