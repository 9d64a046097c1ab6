#pragma once
// One parsed search query, shared by the book search and the library search:
// the user's text, the index query made of it, and the words to mark in the
// text of a hit. Bare words of two or more characters become "*word*" (any
// word that holds them); words already starred, quoted phrases and the
// operator words AND, OR and NOT stay as typed (the query language is the
// one of platform/SearchQuery.h). A plain value; copy it to hand it to
// another thread.
#include <QString>
#include <QStringList>

namespace wf {

// The index query of a user's text.
QString searchQueryFromString(const QString& string);
// The words to highlight: split at blanks and the operator characters,
// quoted phrases kept whole, words under 2 characters and the operator
// words dropped.
QStringList searchWordsFromString(const QString& string);

class SearchInfo {
public:
    SearchInfo() = default;
    SearchInfo(const QString& string, quint32 options) : options(options) { replaceWithString(string); }

    // Nothing when the text is the current one; otherwise the text, the
    // query and the words all follow it.
    void replaceWithString(const QString& string);

    QString processedString;
    QString string;
    QStringList words;
    quint32 options = 0;  // kept, never read
};

} // namespace wf
