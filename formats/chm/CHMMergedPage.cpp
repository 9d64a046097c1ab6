// The merged page "chmbook.html" of a CHM book: every topic file of the
// contents, in contents order, as one section, its links turned into
// anchors of the page. Pure functions of the objects they are given, so
// the document runs them on a worker and the benchmark times them alone.
#include "formats/chm/CHMDocument.h"

#include "formats/MergedBookPage.h"
#include "foundation/RegexKitLite.h"

namespace wf {

namespace {

// A text put into a replacement template as it is.
QString templateLiteral(const QString& text)
{
    QString out = text;
    out.replace(u'\\', QLatin1String("\\\\"));
    out.replace(u'$', QLatin1String("\\$"));
    return out;
}

void replaceCaseless(QString& text, const QString& pattern, const QString& replacement)
{
    CFDFExtensions::replaceOccurrencesOfRegex(text, pattern, replacement, RKLCaseless, NSWholeStringRange, nullptr);
}

bool isImageName(const QString& path)
{
    const qsizetype dot = path.lastIndexOf(u'.');
    if (dot < 0 || path.indexOf(u'/', dot) >= 0)
        return false;
    const QString ext = path.mid(dot + 1).toLower();
    return ext == QLatin1String("jpg") || ext == QLatin1String("gif") || ext == QLatin1String("png")
        || ext == QLatin1String("jpeg");
}

// Links to other topic files become the anchors those files got in the
// page. The target is resolved against the file's own folder first, so a
// "../" leads where it leads in the book, whatever folder it names.
void rewriteTopicLinks(QString& markup, const QString& directory)
{
    static const QString pattern =
        QStringLiteral("<a([^>]*[\\s]+)href=\"(?!(?:http|mailto:|ftp:))([^>^\"]*)\"");
    CFDFExtensions::replaceOccurrencesOfRegex(
        markup, pattern, RKLCaseless, NSWholeStringRange, nullptr, RKLRegexEnumerationNoOptions,
        [&](qsizetype count, const QString* captured, const NSRange*, bool*) -> QString {
            if (count < 3)
                return captured[0];
            const QString& value = captured[2];
            if (value.isEmpty() || value.startsWith(u'#'))
                return captured[0];
            const qsizetype hash = value.indexOf(u'#');
            const QString file = hash >= 0 ? value.left(hash) : value;
            QString fragment = hash >= 0 ? value.mid(hash + 1) : QString();
            const QString topic = chmBookTopicPath(file.startsWith(u'/') ? file : directory + file);
            if (topic.isNull())
                return captured[0];  // a scheme of its own: no topic of this book
            fragment.remove(u'#');
            fragment.remove(u'/');
            return QStringLiteral("<a") + captured[1] + QStringLiteral("href=\"#") + chmFileKey(topic) + fragment
                + u'"';
        });
}

} // namespace

int CHMDocument::_fix_html_markup(QString& markup, const QString& fileKey, const QString& directory,
                                  const QString& directoryKey)
{
    MergedBookPage::stripToBodyContent(markup);
    const QString key = templateLiteral(fileKey);
    replaceCaseless(markup, QStringLiteral("<a([^>]*[\\s]+)href=\"#([^>^\"]*)\""),
                    QStringLiteral("<a$1href=\"#") + key + QStringLiteral("$2\""));
    rewriteTopicLinks(markup, directory);
    replaceCaseless(markup, QStringLiteral("<a([^>]*[\\s]+)name=[\"]{0,1}([^>^\"]+)[\"]{0,1}"),
                    QStringLiteral("<a$1name=\"") + key + QStringLiteral("$2\""));
    replaceCaseless(markup,
                    QStringLiteral("<([ah][^>]*[\\s]+)id=[\"]{0,1}([^>^\"]+)[\"]{0,1}([^>]*)(?![\\s]name=)([^>]*)>"),
                    QStringLiteral("<$1id=\"") + key + QStringLiteral("$2\"$3$4>"));
    MergedBookPage::rewriteTagReferences(markup, QStringLiteral("img"), directory, fileKey, directoryKey);
    replaceCaseless(markup, QStringLiteral("<br(?:[\\s]*)[/]{0,1}>"),
                    QStringLiteral("<span class=\"brspan\"><br></span>"));
    return 0;
}

QString CHMDocument::_mergeFilesByOutline(const CHMObjectSource& source, const QStringList& files,
                                          const QString& title, const QString& encoding,
                                          const std::function<bool(qint64 done, qint64 total)>& progress,
                                          qint64* merged)
{
    QString page;
    page += QStringLiteral("<body id=\"chmbody\">") + BookPage::kCoverBlockStart
        + QStringLiteral("<img id=\"bookcoverimg\" title=\"%1\" src=\"_wf_res_loading.png\" /></div>")
              .arg(title.toHtmlEscaped())
        + BookPage::kBodyOrgStart;
    QString heads[3];  // of the merged files 0, 2 and 4
    qint64 count = 0;
    const qint64 total = files.size();
    for (qint64 i = 0; i < total; ++i) {
        if (progress && !progress(i, total))
            return QString();
        const QString topic = chmBookTopicPath(files.at(i));
        if (topic.isNull() || isImageName(topic))
            continue;
        QString text = chmCopyObjectString(source, u'/' + topic, encoding);
        if (text.isNull())
            continue;
        const qsizetype slash = topic.lastIndexOf(u'/');
        const QString directory = slash >= 0 ? topic.left(slash + 1) : QString(QLatin1String(""));
        const QString directoryKey = slash >= 0 ? chmFileKey(topic.left(slash)) : QString(QLatin1String(""));
        const QString fileKey = chmFileKey(topic);
        if (count == 0 || count == 2 || count == 4)
            heads[count / 2] = MergedBookPage::fileHead(text, directory);

        page += BookPage::sectionAnchor(fileKey);
        page += QStringLiteral("<div id=\"wf_fs_%1\" class=\"wf_filesection\">").arg(directory.toHtmlEscaped());
        _fix_html_markup(text, fileKey, directory, directoryKey);
        page += text;
        page += QStringLiteral("</div>") + BookPage::kSectionSeparator;
        ++count;
    }
    if (progress && !progress(total, total))
        return QString();
    page += BookPage::kPageEnd;

    QString head = !heads[2].isNull() ? heads[2] : !heads[1].isNull() ? heads[1] : heads[0];
    if (head.isNull()) {
        head = BookPage::kEmptyHead;
    } else {
        MergedBookPage::forceUTF8Charset(head);
    }
    page.prepend(head);
    if (merged)
        *merged = count;
    return page;
}

} // namespace wf
