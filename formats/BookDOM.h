#pragma once
// What the reader needs from the laid-out book page. The page lives in the
// web engine's process, so the page scripts collect these facts into one JSON
// answer after layout and the reader reads them from that snapshot:
//   {"pageTexts": ["text of page 1", ...],      // textContent of each
//                                               //  ".wf_bookpage", in order
//    "firstPageText": "…",                      // page 0's text when page 0
//                                               //  is a page of text (a book
//                                               //  without a cover page); null
//                                               //  for a cover page
//    "coverSrc": "…",                           // "src" of #bookcoverimg
//    "ids":   {"<element id>":   "<page id>"},  // first element per id
//    "names": {"<element name>": "<page id>"}}  // first element per name
// where <page id> is the id ("wf_bp_N") of the nearest element, the element
// itself included, whose id begins with "wf_bp_", or "" when the body (or
// the top) was reached first.
#include <QByteArray>
#include <QHash>
#include <QString>
#include <QStringList>
#include <optional>

namespace wf {

class IBookDOM {
public:
    virtual ~IBookDOM() = default;
    virtual QStringList bookPageTexts() const = 0;
    // Page 0's text when the book has no cover page; null otherwise.
    virtual QString firstPageText() const { return QString(); }
    // Null when there is no cover image element.
    virtual QString coverImageSource() const = 0;
    // nullopt when there is no such element; else its page id or "".
    virtual std::optional<QString> pageIdOfElementNamed(const QString& name) const = 0;
    virtual std::optional<QString> pageIdOfElementWithId(const QString& id) const = 0;
};

class BookDOMSnapshot : public IBookDOM {
public:
    // nullopt when the text is not a JSON object.
    static std::optional<BookDOMSnapshot> fromJson(const QByteArray& json);

    QStringList bookPageTexts() const override { return m_pageTexts; }
    QString firstPageText() const override { return m_firstPageText; }
    QString coverImageSource() const override { return m_coverSrc; }
    std::optional<QString> pageIdOfElementNamed(const QString& name) const override;
    std::optional<QString> pageIdOfElementWithId(const QString& id) const override;

private:
    QStringList m_pageTexts;
    QString m_firstPageText;
    QString m_coverSrc;
    QHash<QString, QString> m_ids;
    QHash<QString, QString> m_names;
};

} // namespace wf
