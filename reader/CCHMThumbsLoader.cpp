/*
 * Pictures and prints the topics of a CHM book through two hidden web views that work
 * independently of each other. For a picture, renderPageLater starts a load, pageLoaded has the
 * reader's marks drawn, and the base class then finishes the image. For printing, printTopics
 * stores the job and printNext loads one topic at a time; printLoaded turns it into a PDF and
 * calls printNext again until the list is done. Loads, scripts and PDFs answer later, so serial
 * numbers and guarded pointers drop answers that come too late.
 */
#include "reader/CCHMThumbsLoader.h"

#include "formats/XMLBook.h"
#include "reader/CWebView.h"

#include <QPointer>
#include <QTimer>
#include <QWebEngineScript>
#include <QWebEngineView>

#include <functional>
#include <utility>

namespace {

// The hidden view a topic is pictured in: a page of a help file as a
// window shows it.
constexpr int kTopicWidth = 900;
constexpr int kTopicHeight = 1200;
// Raised whenever the pictures of topics change for the same book (2: the
// reader's marks drawn in them).
constexpr int kTopicPictureVersion = 2;

// A bookmark's ribbon is a picture the marks script puts in: a topic
// pictured or printed before it has loaded would go without its ribbon.
// Waits a second at most (the picture comes from the program itself).
void whenMarkPicturesLoaded(QPointer<QWebEnginePage> page, std::function<void()> then, int triesLeft)
{
    // The callback runs even when the page is gone or the tries are used up, so it must check for
    // itself what it still needs.
    if (!page || triesLeft <= 0) {
        then();
        return;
    }
    // A page without ribbons passes at once, since the loop finds nothing to wait for. A picture
    // that failed to load also counts as complete and holds nothing up.
    page->runJavaScript(
        QStringLiteral("(function(){var m=document.querySelectorAll('img.wf_bmimg');"
                       "for(var i=0;i<m.length;i++)if(!m[i].complete)return false;return true;})()"),
        QWebEngineScript::ApplicationWorld, [page, then = std::move(then), triesLeft](const QVariant& loaded) {
            if (loaded.toBool() || !page) {
                then();
                return;
            }
            // The page is the timer's context: if it is deleted during the pause, the next try is
            // dropped with it.
            QTimer::singleShot(20, page.data(),
                               [page, then, triesLeft] { whenMarkPicturesLoaded(page, then, triesLeft - 1); });
        });
}

} // namespace

CCHMThumbsLoader::CCHMThumbsLoader(CWebView* bookView) : CBookThumbsLoader(bookView) {}

CCHMThumbsLoader::~CCHMThumbsLoader()
{
    // The page goes before the profile the base deletes.
    delete m_printView.data();
}

QString CCHMThumbsLoader::cacheKey() const
{
    wf::XMLBook* book = m_bookView ? m_bookView->book() : nullptr;
    if (!book || book->fingerPrint().isEmpty())
        return {};
    // A fingerprint "abc" gives "abc-topics-2", so raising the version changes the key of every
    // book's topic pictures.
    return book->fingerPrint() + QStringLiteral("-topics-%1").arg(kTopicPictureVersion);
}

qint64 CCHMThumbsLoader::pageCount() const
{
    return m_bookView && m_bookView->isInXMLOrgMode() ? qint64(m_bookView->pageCount()) : 0;
}

void CCHMThumbsLoader::renderPageLater(qint64 page, int size, PictureDone done)
{
    const QUrl url = m_bookView && m_bookView->isInXMLOrgMode() ? m_bookView->chmUrlForPageIndex(page) : QUrl();
    // A request that cannot be served is answered before this method returns, with a null image.
    if (!url.isValid() || size < 1 || !ensureWebView()) {
        if (done)
            done(QImage(), true);
        return;
    }
    // The callback is handed over before the load starts, because pageLoaded ignores a load that
    // finishes while m_done is empty.
    beginRender(page, size, std::move(done));
    m_webView->setGeometry(0, 0, kTopicWidth, kTopicHeight);
    m_webView->lower();
    if (m_webView->isHidden())
        m_webView->show();
    // Loaded as it is; the picture is taken once it is drawn (pageLoaded).
    m_page->load(url);
}

void CCHMThumbsLoader::drawTopicMarks(QWebEnginePage* page, qint64 topic, std::function<void()> then)
{
    const QString script = m_bookView && page ? m_bookView->topicMarksScript(topic) : QString();
    // The script is empty without a book view, a page or marks; the callback then runs before this
    // method returns.
    if (script.isEmpty()) {
        then();
        return;
    }
    QPointer<QWebEnginePage> guarded(page);
    page->runJavaScript(script, QWebEngineScript::ApplicationWorld, [guarded, then = std::move(then)](const QVariant&) {
        whenMarkPicturesLoaded(guarded, then, 50);
    });
}

void CCHMThumbsLoader::pageLoaded(bool ok)
{
    if (!m_done)
        return;
    if (!ok || !m_page) {
        CBookThumbsLoader::pageLoaded(ok);
        return;
    }
    // Drawing the marks takes time. If the serial has changed when they are ready, they belong to
    // an earlier picture and the answer is dropped.
    const quint64 serial = m_renderSerial;
    QPointer<CCHMThumbsLoader> self(this);
    drawTopicMarks(m_page, m_renderPage, [self, serial] {
        if (self && serial == self->m_renderSerial)
            self->CBookThumbsLoader::pageLoaded(true);
    });
}

bool CCHMThumbsLoader::printTopics(const QList<qint64>& topics, const QPageLayout& layout,
                                   std::function<void(int)> progress,
                                   std::function<void(const QList<QByteArray>&)> done)
{
    // The callback is required because m_printDone also serves as the sign that a printing is
    // under way.
    if (isPrinting() || !done || !ensureWebView())
        return false;
    if (!m_printPage) {
        // Never shown: it only prints.
        m_printView = makeHiddenView(QStringLiteral("topicPrintView"), &m_printPage);
        m_printView->hide();
        connect(m_printPage, &QWebEnginePage::loadFinished, this, &CCHMThumbsLoader::printLoaded);
    }
    // The whole job must be in place before printNext, which may finish at once: an empty list
    // calls done before this method returns.
    m_printTopics = topics;
    m_printed.clear();
    m_printLayout = layout;
    m_printProgress = std::move(progress);
    m_printDone = std::move(done);
    printNext();
    return true;
}

void CCHMThumbsLoader::printNext()
{
    // The number of finished parts is also the index of the next topic: with one part of three
    // done, topics.at(1) is loaded next.
    if (m_printed.size() >= m_printTopics.size() || !m_bookView || !m_printPage) {
        // What could not be printed stays empty.
        while (m_printed.size() < m_printTopics.size())
            m_printed.append(QByteArray());
        // The job is cleared before its callback runs, so that callback may start another
        // printing.
        auto done = std::move(m_printDone);
        m_printDone = nullptr;
        m_printProgress = nullptr;
        const QList<QByteArray> parts = std::exchange(m_printed, {});
        done(parts);
        return;
    }
    ++m_printSerial;
    const QUrl url = m_bookView->chmUrlForPageIndex(m_printTopics.at(m_printed.size()));
    // An empty part keeps the results in step with the topics. Going on through the event loop
    // keeps a long run of bad topics from nesting calls ever deeper.
    if (!url.isValid()) {
        m_printed.append(QByteArray());
        QTimer::singleShot(0, this, [this] { printNext(); });
        return;
    }
    m_printPage->load(url);
}

void CCHMThumbsLoader::printLoaded(bool ok)
{
    if (!m_printDone)
        return;
    const quint64 serial = m_printSerial;
    // Takes one result for a topic: afterwards printNext has raised the serial or cleared
    // m_printDone, so a second answer is ignored.
    const auto next = [this, serial](const QByteArray& pdf) {
        if (!m_printDone || serial != m_printSerial)
            return;
        m_printed.append(pdf);
        if (m_printProgress)
            m_printProgress(int(m_printed.size()));
        printNext();
    };
    if (!ok) {
        next(QByteArray());
        return;
    }
    QPointer<CCHMThumbsLoader> self(this);
    drawTopicMarks(m_printPage, m_printTopics.value(m_printed.size(), -1), [self, serial, next] {
        // Checked again because the loader, the page or the job may have gone while the marks were
        // being drawn.
        if (!self || !self->m_printDone || serial != self->m_printSerial || !self->m_printPage)
            return;
        self->m_printPage->printToPdf(
            [self, next](const QByteArray& pdf) {
                // The next lambda holds a bare this, so it may be called only while the loader
                // exists.
                if (self)
                    next(pdf);
            },
            self->m_printLayout);
    });
}
