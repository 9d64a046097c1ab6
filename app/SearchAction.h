#pragma once
// The two kinds of search a book tab runs from its search field:
// - SearchAction: one full-text search over the whole book; its hits fill
//   the sidebar's results list, and it knows which pages hold hits so that
//   stepping through hits can go from hit page to hit page;
// - FindAction: an in-place find that steps from match to match in the
//   reading view.
// Plain values of the book document; interface thread.
#include <QDateTime>
#include <QString>
#include <QStringList>

#include <limits>
#include <memory>
#include <set>

namespace wf {
class ZOduSelection;
} // namespace wf

class SearchAction {
public:
    // The answer of nextHitPage and previousHitPage without any hit.
    static constexpr qint64 kNotFound = std::numeric_limits<qint64>::max();

    // initWithString: the text, no hit pages, the current time.
    explicit SearchAction(const QString& string);

    const QString& searchString() const { return _searchString; }
    // A different text also takes its words.
    void setSearchString(const QString& string);
    const QStringList& searchWords() const { return _searchWords; }

    void addHitPage(qint64 page);
    bool isHitPage(qint64 page) const;
    bool hasHitPages() const { return !_hitPages.empty(); }
    qint64 firstHitPage() const;
    // The first hit page after the page, else the first one (round the
    // book); kNotFound without hits.
    qint64 nextHitPage(qint64 page) const;
    // The last hit page before the page, else the last one.
    qint64 previousHitPage(qint64 page) const;

    // When the results were last sorted (at creation at first).
    const QDateTime& searchTime() const { return _searchTime; }
    void setSearchTime(const QDateTime& time) { _searchTime = time; }

    bool started = false;  // the results list was opened at the first hit
    bool hitChosen = false;  // the reader went to a hit of the list

private:
    std::set<qint64> _hitPages;
    QDateTime _searchTime;
    QString _searchString;
    QStringList _searchWords;
};

class FindAction {
public:
    const QString& searchString() const { return _searchString; }
    // One pair of enclosing double quotes goes (for texts of 3 characters
    // or more); a changed text makes the old one the last text.
    void setSearchString(const QString& string);
    const QString& lastSearchString() const { return _lastSearchString; }
    void setLastSearchString(const QString& string) { _lastSearchString = string; }
    // Exactly one word: the text.
    const QStringList& searchWords() const { return _searchWords; }
    const std::shared_ptr<wf::ZOduSelection>& lastSelection() const { return _lastSelection; }
    void setLastSelection(std::shared_ptr<wf::ZOduSelection> selection) { _lastSelection = std::move(selection); }

private:
    QString _searchString;
    QString _lastSearchString;
    QStringList _searchWords;
    std::shared_ptr<wf::ZOduSelection> _lastSelection;
};
