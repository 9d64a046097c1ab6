#pragma once
// Navigation targets carried between the outline, the search and the views:
// where a contents node or a link leads, and where a search hit lies. The
// class functions compose the "opeb" content addresses that the web view
// loads, so every part of the program spells them the same way.
#include <QList>
#include <QString>
#include <QStringList>
#include <QUrl>
#include <QVariant>
#include <cstdint>
#include <limits>
#include <memory>

namespace wf {

// What any selection offers to a destination: the address of the hit, if it
// has one, and its page index (-1 when unknown).
class ZOduSelection {
public:
    virtual ~ZOduSelection() = default;
    virtual QUrl url() const = 0;
    virtual qint64 pageIdx() const = 0;
};

// A search hit or a text selection inside a book.
class CDocSelection : public ZOduSelection {
public:
    static constexpr qint64 NSNotFoundIndex = std::numeric_limits<qint64>::max();

    CDocSelection(const QUrl& url, float score);
    // A page index of NSNotFoundIndex (no page) is stored as -1.
    CDocSelection(const QUrl& url, qint64 pageIdx, const QString& selString, float score);
    // The query's string and its words to highlight.
    CDocSelection(const QUrl& url, qint64 pageIdx, const QString& queryString, const QStringList& words,
                  float score);

    static std::shared_ptr<CDocSelection> initWithURL(const QUrl& url, float score);
    static std::shared_ptr<CDocSelection> initWithURL(const QUrl& url, qint64 pageIdx, const QString& selString,
                                                      float score);
    static std::shared_ptr<CDocSelection> initWithURL(const QUrl& url, qint64 pageIdx, const QString& queryString,
                                                      const QStringList& words, float score);
    static std::shared_ptr<CDocSelection> initWithPageIdx(qint64 pageIdx, const QString& selString, float score);
    static std::shared_ptr<CDocSelection> initWithPageIdx(qint64 pageIdx, const QString& queryString,
                                                          const QStringList& words, float score);

    QUrl url() const override { return _url; }
    void setUrl(const QUrl& url) { _url = url; }
    qint64 pageIdx() const override { return m_pageIdx; }
    void setPageIdx(qint64 index) { m_pageIdx = index; }
    float score() const { return m_score; }
    void setScore(float score) { m_score = score; }
    const QString& string() const { return _string; }
    const QStringList& words() const { return _words; }
    QList<qint64>& pages() { return _pages; }
    const QList<qint64>& pages() const { return _pages; }
    // The text range in the book's web view, as the view describes it.
    QVariant range() const { return m_range; }
    void setRange(const QVariant& range) { m_range = range; }

    // The words joined with "^^"; "" without words.
    QString wordsString() const;

private:
    QUrl _url;
    float m_score = 0;
    QList<qint64> _pages;
    qint64 m_pageIdx = -1;
    QVariant m_range;
    QString _string;
    QStringList _words;
};

class CDestination {
public:
    CDestination() = default;
    explicit CDestination(const QString& path) : m_path(path) {}
    explicit CDestination(std::shared_ptr<ZOduSelection> selection) : m_selection(std::move(selection)) {}

    static std::shared_ptr<CDestination> initWithPath(const QString& path)
    {
        return std::make_shared<CDestination>(path);
    }
    static std::shared_ptr<CDestination> initWithSelection(std::shared_ptr<ZOduSelection> selection)
    {
        return std::make_shared<CDestination>(std::move(selection));
    }

    void addSelection(std::shared_ptr<ZOduSelection> selection);
    void addSelections(const QList<std::shared_ptr<ZOduSelection>>& selections);
    const QList<std::shared_ptr<ZOduSelection>>& selections() const { return _selections; }

    const QString& path() const { return m_path; }
    void setPath(const QString& path) { m_path = path; }
    const QString& rawPath() const { return m_rawPath; }
    void setRawPath(const QString& rawPath) { m_rawPath = rawPath; }
    const std::shared_ptr<ZOduSelection>& selection() const { return m_selection; }
    void setSelection(std::shared_ptr<ZOduSelection> selection) { m_selection = std::move(selection); }
    quint64 pageID() const { return m_pageID; }

    // The address of the target in the book served under the domain, or an
    // invalid URL when the destination leads nowhere.
    QUrl getURLWithDomain(const QString& domain) const;

    // "opeb://<domain>/<path>" with one leading "/" of the path dropped and
    // "localhost" for a null or empty domain. A path that does not make a
    // valid address is escaped: after its first "#" only, or whole (its "/"
    // too) when it has none. Invalid URL when even that does not parse.
    static QUrl composeURL(const QString& path, const QString& domain);
    // The same address as the text that was found valid; null when none.
    // Search indexes keep this text: a QUrl rewrites a numeric host such as
    // a library item id ("42" becomes "0.0.0.42").
    static QString composeURLString(const QString& path, const QString& domain);
    // The same text, nothing escaped.
    static QString composeEbookPath(const QString& path, const QString& domain);
    static QString composeURStringLWithPageIndex(qint64 pageIndex, const QString& domain);
    static QUrl composeURLWithPageIndex(qint64 pageIndex, const QString& domain);
    // The URL of the string, or of the string percent-escaped whole.
    static QUrl composeURLWithFullPath(const QString& string);

    // A URL only when the text is a valid address as it stands: no spaces,
    // nothing outside ASCII, no broken percent escapes, one "#" at most.
    static QUrl strictURL(const QString& string);
    static bool isStrictURLString(const QString& string);

private:
    quint64 m_pageID = 0;
    QList<std::shared_ptr<ZOduSelection>> _selections;
    QString m_path;
    QString m_rawPath;
    std::shared_ptr<ZOduSelection> m_selection;
};

} // namespace wf
