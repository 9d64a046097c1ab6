/*
 * Turns a book's notes file into one HTML page. buildBookNotesPage reads and migrates the stored
 * notes, makes annotation objects of them, passes these to notesHTML for the body and wraps the
 * result with pageHTML. notesHTML makes a single pass, opening a group when the page changes and
 * closing it with a link to that page. Text, class names and colours each go through a helper
 * before they join the markup.
 */
#include "annotations/ChannelNotesPage.h"

#include "annotations/CPDFAnnotation.h"
#include "annotations/NotesStore.h"
#include "annotations/ZOduAnnotation.h"
#include "foundation/ColorStrings.h"
#include "foundation/NSString_ZOdu.h"
#include "platform/KeyedArchive.h"
#include "platform/Paths.h"

#include <QFile>
#include <QFileInfo>

namespace wf::ChannelNotesPage {

namespace {

bool isShownKind(qint64 mode)
{
    return mode == kFreeTextAnnotation || mode == kNoteAnnotation || mode == kHighlightAnnotation
           || mode == kStrikeOutAnnotation || mode == kUnderlineAnnotation;
}

// A class name of the page's style sheet: letters only, whatever the
// annotation says its type is.
QString className(const QString& type)
{
    // Dropping everything but ASCII letters means a type can neither add a second class nor end
    // the attribute: "Strike Out1" gives "StrikeOut".
    QString out;
    for (const QChar c : type)
        if ((c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z'))
            out.append(c);
    return out;
}

// "#rrggbb" of a colour written as text in a notes file: parsed first, so
// nothing but a colour reaches the style attribute.
QString safeHexColor(const QString& written)
{
    // The "#" is optional, so "ffcc00" and "#ffcc00" give the same colour. Colour names fail too:
    // "red" becomes "#red", which does not parse and falls back to yellow.
    const QString t = written.trimmed();
    const QColor c(t.startsWith(u'#') ? t : u'#' + t);
    return c.isValid() ? c.name() : QStringLiteral("#ffff00");
}

QString textAsHTML(const QString& text)
{
    // Escaping comes first; the other way round, the inserted line breaks would be escaped and
    // shown as text.
    return text.toHtmlEscaped().replace(u'\n', QLatin1String("<br>"));
}

QString pageLink(qint64 bookId, qint64 pageIndex)
{
    // The second closing div ends the group that notesHTML opened, so each opened group needs
    // exactly one call. Index 4 goes into the link as 4 but is shown as 5.
    return QStringLiteral("<div class=\"pagelink\"><a href=\"wfbook://localhost/%1?pageidx=%2\">%3</a></div></div>")
        .arg(bookId)
        .arg(pageIndex)
        .arg(pageIndex + 1);
}

} // namespace

QString notesHTML(const QList<std::shared_ptr<ZOduAnnotation>>& notes, qint64 bookId)
{
    // Grouping follows neighbours only and nothing is sorted: notes on pages 3, 3, 5, 3 give three
    // groups, the last one for page 3 again.
    QString out;
    qint64 lastPage = -1;
    bool pageOpen = false;
    for (const std::shared_ptr<ZOduAnnotation>& a : notes) {
        if (!a || !isShownKind(a->annoteMode()))
            continue;
        const QString tip = a->getTipText();
        const QString contents = a->contents();
        if (tip.isEmpty() && contents.isEmpty())
            continue;
        const QString text = textAsHTML(contents);
        // The leading space lets this join the class name before it directly.
        const QString zh = NSString_ZOdu::containZhChars(contents) ? QStringLiteral(" zhcn") : QString();
        const QString type = className(a->type());
        QString section;
        if (a->annoteMode() == kFreeTextAnnotation) {
            if (!text.isEmpty())
                section = QStringLiteral("<div><div class=\"markup %1%2\"><span style=\"color:%3\">%4</span></div></div>")
                              .arg(type, zh, NSColor_ZOdu::hexColor(a->notationColor()), text);
        } else if (!tip.isEmpty()) {
            // One arg call with several texts fills the places in a single pass, so a "%1" inside
            // a note's text stays as written; chained calls would replace it.
            section = QStringLiteral("<div style=\"background-color:%1\"><div class=\"markup %2\"><span>%3</span></div></div>")
                          .arg(safeHexColor(a->hexColor()), type, textAsHTML(tip));
        }
        if (!text.isEmpty() && a->hasNoteText())
            section += QStringLiteral("<p class=\"comment%1\">%2</p>").arg(zh, text);
        // Checked before the group is opened, so an annotation that gives nothing cannot leave an
        // empty group behind.
        if (section.isEmpty())
            continue;
        const qint64 page = a->pageIndex();
        if (!pageOpen || page != lastPage) {
            // The link belongs to the group being closed, hence lastPage and not the new page.
            if (pageOpen)
                out += pageLink(bookId, lastPage);
            out += QStringLiteral("<div class=\"wf_notepage\">");
            pageOpen = true;
            lastPage = page;
        }
        out += QStringLiteral("<div class=\"notesect\">%1</div>").arg(section);
    }
    // The loop closes a group only when another begins, so the last one is closed here.
    if (pageOpen)
        out += pageLink(bookId, lastPage);
    return out;
}

QString pageHTML(const QString& body)
{
    // The body goes in as it is; callers must have escaped its text already.
    return QStringLiteral("<html><head><meta charset=\"utf-8\"><link rel=\"stylesheet\" type=\"text/css\" href=\"%1\"/>"
                          "</head><body id=\"notebody\">%2</body></html>")
        .arg(kStyleSheetName, body);
}

QString buildBookNotesPage(const QString& notesFilePath, bool isPDF, qint64 bookId)
{
    if (notesFilePath.isEmpty() || !QFileInfo::exists(notesFilePath))
        return pageHTML(QString());
    // The library only looks: a file that cannot be read stays where it is
    // for the book to set aside when it opens.
    const QVariant root = KeyedArchive::unarchiveObjectWithFile(notesFilePath);
    // Anything that is not a notes root gives the same empty page as a missing file.
    if (!isNotesRoot(root))
        return pageHTML(QString());
    const QVariantList notes = isPDF ? migratePdfNotes(root) : migrateXmlNotes(root);
    return pageHTML(notesHTML(annotationObjectsFromNotes(notes, isPDF), bookId));
}

QByteArray styleSheet()
{
    QFile file(Paths::resourcePath(QStringLiteral("note.css")));
    // A resource that cannot be opened gives an empty style sheet, not an error.
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

} // namespace wf::ChannelNotesPage
