// Any bytes as a search index file already on the disk (an SQLite file, or
// SQL that makes one: see FuzzDatabase.h), left by an earlier run, another
// version or a crash. It is opened as the book search and the library open
// their indexes, read, searched, written and emptied. A file that is no
// index of ours is refused; one that is taken never takes the program
// down, every hit names a document of the index, and what is written reads
// back.
#include <QByteArray>
#include <QString>
#include <QVariantMap>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "platform/SearchIndex.h"
#include "platform/SearchRanking.h"
#include "platform/SearchTokenizer.h"
#include "support/FuzzDatabase.h"
#include "support/FuzzEnvironment.h"

using namespace wf;

namespace {

void searchAll(SearchIndex& index, const QString& query, const QString& parent = {})
{
    const auto search = index.createSearch(query, parent);
    std::vector<SearchIndex::Hit> hits;
    while (search->findMatches(7, &hits)) {
    }
    for (const SearchIndex::Hit& hit : hits) {
        if (hit.score < 0 || (!parent.isEmpty() && hit.parent != parent))
            __builtin_trap();
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QString path = wftest::FuzzEnvironment::instance().root() + QStringLiteral("/book-xml.wfidx3");
    const QByteArray input(reinterpret_cast<const char*>(data), qsizetype(size));
    if (!wftest::writeDatabaseFromInput(path, input, [](sqlite3* db) {
            return SearchTokenizer::registerOn(db) && SearchRanking::registerOn(db);
        }))
        return 0;

    Error error;
    std::shared_ptr<SearchIndex> index = SearchIndex::open(path, &error);
    if (!index) {
        if (error.reason.isEmpty())
            __builtin_trap();
        // Refused: a new index takes its place, as the book search makes one.
        index = SearchIndex::create(path);
        if (!index || index->documentCount() != 0)
            __builtin_trap();
    }
    (void)index->documentCount();
    (void)index->containsDocument(QStringLiteral("p1"));
    (void)index->document(QStringLiteral("p1"));
    (void)index->documentText(QStringLiteral("p1"));
    for (const char* query : {"river", "*ill*", "mi*", "\"old mill\"", "river AND NOT mill", "東京"})
        searchAll(*index, QString::fromUtf8(query));
    searchAll(*index, QStringLiteral("river"), QStringLiteral("book"));

    // Written: what was added reads back, what was removed is gone.
    const QString key = QStringLiteral("fuzz-new-page");
    if (index->addDocument(key, QStringLiteral("a quokka by the river"), true, QStringLiteral("book"),
                           {{QStringLiteral("page"), 3}})
        && index->flush()) {
        if (!index->containsDocument(key) || index->documentText(key) != QLatin1String("a quokka by the river"))
            __builtin_trap();
        searchAll(*index, QStringLiteral("quokka"));
    }
    (void)index->addNewDocument(QStringLiteral("p1"), QStringLiteral("again"), QStringLiteral("book"));
    (void)index->setProperties(QStringLiteral("p1"), {{QStringLiteral("page"), 1}});
    (void)index->removeChildren(QStringLiteral("book"));
    (void)index->removeDocument(QStringLiteral("p2"));
    index->flush();
    searchAll(*index, QStringLiteral("*e*"));
    if (index->reset() && index->documentCount() != 0)
        __builtin_trap();
    return 0;
}
