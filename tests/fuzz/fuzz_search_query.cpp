// Any bytes as what a user types into the search field and as the text of a
// page: the page goes into a small index, then the text is searched there as
// typed (through the search field's query) and as a query of its own. No
// query may reach MATCH as an FTS5 syntax error, every hit must be a page of
// the index, and the tokenizer must take any text, valid UTF-8 or not.
#include <QByteArray>
#include <QCoreApplication>
#include <QString>
#include <QTemporaryDir>

#include <cstddef>
#include <cstdint>
#include <memory>

#include "formats/search/SearchInfo.h"
#include "platform/SearchIndex.h"
#include "platform/SearchQuery.h"

using namespace wf;

namespace {

SearchIndex& index()
{
    static QTemporaryDir dir;
    static std::shared_ptr<SearchIndex> made = [] {
        auto i = SearchIndex::create(dir.path() + QStringLiteral("/fuzz.wfidx3"));
        i->addDocument(QStringLiteral("p1"), QStringLiteral("The river runs by the old mill; e-mail a:b 東京都"), true);
        i->addDocument(QStringLiteral("p2"), QStringLiteral("Café naïve résumé, ﬁsh and Ｅｎｇｌｉｓｈ words"), true);
        i->flush();
        return i;
    }();
    return *made;
}

void search(SearchIndex& i, const QString& query)
{
    auto s = i.createSearch(query);
    std::vector<SearchIndex::Hit> hits;
    while (s->findMatches(100, &hits)) {
    }
    for (const auto& hit : hits) {
        if (hit.key != QLatin1String("p1") && hit.key != QLatin1String("p2") && hit.key != QLatin1String("p3"))
            __builtin_trap();
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static int argc = 1;
    static char name[] = "fuzz_search_query";
    static char* argv[] = {name, nullptr};
    static QCoreApplication app(argc, argv);
    const QByteArray raw(reinterpret_cast<const char*>(data), qsizetype(size));
    const QString text = QString::fromUtf8(raw);

    SearchIndex& i = index();
    i.addDocument(QStringLiteral("p3"), text, true);
    i.flush();
    search(i, SearchInfo(text, 3).processedString);
    search(i, text);
    searchWordsFromString(text);
    if (auto root = SearchQuery::parse(text))
        SearchQuery::describe(*root);
    return 0;
}
