/*
 * Turns what the user typed into two forms: a query string with wildcards for the index, and a
 * plain list of the words and phrases in it. Both scans split at spaces and query syntax
 * characters and toggle a phrase flag at each double quote. SearchInfo keeps the two results
 * together with their source string and recomputes them only when needed.
 */
#include "formats/search/SearchInfo.h"

#include "platform/SearchQuery.h"

namespace wf {

namespace {

bool isDelimiter(QChar c)
{
    return c == QLatin1Char(' ') || SearchQuery::isSyntaxCharacter(c);
}

bool isOperatorWord(QStringView word)
{
    return word == QLatin1String("AND") || word == QLatin1String("OR") || word == QLatin1String("NOT");
}

} // namespace

// Wraps plain words in wildcards to match inside longer words: "foo a bar" becomes "*foo* a
// *bar*". Delimiters are copied through, so the user's own syntax survives.
QString searchQueryFromString(const QString& string)
{
    const QString padded = QLatin1Char(' ') + string + QLatin1Char(' ');
    QString out;
    out.reserve(padded.size() + 16);
    qsizetype previous = 0;  // the padding space is the first delimiter
    QChar previousDelimiter = QLatin1Char(' ');
    bool inPhrase = false;
    for (qsizetype i = 1; i < padded.size(); ++i) {
        const QChar c = padded.at(i);
        if (!isDelimiter(c))
            continue;
        const QStringView word = QStringView(padded).mid(previous + 1, i - previous - 1);
        if (c == QLatin1Char('"')) {
            out += word;
            inPhrase = !inPhrase;
        } else {
            // Left bare are words touching a typed *, words inside a phrase, operators, and
            // anything under two characters, including the empty word between adjacent delimiters.
            const bool keep = previousDelimiter == QLatin1Char('*') || c == QLatin1Char('*') || inPhrase
                           || word.size() < 2 || isOperatorWord(word);
            if (!keep)
                out += QLatin1Char('*');
            out += word;
            if (!keep)
                out += QLatin1Char('*');
        }
        out += c;
        previous = i;
        previousDelimiter = c;
    }
    // The leading pad never went into out; the trailing one is its last character.
    out.chop(1);
    return out;
}

// The added space ends the last word, which is otherwise never stored.
QStringList searchWordsFromString(const QString& string)
{
    const QString text = string + QLatin1Char(' ');
    QStringList words;
    qsizetype start = 0;
    bool inPhrase = false;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text.at(i);
        if (c == QLatin1Char('"')) {
            if (inPhrase) {
                const QString phrase = text.mid(start, i - start);
                if (phrase.size() >= 2)
                    words << phrase;
            }
            // Text right before an opening quote is not a word.
            inPhrase = !inPhrase;
            start = i + 1;
        } else if (!inPhrase && isDelimiter(c)) {
            const QString word = text.mid(start, i - start);
            if (word.size() > 1 && !isOperatorWord(word))
                words << word;
            start = i + 1;
        }
    }
    // A phrase still open at the end (the user is typing it) counts as closed.
    if (inPhrase) {
        // Drops that added space again: an unclosed "ab gives ab.
        const QString phrase = text.mid(start).chopped(1);
        if (phrase.size() >= 2)
            words << phrase;
    }
    return words;
}

void SearchInfo::replaceWithString(const QString& newString)
{
    // An empty string equals the initial one, so the null check is what lets a first call with
    // empty input through.
    if (newString == string && !processedString.isNull())
        return;
    string = newString;
    processedString = searchQueryFromString(newString);
    words = searchWordsFromString(newString);
}

} // namespace wf
