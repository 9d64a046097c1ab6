// Any bytes as the newest library copy ("cloud2.db.<time>") another
// machine left in the sync folder: an SQLite file, or SQL that makes one
// (see FuzzDatabase.h; "F1" and "F2" in SQL stand for the fingerprints of
// the two books of this machine). A start takes it in or refuses it, opens
// the library, builds the side bar, reads the lists, the books' details
// and the page bookmarks, and looks at what the rows name. The library
// always opens; every folder of the side bar is reached once; every
// bookmark is of a book of this machine.
#include <QByteArray>
#include <QDateTime>
#include <QDir>
#include <QHash>
#include <QSet>
#include <QString>

#include <cstddef>
#include <cstdint>

#include "annotations/BookmarkLists.h"
#include "library/Article.h"
#include "library/CloudCopies.h"
#include "library/Database.h"
#include "library/Folder.h"
#include "library/FoldersTree.h"
#include "platform/AppFolders.h"
#include "support/FuzzDatabase.h"
#include "support/FuzzEnvironment.h"
#include "support/FuzzLibrary.h"

using namespace wf;
using wftest::FuzzEnvironment;

namespace {

const QByteArray kF1 = "0123456789abcdef0123456789abcdef";
const QByteArray kF2 = "fedcba9876543210fedcba9876543210";

QString syncFolder()
{
    static const QString made = [] {
        FuzzEnvironment& env = FuzzEnvironment::instance();
        const QString root = env.root() + QStringLiteral("/sync");
        QDir().mkpath(root);
        env.defaults().setString(AppFolders::kCloudFolderKey, root);
        AppFolders::resetForTesting();
        const QString copies = AppFolders::cloudDbPath();
        if (copies.isEmpty())
            __builtin_trap();  // the environment is wrong, not the code
        return copies;
    }();
    return made;
}

// Each node of the side bar once, and no more nodes than folders.
void walk(const EntryNode* node, QSet<const EntryNode*>& seen, int depth)
{
    if (!node || depth > 10000 || seen.contains(node))
        __builtin_trap();
    seen.insert(node);
    for (int i = 0; i < node->countOfChildren(); ++i) {
        const EntryNode* child = node->childByIndex(i);
        if (!child || child->parentNode() != node)
            __builtin_trap();
        walk(child, seen, depth + 1);
    }
}

// books.db of this machine with its two books.
const QByteArray& localLibrary()
{
    static const QByteArray made = [] {
        syncFolder();
        return wftest::makeFuzzLibrary(QStringLiteral("insert into ebooks_local (book_id, fingerprint, type, "
                                                      "file_url) values (1, ?, 'epub', 'file:///books/a.epub'), "
                                                      "(2, ?, 'pdf', 'file:///books/b.pdf')"),
                                       {QString::fromLatin1(kF1), QString::fromLatin1(kF2)});
    }();
    return made;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QString copies = syncFolder();
    const QByteArray& books = localLibrary();
    wftest::startFromFuzzLibrary(books);
    FuzzEnvironment::clearFolder(copies);

    QByteArray input(reinterpret_cast<const char*>(data), qsizetype(size));
    if (!input.startsWith(QByteArray("SQLite format 3\0", 16)))
        input.replace("F1", kF1).replace("F2", kF2);
    const QString copy = copies + QString::asprintf("/cloud2.db.%f", QDateTime::currentMSecsSinceEpoch() / 1000.0);
    if (!wftest::writeDatabaseFromInput(copy, input))
        return 0;

    restoreCloudDatabase(true);
    Database* db = Database::sharedDatabase();
    if (!db)
        __builtin_trap();
    db->initFolderArray();

    FoldersTree tree(db);
    tree.initialiseFoldersTree();
    QSet<const EntryNode*> nodes;
    walk(tree.rootNode(), nodes, 0);
    if (nodes.size() > db->arrayOfAllFolders().size() + 1)
        __builtin_trap();

    for (Folder* folder : db->arrayOfAllFolders()) {
        (void)db->arrayOfChildFolders(folder);
        (void)db->arrayOfSubFolders(folder);
        for (Article* a : db->arrayOfArticles(folder->itemId(), QString()))
            if (!a)
                __builtin_trap();
        (void)db->bookIdsInFolder(folder->itemId());
    }
    for (const QByteArray& fp : {kF1, kF2}) {
        Article* a = db->articleFromFingerprint(QString::fromLatin1(fp));
        if (!a)
            __builtin_trap();
        (void)a->title();
        (void)a->author();
        (void)a->publisher();
        (void)db->listFoldersContainingBook(a);
    }

    loadBookmarkLists();
    for (const BookmarkPtr& bm : allBookmarks()) {
        if (!bm || !bm->article() || (bm->article()->itemId() != 1 && bm->article()->itemId() != 2))
            __builtin_trap();
        (void)bm->label();
        (void)bm->timeString();
    }
    (void)groupedBookmarks();
    clearBookmarkLists();
    Database::resetSharedForTesting();
    return 0;
}
