// The merged page "chmbook.html" of a CHM book: every topic file of the
// contents, in contents order, as one section, its links turned into
// anchors of the page. Pure functions of the objects they are given (the
// source must allow reads from several threads), so the document runs them
// on a worker and the benchmark times them alone.
#include "formats/chm/CHMDocument.h"

#include <QThread>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <initializer_list>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/LargeBuffers.h"
#include "formats/MergedBookPage.h"
#include "formats/chm/CHMObjects.h"

namespace wf {

namespace {

bool asciiLetterIs(QChar c, char lower)
{
    return c.unicode() == char16_t(lower) || c.unicode() == char16_t(lower - 'a' + 'A');
}

// Whether the text has a tag whose name begins with one of the letters
// (any case): the rewrites of such tags are skipped for a topic without
// one, which costs one quick pass over its "<"s instead of a whole search.
bool hasTagStartingWith(QStringView text, std::initializer_list<char> letters)
{
    for (qsizetype at = text.indexOf(u'<'); at >= 0 && at + 1 < text.size(); at = text.indexOf(u'<', at + 1)) {
        for (char letter : letters) {
            if (asciiLetterIs(text.at(at + 1), letter))
                return true;
        }
    }
    return false;
}

// Starts the rewritten copy of a topic's markup at its first change: room
// for all of it and a little more, so that it is never copied as it grows.
void startChmRewrite(QString& out, const QString& markup)
{
    if (out.isNull())
        out.reserve(markup.size() + markup.size() / 4 + 256);
}

// Every <br>, <br/> and <br /> (white space allowed before the "/") becomes
// a line break of its own span, in one pass.
void wrapLineBreaks(QString& markup)
{
    static const QLatin1String wrapped("<span class=\"brspan\"><br></span>");
    QString out;
    qsizetype copied = 0;
    for (qsizetype at = markup.indexOf(u'<'); at >= 0; at = markup.indexOf(u'<', at + 1)) {
        if (at + 3 >= markup.size() || !asciiLetterIs(markup.at(at + 1), 'b') || !asciiLetterIs(markup.at(at + 2), 'r'))
            continue;
        qsizetype end = at + 3;
        while (end < markup.size() && markup.at(end).isSpace())
            ++end;
        if (end < markup.size() && markup.at(end) == u'/')
            ++end;
        if (end >= markup.size() || markup.at(end) != u'>')
            continue;
        startChmRewrite(out, markup);
        out.append(QStringView(markup).mid(copied, at - copied));
        out.append(wrapped);
        copied = end + 1;
        at = end;
    }
    if (copied > 0) {
        out.append(QStringView(markup).mid(copied));
        markup = std::move(out);
    }
}

// ---- links, names and ids ----------------------------------------------------------------
// A tag is read from its "<" to its first ">" (or to the end of the topic
// when none follows). Of an attribute, the last one of its name in the tag
// that follows white space and has a value counts; its name is found in any
// case. These readings are what the pages merged so far were made with, so
// a book's page stays as it was.

// White space between attributes: Unicode's White_Space, every character of
// which lies in the Basic Multilingual Plane.
bool isChmTagSpace(char16_t c)
{
    if (c < 0x80)
        return c == u' ' || (c >= 0x09 && c <= 0x0D);
    return c == 0x85 || c == 0xA0 || c == 0x1680 || (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029
        || c == 0x202F || c == 0x205F || c == 0x3000;
}

// Whether a tag name may start with the character: an ASCII letter, or one
// of the two characters whose case folds to one (long s, the Kelvin sign).
bool isChmTagLetter(char16_t c)
{
    return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') || c == 0x017F || c == 0x212A;
}

// Whether the text has the word (ASCII, given in lower case) at `at`, in any case.
bool isChmWordAt(QStringView text, qsizetype at, QLatin1StringView lower)
{
    if (at + lower.size() > text.size())
        return false;
    for (qsizetype k = 0; k < lower.size(); ++k) {
        const char16_t c = text[at + k].unicode();
        const char l = lower[k].toLatin1();
        if (c != char16_t(l) && !(l >= 'a' && l <= 'z' && c == char16_t(l - 'a' + 'A')))
            return false;
    }
    return true;
}

// An attribute found in a tag: where its name starts (-1 when there is
// none), its value without quotes, and where it ends (past a closing quote).
struct ChmTagAttribute {
    qsizetype name = -1;
    qsizetype valueStart = 0;
    qsizetype valueEnd = 0;
    qsizetype end = 0;
};

// How an attribute's value is written. Quoted: the name ends in its opening
// quote, the value (maybe empty) must be closed by a quote. Bare: a quote
// may open and close it, and it holds at least one character. Either way a
// value holds no ">", "^" or quote.
enum class ChmValueForm { Quoted, Bare };

// The attribute `name` (as "href=\"") of the tag whose attributes lie in
// [from, end), as described above.
ChmTagAttribute lastChmTagAttribute(QStringView text, qsizetype from, qsizetype end, QLatin1StringView name,
                                    ChmValueForm form)
{
    for (qsizetype k = end - name.size(); k > from; --k) {
        if (!isChmTagSpace(text[k - 1].unicode()) || !isChmWordAt(text, k, name))
            continue;
        qsizetype value = k + name.size();
        if (form == ChmValueForm::Bare && value < end && text[value] == u'"')
            ++value;
        qsizetype stop = value;
        while (stop < end && text[stop] != u'^' && text[stop] != u'"')
            ++stop;
        const bool closed = stop < end && text[stop] == u'"';
        if (form == ChmValueForm::Quoted ? !closed : stop == value)
            continue;
        return {k, value, stop, closed ? stop + 1 : stop};
    }
    return {};
}

// The end of the tag whose attributes start at `from`: its first ">", else
// the end of the text.
qsizetype chmTagEnd(QStringView text, qsizetype from)
{
    const qsizetype gt = text.indexOf(u'>', from);
    return gt < 0 ? text.size() : gt;
}

// The next "<a" (any case) from `at`; -1 when there is none.
qsizetype nextChmAnchorTag(QStringView text, qsizetype at)
{
    for (at = text.indexOf(u'<', at); at >= 0; at = text.indexOf(u'<', at + 1)) {
        if (at + 1 < text.size() && asciiLetterIs(text[at + 1], 'a'))
            return at;
    }
    return -1;
}

bool isKeptScheme(QStringView value)
{
    return value.startsWith(QLatin1String("http"), Qt::CaseInsensitive)
        || value.startsWith(QLatin1String("mailto:"), Qt::CaseInsensitive)
        || value.startsWith(QLatin1String("ftp:"), Qt::CaseInsensitive);
}

// The link target of the page for a link of a topic file: one to a place in
// the file gets the file's key in front; one to another topic file becomes
// the anchor that file got in the page. The target is resolved against the
// file's own folder first, so a "../" leads where it leads in the book,
// whatever folder it names. Null for a link that stays: web and mail links,
// empty ones, and those of a scheme of their own.
QString chmPageLinkTarget(QStringView value, const QString& fileKey, const QString& directory)
{
    if (value.startsWith(u'#'))
        return fileKey + value.mid(1).toString();
    if (value.isEmpty() || isKeptScheme(value))
        return QString();
    const qsizetype hash = value.indexOf(u'#');
    const QString file = (hash >= 0 ? value.left(hash) : value).toString();
    QString fragment = hash >= 0 ? value.mid(hash + 1).toString() : QString();
    const QString topic = chmBookTopicPath(file.startsWith(u'/') ? file : directory + file);
    if (topic.isNull())
        return QString();
    fragment.remove(u'#');
    fragment.remove(u'/');
    return chmFileKey(topic) + fragment;
}

// Rewrites the attribute `name` (as found by lastChmTagAttribute) of every
// "<a" tag in one pass: the tag's "<a" and what precedes the attribute
// stay, then come `written` (the attribute's name, its opening quote and
// maybe more), the text valueOf gives for its value, and a closing quote.
// A null from valueOf leaves the tag as it is.
template <typename ValueOf>
void rewriteChmAnchorAttribute(QString& markup, QLatin1StringView name, ChmValueForm form, QLatin1StringView written,
                               ValueOf valueOf)
{
    const QStringView text(markup);
    QString out;
    qsizetype copied = 0;
    for (qsizetype at = nextChmAnchorTag(text, 0); at >= 0;) {
        const qsizetype end = chmTagEnd(text, at + 2);
        const ChmTagAttribute attribute = lastChmTagAttribute(text, at + 2, end, name, form);
        if (attribute.name < 0) {
            // Every "<a" up to the same end has none either.
            at = nextChmAnchorTag(text, end);
            continue;
        }
        const QString value = valueOf(text.sliced(attribute.valueStart, attribute.valueEnd - attribute.valueStart));
        if (!value.isNull()) {
            startChmRewrite(out, markup);
            out.append(text.sliced(copied, at - copied));
            out.append(QLatin1String("<a"));
            out.append(text.sliced(at + 2, attribute.name - at - 2));
            out.append(written);
            out.append(value);
            out.append(u'"');
            copied = attribute.end;
        }
        at = nextChmAnchorTag(text, attribute.end);
    }
    if (copied > 0) {
        out.append(text.sliced(copied));
        markup = std::move(out);
    }
}

// Every "<a" tag's link made a link within the page.
void rewriteLinks(QString& markup, const QString& fileKey, const QString& directory)
{
    rewriteChmAnchorAttribute(markup, QLatin1StringView("href=\""), ChmValueForm::Quoted,
                              QLatin1StringView("href=\"#"),
                              [&](QStringView value) { return chmPageLinkTarget(value, fileKey, directory); });
}

// Every "<a" tag's name prefixed with the file's key. The value is quoted
// whether or not it was.
void prefixAnchorNames(QString& markup, const QString& fileKey)
{
    rewriteChmAnchorAttribute(markup, QLatin1StringView("name="), ChmValueForm::Bare, QLatin1StringView("name=\""),
                              [&](QStringView value) { return fileKey + value.toString(); });
}

// Every element's id prefixed with the file's key, in one pass: a link from
// another topic ("topic.htm#place") names a paragraph or a division as
// often as an anchor or a heading. Only a tag that is closed counts.
void prefixElementIds(QString& markup, const QString& fileKey)
{
    const QStringView text(markup);
    QString out;
    qsizetype copied = 0;
    for (qsizetype at = text.indexOf(u'<'); at >= 0 && at + 1 < text.size(); at = text.indexOf(u'<', at)) {
        if (!isChmTagLetter(text[at + 1].unicode())) {
            ++at;
            continue;
        }
        const qsizetype gt = text.indexOf(u'>', at + 2);
        if (gt < 0)
            break;  // no tag from here on is closed
        const ChmTagAttribute id =
            lastChmTagAttribute(text, at + 2, gt, QLatin1StringView("id="), ChmValueForm::Bare);
        if (id.name >= 0) {
            startChmRewrite(out, markup);
            out.append(text.sliced(copied, at + 1 - copied));
            out.append(text.sliced(at + 1, id.name - at - 1));
            out.append(QLatin1String("id=\""));
            out.append(fileKey);
            out.append(text.sliced(id.valueStart, id.valueEnd - id.valueStart));
            out.append(u'"');
            out.append(text.sliced(id.end, gt - id.end));
            copied = gt;
        }
        at = gt + 1;
    }
    if (copied > 0) {
        out.append(text.sliced(copied));
        markup = std::move(out);
    }
}

// The merged page holds at most this much text (in UTF-16 units): what a
// book holds beyond is left out rather than the memory run out, whatever
// its contents repeat or its compression claims.
constexpr qint64 kMaxPageChars = qint64(256) << 20;

// One topic file, read and made a section; absent when the file is no
// topic of the page (a picture, missing, empty, outside the book). Its text
// lies in the run of text of the thread that read it.
struct TopicSection {
    bool visited = false;  // read (or found to be no topic) before the merge stopped
    bool present = false;
    QString fileKey;
    QString directory;
    QString head;  // the file's own head, before it was rewritten
    qsizetype textAt = 0;
    qsizetype textSize = 0;
};

// Adds a section's text to the run of its thread, topicsLeft topics (this
// one included) before the run's end. The run is reserved in one go, for
// twice as many units as its topics would take were they all this size
// (room that is never written costs no memory), and in huge pages when that
// is large: the sections of a large book, tens of megabytes, then fault in
// a few large pages rather than thousands of small ones and are never
// copied as the run grows, and each topic's own strings, freed, are reused
// by the next.
void appendToChmRun(QString& run, const QString& text, qint64 topicsLeft)
{
    if (run.capacity() - run.size() < text.size()) {
        qint64 room = std::max<qint64>(run.size() + 2 * std::max<qint64>(topicsLeft, 1) * text.size(),
                                       2 * run.capacity());
        room = std::max<qint64>(std::min(room, kMaxPageChars), run.size() + text.size());
        LargeBuffers::reserveLarge(run, qsizetype(room));
    }
    run.append(text);
}

TopicSection readTopicSection(const CHMObjectSource& source, const QString& file, const QString& encoding,
                              QString& run, qint64 topicsLeft)
{
    TopicSection section;
    section.visited = true;
    const QString topic = chmBookTopicPath(file);
    if (topic.isNull() || chmIsImagePath(topic))
        return section;
    QString text = chmCopyObjectString(source, u'/' + topic, encoding);
    if (text.isNull())
        return section;
    const qsizetype slash = topic.lastIndexOf(u'/');
    section.directory = slash >= 0 ? topic.left(slash + 1) : QString(QLatin1String(""));
    const QString directoryKey = slash >= 0 ? chmFileKey(topic.left(slash)) : QString(QLatin1String(""));
    section.fileKey = chmFileKey(topic);
    section.head = MergedBookPage::fileHead(text, section.directory);
    CHMDocument::_fix_html_markup(text, section.fileKey, section.directory, directoryKey);
    section.textAt = run.size();
    section.textSize = text.size();
    appendToChmRun(run, text, topicsLeft);
    section.present = true;
    return section;
}

// How many threads read and rewrite topics at once: a book is merged while
// the reader waits, so every core that is free helps, up to four.
int mergeThreads(qint64 files)
{
    if (files < 64)
        return 1;
    return int(std::clamp<qint64>(std::min<qint64>(QThread::idealThreadCount(), files / 32), 1, 4));
}

} // namespace

int CHMDocument::_fix_html_markup(QString& markup, const QString& fileKey, const QString& directory,
                                  const QString& directoryKey)
{
    MergedBookPage::stripToBodyContent(markup);
    if (hasTagStartingWith(markup, {'a'})) {
        rewriteLinks(markup, fileKey, directory);
        prefixAnchorNames(markup, fileKey);
    }
    if (markup.contains(QLatin1String("id="), Qt::CaseInsensitive))
        prefixElementIds(markup, fileKey);
    if (hasTagStartingWith(markup, {'i'}))
        MergedBookPage::rewriteTagReferences(markup, QStringLiteral("img"), directory, fileKey, directoryKey);
    wrapLineBreaks(markup);
    return 0;
}

QString CHMDocument::_mergeFilesByOutline(const CHMObjectSource& source, const QStringList& files,
                                          const QString& title, const QString& encoding,
                                          const std::function<bool(qint64 done, qint64 total)>& progress,
                                          qint64* merged, const QString& coverPath)
{
    const qint64 total = files.size();
    if (progress && !progress(0, total))
        return QString();

    // The topics are read and rewritten by several threads, each over a run
    // of the contents (neighbours share compressed blocks) with a handle of
    // its own; this thread reports progress and may stop them.
    std::vector<TopicSection> sections(static_cast<size_t>(total));
    const int threads = mergeThreads(total);
    std::vector<QString> runs(static_cast<size_t>(threads));
    std::vector<int> runOf(static_cast<size_t>(total), 0);
    std::atomic<qint64> done{0};
    std::atomic<qint64> chars{0};
    std::atomic<bool> stop{false};
    std::atomic<bool> full{false};
    auto readOne = [&](const CHMObjectSource& reader, qint64 i, int run, qint64 runEnd) {
        TopicSection& section = sections[size_t(i)];
        section = readTopicSection(reader, files.at(i), encoding, runs[size_t(run)], runEnd - i);
        runOf[size_t(i)] = run;
        if ((chars += section.textSize) > kMaxPageChars)
            full = true;
        ++done;
    };
    auto work = [&](qint64 from, qint64 to, int run) {
        const std::unique_ptr<CHMObjectSource> own = source.openAnother();
        const CHMObjectSource& reader = own ? *own : source;
        for (qint64 i = from; i < to && !stop && !full; ++i)
            readOne(reader, i, run, to);
    };
    if (threads == 1) {
        for (qint64 i = 0; i < total && !full; ++i) {
            readOne(source, i, 0, total);
            if (progress && !progress(i + 1, total))
                return QString();
        }
    } else {
        std::mutex mutex;
        std::condition_variable finished;
        int running = threads;
        std::vector<std::thread> workers;
        for (int t = 0; t < threads; ++t) {
            workers.emplace_back([&, t] {
                work(total * t / threads, total * (t + 1) / threads, t);
                std::lock_guard lock(mutex);
                --running;
                finished.notify_all();
            });
        }
        std::unique_lock lock(mutex);
        while (running > 0) {
            finished.wait_for(lock, std::chrono::milliseconds(50));
            if (progress && !stop && !progress(done, total))
                stop = true;
        }
        lock.unlock();
        for (std::thread& worker : workers)
            worker.join();
        if (stop)
            return QString();
    }
    if (progress && !progress(total, total))
        return QString();

    // The topics in order, up to the first one the merge did not reach or
    // that would make the page too large.
    qint64 length = 0;
    qsizetype kept = 0;
    for (; kept < qsizetype(sections.size()) && sections[size_t(kept)].visited; ++kept) {
        if (length + sections[size_t(kept)].textSize > kMaxPageChars)
            break;
        length += sections[size_t(kept)].textSize;
    }
    if (kept < qsizetype(sections.size()))
        qWarning("CHM: the merged page ends after %lld of %lld topics; the book holds more than it can take",
                 qint64(kept), total);
    sections.resize(size_t(kept));

    // The page head is that of the fifth topic, else the third, else the first.
    QString head;
    qint64 present = 0;
    length = 0;
    for (const TopicSection& section : sections) {
        if (!section.present)
            continue;
        if (present == 0 || present == 2 || present == 4)
            head = section.head.isNull() ? head : section.head;
        ++present;
        length += section.textSize + section.directory.size() + 2 * section.fileKey.size() + 160;
    }
    if (head.isNull())
        head = BookPage::kEmptyHead;
    else
        MergedBookPage::forceUTF8Charset(head);

    QString page;
    LargeBuffers::reserveLarge(page, head.size() + length + 1024);
    page += head;
    page += QStringLiteral("<body id=\"chmbody\">") + BookPage::kCoverBlockStart
        + QStringLiteral("<img id=\"bookcoverimg\" title=\"%1\" src=\"_wf_res_loading.png\"%2 /></div>")
              .arg(title.toHtmlEscaped(),
                   coverPath.isEmpty() ? QString() : QStringLiteral(" data-src=\"%1\"").arg(coverPath.toHtmlEscaped()))
        + BookPage::kBodyOrgStart;
    qint64 count = 0;
    for (size_t i = 0; i < sections.size(); ++i) {
        TopicSection& section = sections[i];
        if (!section.present)
            continue;
        page += BookPage::sectionAnchor(section.fileKey);
        page += QStringLiteral("<div id=\"wf_fs_%1\" class=\"wf_filesection\">").arg(section.directory.toHtmlEscaped());
        page += QStringView(runs[size_t(runOf[i])]).sliced(section.textAt, section.textSize);
        page += QStringLiteral("</div>") + BookPage::kSectionSeparator;
        section = TopicSection();  // the page holds it now
        ++count;
    }
    page += BookPage::kPageEnd;
    if (merged)
        *merged = count;
    return page;
}

} // namespace wf
