/*
 * Builds lines of script text and returns them; nothing here runs a script or keeps state. Strings
 * pass through escaped(), numbers and flags become text, and the pieces then go into a template.
 * Where a call has several arguments they go into one arg() call, which fills all places in a
 * single pass, so a "%2" inside a book's text stays text; chained arg() calls would replace it.
 * That form takes strings only, which is why num() and flag() return QString. The finished call
 * can then be put through one of the two wrappers.
 */
#include "reader/WebScriptCalls.h"

namespace wf::WebScript {

namespace {

QString num(qint64 v) { return QString::number(v); }
QString flag(bool v) { return v ? QStringLiteral("true") : QStringLiteral("false"); }

} // namespace

// Works in one pass over the UTF-16 units, so the backslashes it adds are not escaped again. The
// result has no quotes of its own: the template supplies them. Apply it exactly once per argument,
// since a second pass would double the backslashes and the script would see them as text. Example:
// it's becomes it\'s, and </b> becomes \x3c/b>.
QString escaped(const QString& text)
{
    QString out;
    out.reserve(text.size() + 8);
    for (const QChar c : text) {
        const char16_t u = c.unicode();
        switch (u) {
        case u'\\': out += QLatin1String("\\\\"); break;
        case u'\'': out += QLatin1String("\\'"); break;
        case u'"': out += QLatin1String("\\\""); break;
        case u'\n': out += QLatin1String("\\n"); break;
        case u'\r': out += QLatin1String("\\r"); break;
        case u'\t': out += QLatin1String("\\t"); break;
        case u'<': out += QLatin1String("\\x3c"); break;
        case 0x2028: out += QLatin1String("\\u2028"); break;
        case 0x2029: out += QLatin1String("\\u2029"); break;
        default:
            if (u < 0x20) {
                // Two hex digits, padded with zero, because \x in a script takes exactly two: unit
                // 1 gives \x01 and unit 31 gives \x1f.
                out += QStringLiteral("\\x%1").arg(int(u), 2, 16, QLatin1Char('0'));
            } else {
                out += c;
            }
        }
    }
    return out;
}

QString wrapViewCall(const QString& call)
{
    // The added semicolon lets a call stand here with or without its own; a doubled one is only an
    // empty statement. The catch sees errors thrown while the call runs, but not a syntax error,
    // which stops the whole line from being parsed.
    return QStringLiteral("try{%1;} catch(e){console.log(e.toString());}").arg(call);
}

QString wrapDocumentCall(const QString& script)
{
    // The closing brace follows on the script's last line, so a script must not end in a //
    // comment, which would swallow it.
    return QStringLiteral("try{ %1; } catch(e){console.log(e.toString());}").arg(script);
}

QString gotoLocation(const QString& fragment, int section)
{
    return QStringLiteral("gotoLocation(\"%1\", %2)").arg(escaped(fragment), num(section));
}

QString flipToNextPageSection() { return QStringLiteral("flipToNextPageSection();"); }
QString flipToPreviousPageSection() { return QStringLiteral("flipToPreviousPageSection();"); }
QString canFlipNext() { return QStringLiteral("canFlipNext()"); }

QString changeBookLayout(qint64 mode, qint64 currentPage)
{
    return QStringLiteral("change_book_layout(%1, %2)").arg(num(mode), num(currentPage));
}

QString makeTextFontChanged() { return QStringLiteral("make_text_font_changed()"); }
// The script is told whether to show the mark, the caller says whether to hide it, hence the
// negation: hide = true sends false.
QString showPageNumberMark(bool hide) { return QStringLiteral("show_page_number_mark(%1)").arg(flag(!hide)); }
QString enterFullscreen() { return QStringLiteral("enter_fullscreen()"); }
QString exitFullscreen() { return QStringLiteral("exit_fullscreen()"); }

QString setTextMultiplier(double factor)
{
    // Six significant digits with a decimal point whatever the user's locale: 1.0 goes out as 1,
    // 1.25 as 1.25. A decimal comma would split the number into two arguments.
    return QStringLiteral("set_text_multiplier(%1)").arg(QString::number(factor, 'g', 6));
}

QString changePageColorMode(int mode) { return QStringLiteral("change_page_color_mode(%1)").arg(mode); }
QString changeTextLineHeight(qint64 tenths) { return QStringLiteral("change_text_line_height(%1)").arg(num(tenths)); }

QString changeTextFontName(const QString& name)
{
    return QStringLiteral("change_text_font_name('%1')").arg(escaped(name));
}

QString changeSubpixelRendering(bool on) { return QStringLiteral("change_subpixel_rendering(%1)").arg(on ? 1 : 0); }
QString setPageMargin(qint64 pixels) { return QStringLiteral("set_page_margin(%1)").arg(num(pixels)); }

QString clearHighlighted() { return QStringLiteral("clearHighlighted();"); }

QString selectNextHighlightInPage(const QString& text, const QString& words, qint64 page, bool f)
{
    return QStringLiteral("selectNextHighlightInPage('%1', '%2', 1, %3, %4)")
        .arg(escaped(text), escaped(words), num(page), QString::number(f ? 1 : 0));
}

QString selectPreviousHighlightInPage(const QString& text, const QString& words, qint64 page, bool f)
{
    // The script function is the one selectNextHighlightInPage() calls; only the third argument,
    // -1 in place of 1, makes it go backwards.
    return QStringLiteral("selectNextHighlightInPage('%1', '%2', -1, %3, %4)")
        .arg(escaped(text), escaped(words), num(page), QString::number(f ? 1 : 0));
}

QString gotoBookPageAndHighlight(qint64 page, const QString& text, const QString& words)
{
    // Two statements in order: the page is turned first, then the hit is marked, and page is
    // written into both. For page 7 and "sea" as text and words the line is
    // gotoBookPage(7);selectNextHighlightInPage('sea','sea',1,-1,7,true);
    return QStringLiteral("gotoBookPage(%1);selectNextHighlightInPage('%2','%3',1,-1,%4,true);")
        .arg(num(page), escaped(text), escaped(words), num(page));
}

QString stepSearchHighlight(const QString& text, const QString& words, int direction, qint64 hitPage,
                            qint64 fromPage)
{
    // The direction is reduced to its sign, and 0 counts as forward: -5 sends -1, while 0 and 3
    // send 1.
    return QStringLiteral("stepSearchHighlight('%1', '%2', %3, %4, %5)")
        .arg(escaped(text), escaped(words), QString::number(direction < 0 ? -1 : 1), num(hitPage), num(fromPage));
}

QString highlightInLoadedPage(const QString& text, const QString& words, qint64 page, int direction)
{
    return QStringLiteral("selectNextHighlightInPage('%1','%2',%3,-1,%4,true);")
        .arg(escaped(text), escaped(words), QString::number(direction < 0 ? -1 : 1), num(page));
}

QString stepHighlightInTopic(const QString& text, const QString& words, int direction)
{
    return QStringLiteral("stepHighlightInTopic('%1', '%2', %3)")
        .arg(escaped(text), escaped(words), QString::number(direction < 0 ? -1 : 1));
}

QString addAnnotationWithSelection(qint64 kind, const QString& color)
{
    // Kind 106 given directly goes out as 106 with false, so on the script's side only the last
    // argument tells the two kinds apart.
    const bool withNote = kind == 210;
    return QStringLiteral("addAnnotationWithSelection(%1, \"%2\", \"\", %3);")
        .arg(num(withNote ? 106 : kind), escaped(color), flag(withNote));
}

QString addAnnotationWithSerializedPositions(qint64 type, const QString& position, const QString& color,
                                             const QString& link, bool hasNote)
{
    return QStringLiteral("addAnnotationWithSerializedPositions(%1,\"%2\",\"%3\",\"%4\",%5);")
        .arg(num(type), escaped(position), escaped(color), escaped(link), flag(hasNote));
}

QString removeAnnotationWithPosition(qint64 type, const QString& position)
{
    return QStringLiteral("removeAnnotationWithPosition(%1,\"%2\");").arg(num(type), escaped(position));
}

QString setActiveAnnotationWithPosition(qint64 type, const QString& position, bool inactive)
{
    // The flag goes out as given, true for inactive, although the script function's name speaks of
    // setting active.
    return QStringLiteral("setActiveAnnotationWithPosition(%1,\"%2\",%3)")
        .arg(num(type), escaped(position), flag(inactive));
}

QString setAnnotationPopWithPosition(qint64 kind, const QString& position, const QString& color)
{
    return QStringLiteral("setAnnotationPopWithPosition(%1,\"%2\",\"%3\")")
        .arg(num(kind), escaped(position), escaped(color));
}

QString removeAnnotationPopWithPosition(qint64 kind, const QString& position)
{
    // Calls the same script function as setAnnotationPopWithPosition() with the colour left out,
    // so the script sees undefined there. An empty colour passed to the other function would
    // arrive as "" instead.
    return QStringLiteral("setAnnotationPopWithPosition(%1,\"%2\")").arg(num(kind), escaped(position));
}

QString setAnnotationColorWithPosition(qint64 type, const QString& position, const QString& color)
{
    return QStringLiteral("setAnnotationColorWithPosition(%1,\"%2\",\"%3\")")
        .arg(num(type), escaped(position), escaped(color));
}

QString setAnnotationLinkWithPosition(qint64 type, const QString& position, const QString& link)
{
    return QStringLiteral("setAnnotationLinkWithPosition(%1,\"%2\",\"%3\")")
        .arg(num(type), escaped(position), escaped(link));
}

QString scrollAnnotationIntoViewWithPosition(qint64 type, const QString& position)
{
    return QStringLiteral("scrollAnnotationIntoViewWithPosition(%1,\"%2\");").arg(num(type), escaped(position));
}

QString flipAnnotationIntoViewWithPosition(qint64 type, const QString& position)
{
    return QStringLiteral("flipAnnotationIntoViewWithPosition(%1,\"%2\");").arg(num(type), escaped(position));
}

QString currentSelectionPosition() { return QStringLiteral("currentSelectionPosition();"); }

QString addAnnotationsWithSerializedPositions(const QList<SerializedMark>& marks)
{
    QString list;
    for (const SerializedMark& m : marks) {
        // An entry has at least its brackets, so an empty list means the first mark and takes no
        // comma. No marks at all gives a call with [], and two marks give [[...],[...]] in the
        // order of the input.
        if (!list.isEmpty())
            list += QLatin1Char(',');
        list += QStringLiteral("[%1,\"%2\",\"%3\",\"%4\",%5]")
                    .arg(num(m.type), escaped(m.position), escaped(m.color), escaped(m.link), flag(m.hasNote));
    }
    return QStringLiteral("addAnnotationsWithSerializedPositions([%1])").arg(list);
}

QString markedTextWithPosition(const QString& position)
{
    return QStringLiteral("WF.marks.textOf(\"%1\")").arg(escaped(position));
}

QString annotationAnchorRect(const QString& position)
{
    return QStringLiteral("WF.marks.anchorRect(\"%1\")").arg(escaped(position));
}

// Answers '' when WF.marks is not set up yet, where a plain call would throw. WF itself must
// already exist.
QString lastContextMarkPosition() { return QStringLiteral("(WF.marks ? WF.marks.lastContextKey() : '')"); }

// Also checks for the pages function itself, and answers an empty object without it, so the caller
// gets the same kind of value either way.
QString annotationPages() { return QStringLiteral("(WF.marks && WF.marks.pages ? WF.marks.pages() : {})"); }

QString bookContentInit(const BookContentSettings& s)
{
    // The script takes these ten by position, so their order must not change. paginate is written
    // as true or false but subpixel as 1 or 0, and the seventh argument is fixed at 1. A default
    // BookContentSettings gives bookcontent_init(false, 0, 0, '', 10, 1, 1, 80, 0, -1);
    return QStringLiteral("bookcontent_init(%1, %2, %3, '%4', %5, %6, %7, %8, %9, %10);")
        .arg(flag(s.paginate), num(s.displayMode), QString::number(s.colorMode), escaped(s.fontName),
             num(s.lineHeight), QString::number(s.subpixel ? 1 : 0), QStringLiteral("1"), num(s.pageMargin),
             QString::number(s.systemVersion), num(s.startPage));
}

QString chmBookInit(bool annotations, qint64 lineHeight, qint64 pageMargin)
{
    return QStringLiteral("chmbook_init(%1, %2, %3);").arg(flag(annotations), num(lineHeight), num(pageMargin));
}

QString bookDOMSnapshotStep(int run) { return QStringLiteral("wf_book_dom_snapshot_step(%1)").arg(run); }
QString bookCacheMarkupStep(int run) { return QStringLiteral("wf_book_cache_markup_step(%1)").arg(run); }

} // namespace wf::WebScript
