// The text settings of a web book: its page margin, line height and
// reading font, kept with the book's preferences.
#include "reader/BookContentSession.h"

#include "app/CPrefDefaults.h"
#include "reader/CWebView.h"

using namespace wf;

// ---- text settings ---------------------------------------------------------------------------------------------------

qint64 BookContentSession::pageMargin() const
{
    return readMargin(getPreferenceWithKey(kPageMarginKey));
}

void BookContentSession::setPageMargin(qint64 margin)
{
    setPreference(margin, kPageMarginKey);
    if (IRealView* view = realView())
        view->setPageMargin(pageMargin());
}

qint64 BookContentSession::textLineHeight() const
{
    return readLineHeight(getPreferenceWithKey(kTextLineHeightKey));
}

void BookContentSession::setTextLineHeight(qint64 tenths)
{
    setPreference(tenths, kTextLineHeightKey);
    if (IRealView* view = realView())
        view->setTextLineHeight(textLineHeight());
}

QString BookContentSession::textFontName()
{
    // The book's own choice, else the reading font of the preferences as it
    // is now: a book never chose one keeps following the preferences.
    QString name = getPreferenceWithKey(kTextFontNameKey).toString();
    if (name.isEmpty())
        name = ::textFontName();
    return name.isEmpty() ? QStringLiteral("Default") : name;
}

QString BookContentSession::customTextFontName() const
{
    return getPreferenceWithKey(kCustomTextFontNameKey).toString();
}

QString BookContentSession::customTextFontDesc() const
{
    return getPreferenceWithKey(kCustomTextFontDescKey).toString();
}

int BookContentSession::textFontIndex()
{
    const int index = textFontIndexOfName(textFontName());
    return index < 0 ? kCustomTextFontIndex : index;
}

void BookContentSession::selectTextFontIndex(int index)
{
    // The font chosen in the font panel has a slot of its own: Verdana's
    // stays Verdana.
    QString name;
    if (index == kCustomTextFontIndex) {
        // The book's own choice, else the one made in the preferences.
        name = customTextFontName();
        if (name.isEmpty())
            name = ::customTextFontName();
        if (name.isEmpty())
            return;
    } else {
        name = textFontNameAtIndex(index);
    }
    setPreference(name, kTextFontNameKey);
    if (IRealView* view = realView())
        view->setTextFontName(name);
}

void BookContentSession::setCustomTextFontName(const QString& name, const QString& desc)
{
    setPreference(name, kTextFontNameKey);
    setPreference(name, kCustomTextFontNameKey);
    setPreference(desc, kCustomTextFontDescKey);
    if (IRealView* view = realView())
        view->setTextFontName(name);
}
