// Any bytes as the page scripts' answer about a laid-out book (formats/
// BookDOM.h): the texts of its pages, the page of each element id and
// name. The book's own markup stands in it (its texts, ids and names, even
// ids that look like our page elements'), so it is untrusted. The answer
// is taken as the reader takes it: the page texts handed to the book, the
// contents entries given their pages, the search index built from the
// texts, the contents row of a page looked up. The contents themselves
// come from the answer too, under a key of this target's own ("toc": a
// list of addresses, a list in it an entry's entries), and so does the
// page count ("count"). Nothing may crash or hang; each page text is
// indexed once, under its own page; a row found for a page is one of the
// book's.
#include <QByteArray>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonValue>
#include <QList>
#include <QPair>
#include <QSet>
#include <QString>
#include <QUrl>
#include <QVariant>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <memory>
#include <optional>

#include "formats/BookDOM.h"
#include "formats/CDestination.h"
#include "formats/DocOutline.h"
#include "formats/XMLBook.h"

using namespace wf;

namespace {

class Services : public IBookDocumentServices {
public:
    QVariant getPreferenceWithKey(const QString&) const override { return {}; }
    void setPreference(const QVariant&, const QString&) override {}
    QString fingerPrint() const override { return QStringLiteral("0123456789abcdef0123456789abcdef"); }
    qint64 articleId() const override { return 42; }
    void notifyIndexingOver(bool) override {}
};

class Book : public XMLBook {
public:
    explicit Book(IBookDocumentServices* doc) : XMLBook(doc) {}
    bool readFromFile(const QString&) override { return true; }
    // A page without text has no file to fall back on.
    std::optional<QByteArray> getSearchTextDataFromPath(const QString&) override { return std::nullopt; }
};

class Index : public ISearchWorker {
public:
    bool beginFindString(const QString&, int) override { return false; }
    bool isFinding() const override { return false; }
    bool cancelFindString(const QString&) override { return false; }
    void repairSearchIndex() override {}
    void prepareSearchIndex(const QVariant&) override {}
    bool openSearchIndex() override { return false; }
    void shouldQuit() override {}
    bool indexAddDocumentWithText(const QString& url, const QString& text, bool) override
    {
        added.append({url, text});
        return true;
    }
    QList<QPair<QString, QString>> added;
};

void addEntries(DocOutline* parent, const QJsonArray& entries, int depth, QSet<const DocOutline*>& nodes)
{
    if (depth > 64)
        return;
    for (const QJsonValue& v : entries) {
        const QJsonArray inner = v.toArray();
        const QString path = v.isArray() ? inner.at(0).toString() : v.toString();
        auto node = DocOutline::initWithName(QStringLiteral("entry"), path);
        nodes.insert(node.get());
        if (v.isArray())
            addEntries(node.get(), inner, depth + 1, nodes);
        parent->appendChild(node);
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QByteArray answer(reinterpret_cast<const char*>(data), qsizetype(size));
    const std::optional<BookDOMSnapshot> dom = BookDOMSnapshot::fromJson(answer);
    if (!dom)
        return 0;
    const QJsonObject own = QJsonDocument::fromJson(answer).object();
    const QStringList texts = dom->bookPageTexts();
    // The page scripts count the cover page too.
    const quint64 count = quint64(own.value(QLatin1String("count")).toInteger(texts.size() + 1)) % 100000;

    Services services;
    Book book(&services);
    auto root = DocOutline::initWithName(QStringLiteral("Contents"), QStringLiteral("#wf_bookcover"));
    QSet<const DocOutline*> nodes{root.get()};
    addEntries(root.get(), own.value(QLatin1String("toc")).toArray(), 0, nodes);
    book.setOutlineRoot(root);
    book.setPageCount(count);

    book.setDOMdocument(*dom);
    const QStringList kept = book.pageContents();
    if (count >= 2 && kept != texts.mid(0, qsizetype(std::min<quint64>(count - 1, quint64(texts.size())))))
        __builtin_trap();
    book.finishLoadContent(*dom);
    (void)book.getCoverImage(*dom);

    // Each page with text once, under its own address and with its own text.
    Index index;
    book.searchWorkerBuildIndex(&index, [] { return false; });
    QSet<qint64> indexed;
    for (const auto& [url, text] : index.added) {
        const qint64 page = XMLBook::pageNumberFromPath(QUrl(url).path());
        if (page < 0 || quint64(page) >= count || indexed.contains(page) || text.isEmpty())
            __builtin_trap();
        indexed.insert(page);
        if (text != (page == 0 ? book.firstPageText() : kept.value(page - 1)))
            __builtin_trap();
    }

    // The contents row of a page, as the reader's place moves.
    for (const qint64 page : {qint64(0), qint64(1), qint64(count / 2), qint64(count), qint64(count) + 1,
                              std::numeric_limits<qint64>::max() - 1}) {
        for (DocOutline* found : {contentsEntryForPageIndex(page, root.get()), outlineItemForPageIndex(page, root.get())})
            if (found && !nodes.contains(found))
                __builtin_trap();
        (void)book.outlineItemForSelection(CDocSelection::initWithPageIdx(page, QString(), 1.0f).get());
    }
    book.close();
    return 0;
}
