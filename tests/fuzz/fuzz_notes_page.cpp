// Any bytes as a book's notes file (it may come from the sync folder),
// made into the page the library's notes viewer shows, as the notes of a
// PDF book and as those of a web book. Whatever the notes hold, the page
// carries only the viewer's own markup: its tags and attributes, colours
// that are colours, and links back into the book only.
#include <QByteArray>
#include <QRegularExpression>
#include <QString>

#include <cstddef>
#include <cstdint>

#include "annotations/ChannelNotesPage.h"
#include "support/FuzzEnvironment.h"
#include "support/FuzzInput.h"

using namespace wf;

namespace {

bool onlyOurMarkup(const QString& page)
{
    static const QRegularExpression tag(QStringLiteral("<[^>]*>"));
    static const QRegularExpression allowed(QStringLiteral(
        "^<(?:/?(?:html|head|body|div|span|p|a)|br"
        "|html|meta charset=\"utf-8\"|link rel=\"stylesheet\" type=\"text/css\" href=\"note\\.css\"/"
        "|body id=\"notebody\""
        "|div class=\"(?:wf_notepage|notesect|pagelink|markup [A-Za-z]*(?: zhcn)?)\""
        "|div style=\"background-color:#[0-9a-f]{6}\""
        "|span style=\"color:(?:#[0-9a-f]{6})?\""
        "|p class=\"comment(?: zhcn)?\""
        "|a href=\"wfbook://localhost/42\\?pageidx=-?[0-9]+\")>$"));
    // Outside the tags no markup character may stand.
    QString rest = page;
    rest.remove(tag);
    if (rest.contains(u'<') || rest.contains(u'>'))
        return false;
    for (auto it = tag.globalMatch(page); it.hasNext();) {
        const QString t = it.next().captured();
        if (!allowed.match(t).hasMatch())
            return false;
    }
    return true;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    wftest::FuzzEnvironment::instance();
    static wftest::FuzzInputFile file("notes");
    if (!file.write(data, size))
        return 0;
    for (const bool isPDF : {true, false}) {
        const QString page = ChannelNotesPage::buildBookNotesPage(file.path(), isPDF, 42);
        if (!page.startsWith(QLatin1String("<html>")) || !onlyOurMarkup(page))
            __builtin_trap();
    }
    return 0;
}
