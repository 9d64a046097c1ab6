/*
 * Turns the page scripts' JSON answer into a snapshot and looks elements up in it. fromJson copies
 * everything out once, so later calls never touch the JSON again, and a new layout needs a new
 * snapshot.
 */
#include "formats/BookDOM.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

namespace wf {

std::optional<BookDOMSnapshot> BookDOMSnapshot::fromJson(const QByteArray& json)
{
    QJsonParseError err{};
    const QJsonDocument doc = QJsonDocument::fromJson(json, &err);
    if (err.error != QJsonParseError::NoError || !doc.isObject())
        return std::nullopt;
    const QJsonObject o = doc.object();
    BookDOMSnapshot s;
    // A missing or mistyped list reads as empty. An entry that is no string still adds a null one,
    // so positions keep matching the pages.
    for (const QJsonValue& v : o.value(QLatin1String("pageTexts")).toArray())
        s.m_pageTexts.append(v.toString());
    const QJsonValue first = o.value(QLatin1String("firstPageText"));
    // For a JSON null the member stays a null QString, which callers read as no such text.
    if (first.isString())
        s.m_firstPageText = first.toString();
    const QJsonValue cover = o.value(QLatin1String("coverSrc"));
    if (cover.isString())
        s.m_coverSrc = cover.toString();
    const auto readMap = [&](const char* key, QHash<QString, QString>& into) {
        const QJsonObject m = o.value(QLatin1String(key)).toObject();
        for (auto it = m.begin(); it != m.end(); ++it)
            into.insert(it.key(), it.value().toString());
    };
    readMap("ids", s.m_ids);
    readMap("names", s.m_names);
    return s;
}

std::optional<QString> BookDOMSnapshot::pageIdOfElementNamed(const QString& name) const
{
    auto it = m_names.constFind(name);
    // Absence must stay distinct from a stored "", which means the element exists outside any
    // page.
    if (it == m_names.constEnd())
        return std::nullopt;
    return *it;
}

std::optional<QString> BookDOMSnapshot::pageIdOfElementWithId(const QString& id) const
{
    auto it = m_ids.constFind(id);
    if (it == m_ids.constEnd())
        return std::nullopt;
    return *it;
}

} // namespace wf
