#include "reader/CBookThumbsLoader.h"

#include "formats/OPEBProtocol.h"
#include "formats/XMLBook.h"
#include "platform/Notify.h"
#include "reader/CWebView.h"

#include <QCryptographicHash>
#include <QJsonArray>
#include <QJsonDocument>
#include <QTimer>
#include <QWebEngineProfile>
#include <QWebEngineSettings>
#include <QWebEngineView>

namespace {

// The layout as it shapes a page's picture: the sizes and fonts of the
// layout's variables, the root's classes (colours, line height, font) and
// the number of pages. Runs in the page scripts' world of the book view.
const char* const kLayoutScript = R"JS(
(function () {
    try {
        var WF = window.WF, S = WF && WF.book;
        if (!S || !S.ready || !S.pages || !S.pages.length || S.paginating) {
            return null;
        }
        var vars = document.getElementById('wf_vars');
        var cls = document.documentElement.className.split(/\s+/).filter(function (c) {
            return c.indexOf('wfl_color') === 0 || c === 'wfl_lh' || c === 'wfl_font' || c === 'wfl_nocover';
        }).sort().join(' ');
        return {count: S.pages.length, layout: (vars ? vars.textContent : '') + '|' + cls};
    } catch (e) {
        return null;
    }
})();
)JS";

// The copies of a few pages: their markups (as XML, whatever the book page
// was parsed as), the pages' style sheets (links and the texts of style
// elements, no scripts), the root's classes that colour and set their
// text, and the page's size. Pages the book doesn't have are left out.
const char* const kPageScript = R"JS(
(function (numbers) {
    try {
        var WF = window.WF, S = WF && WF.book;
        if (!S || !S.pages) {
            return null;
        }
        var pages = [], w = 0, h = 0;
        for (var p = 0; p < numbers.length; p++) {
            var el = S.pages[numbers[p]];
            if (!el) {
                continue;
            }
            w = Math.max(w, el.offsetWidth);
            h = Math.max(h, el.offsetHeight);
            pages.push({n: numbers[p], markup: new XMLSerializer().serializeToString(el), cover: el.id === 'wf_bookcover'});
        }
        if (!pages.length) {
            return null;
        }
        var links = [], styles = [];
        var sheets = document.head ? document.head.querySelectorAll('link, style') : [];
        for (var i = 0; i < sheets.length; i++) {
            var s = sheets[i];
            if (s.localName === 'link') {
                if (/stylesheet/i.test(s.getAttribute('rel') || '') && s.href) {
                    links.push(s.href);
                }
            } else {
                styles.push(s.textContent);
            }
        }
        var root = document.documentElement, cs = getComputedStyle(root);
        var cls = root.className.split(/\s+/).filter(function (c) {
            return c.indexOf('wfl_color') === 0 || c === 'wfl_lh' || c === 'wfl_font' || c === 'wfl_book';
        }).join(' ');
        w = parseFloat(cs.getPropertyValue('--wf-colw')) || w;
        h = parseFloat(cs.getPropertyValue('--wf-colh')) || h;
        return {links: links, styles: styles, pages: pages, cls: cls,
                bodyId: document.body.id || '', bodyClass: document.body.className || '', w: w, h: h};
    } catch (e) {
        return null;
    }
})
)JS";

// Raised whenever the pictures made from the same layout change.
constexpr int kPictureVersion = 2;

// Blank space round the page in its picture, in CSS pixels.
constexpr int kMargin = 16;
// Pages drawn in one copy, one below the other: a first screen of the
// sidebar costs one load and one wait for a frame, not one per page.
constexpr int kPagesAtOnce = 5;
// How long those pages wait to be asked for: the sidebar asks at once, and
// a mark made since is not in their pictures.
constexpr qint64 kAheadKeptMs = 2000;
// What setHtml takes at most; a larger page is not pictured.
constexpr qsizetype kMaxPageBytes = 2 * 1024 * 1024 - 4096;

// How long a loaded copy is given to be drawn, and how often a picture of
// one colour is taken again.
constexpr int kFrameWait = 80;
constexpr int kAttempts = 4;

} // namespace

bool CBookThumbsLoader::isOneColour(const QImage& image)
{
    const QRgb first = image.pixel(0, 0);
    const int stepX = std::max(1, image.width() / 24), stepY = std::max(1, image.height() / 32);
    for (int y = 0; y < image.height(); y += stepY)
        for (int x = 0; x < image.width(); x += stepX)
            if (image.pixel(x, y) != first)
                return false;
    return true;
}

namespace {

// Text and attribute values of the XHTML copy.
QString xmlText(const QString& text)
{
    return text.toHtmlEscaped();
}

} // namespace

bool CThumbsLoaderPage::acceptNavigationRequest(const QUrl& url, NavigationType type, bool isMainFrame)
{
    if (type == NavigationTypeLinkClicked || type == NavigationTypeFormSubmitted)
        return false;
    const QString scheme = url.scheme().toLower();
    if (isMainFrame)
        return scheme == QLatin1String("data") || scheme == QLatin1String("about")
               || wf::OPEBProtocol::canInitWithRequest(url);
    return wf::OPEBProtocol::canInitWithRequest(url);
}

CBookThumbsLoader::CBookThumbsLoader(CWebView* bookView) : m_bookView(bookView)
{
    // A page change may follow a new layout (a text size, a page margin).
    QPointer<CBookThumbsLoader> self(this);
    wf::Notify::observe(this, kPDFViewPageChangedNotification, bookView, [self](const wf::Notification&) {
        if (self)
            self->layoutMayHaveChanged();
    });
    m_layoutTimer = new QTimer(this);
    m_layoutTimer->setSingleShot(true);
    m_layoutTimer->setInterval(150);
    connect(m_layoutTimer, &QTimer::timeout, this, &CBookThumbsLoader::readLayout);
    layoutMayHaveChanged();
}

CBookThumbsLoader::~CBookThumbsLoader()
{
    wf::Notify::removeObserver(this);
    // The pages of a profile go before it.
    delete m_webView.data();
    delete m_profile;
    if (m_holder)
        m_holder->removeDoc();
}

void CBookThumbsLoader::layoutMayHaveChanged()
{
    m_layoutTimer->start();
}

void CBookThumbsLoader::readLayout()
{
    if (!m_bookView || m_bookView->isInXMLOrgMode())
        return;
    if (!m_bookView->isBookShown()) {
        // The book is still on its way to the view: asked again shortly.
        m_layoutTimer->start(500);
        return;
    }
    QPointer<CBookThumbsLoader> self(this);
    m_bookView->runScript(QString::fromLatin1(kLayoutScript), [self](const QVariant& answer) {
        if (!self || !self->m_bookView)
            return;
        const QVariantMap m = answer.toMap();
        const qint64 count = m.value(QStringLiteral("count")).toLongLong();
        if (count <= 0) {
            // Still being laid out: asked again shortly.
            self->m_layoutTimer->start(500);
            return;
        }
        wf::XMLBook* book = self->m_bookView->book();
        // The way pictures are made is part of the key: pictures an older
        // way made wrong (the blank first page of a book without a cover)
        // are not taken from the cache folder again.
        const QString print = m.value(QStringLiteral("layout")).toString()
                              + QStringLiteral("|%1|%2").arg(count).arg(kPictureVersion);
        const QString key = (book ? book->fingerPrint() : QString()) + QLatin1Char('-')
                            + QString::fromLatin1(
                                QCryptographicHash::hash(print.toUtf8(), QCryptographicHash::Md5).toHex().left(12));
        if (key == self->m_cacheKey && count == self->m_pageCount)
            return;
        self->m_cacheKey = key;
        self->m_pageCount = count;
        if (self->m_changed)
            self->m_changed();
    });
}

QString CBookThumbsLoader::pageStamp(qint64 page) const
{
    if (!m_bookView)
        return {};
    QStringList parts;
    for (const std::shared_ptr<wf::CXMLAnnotation>& a : m_bookView->annotations())
        if (a && a->pageIndex() == page)
            parts << wf::stampOfProperties(a->noteProperties());
    return parts.join(QLatin1Char('\n'));
}

void CBookThumbsLoader::cancel()
{
    ++m_renderSerial;
    if (m_page)
        m_page->triggerAction(QWebEnginePage::Stop);
    m_done = {};
    m_ahead.clear();
}

void CBookThumbsLoader::renderPageLater(qint64 page, int size, PictureDone done)
{
    if (!m_bookView || page < 0 || page >= m_pageCount || size < 1) {
        if (done)
            done(QImage(), true);
        return;
    }
    beginRender(page, size, std::move(done));
    const quint64 serial = m_renderSerial;
    QPointer<CBookThumbsLoader> self(this);
    // Drawn already with an earlier page, lately, the layout and its marks
    // as now.
    const auto ahead = m_ahead.constFind(page);
    if (ahead != m_ahead.constEnd() && ahead->size == size && m_aheadKey == m_cacheKey
        && ahead->stamp == pageStamp(page) && m_aheadClock.isValid() && m_aheadClock.elapsed() < kAheadKeptMs) {
        const DrawnAhead drawn = *ahead;
        m_ahead.remove(page);
        QTimer::singleShot(0, this, [self, serial, drawn] {
            if (self && serial == self->m_renderSerial)
                self->finish(drawn.image.scaled(self->m_renderSize, self->m_renderSize, Qt::KeepAspectRatio,
                                                Qt::SmoothTransformation)
                                 .convertToFormat(QImage::Format_ARGB32_Premultiplied),
                             drawn.settled);
        });
        return;
    }
    m_ahead.clear();
    m_aheadKey = m_cacheKey;
    // This page and the next few: the sidebar asks for them in turn.
    QJsonArray numbers;
    for (qint64 p = page; p < std::min(m_pageCount, page + kPagesAtOnce); ++p)
        numbers.append(double(p));
    const QString script = QString::fromLatin1(kPageScript).trimmed()
                           + QStringLiteral("(%1);").arg(QString::fromUtf8(QJsonDocument(numbers).toJson(QJsonDocument::Compact)));
    m_bookView->runScript(script, [self, serial, page](const QVariant& answer) {
        if (!self || serial != self->m_renderSerial)
            return;
        const QVariantMap m = answer.toMap();
        wf::XMLBook* book = self->m_bookView ? self->m_bookView->book() : nullptr;
        const double w = m.value(QStringLiteral("w")).toDouble(), h = m.value(QStringLiteral("h")).toDouble();
        const QVariantList pages = m.value(QStringLiteral("pages")).toList();
        if (m.isEmpty() || !book || !(w > 0) || !(h > 0) || pages.isEmpty()
            || pages.first().toMap().value(QStringLiteral("n")).toLongLong() != page) {
            self->finish(QImage());
            return;
        }
        if (!self->ensureWebView()) {
            self->finish(QImage());
            return;
        }
        // The copy is XHTML: the page's markup comes serialised as XML.
        QString html = QStringLiteral("<?xml version=\"1.0\" encoding=\"UTF-8\"?>"
                                      "<html xmlns=\"http://www.w3.org/1999/xhtml\" class=\"%1\"><head>")
                           .arg(xmlText(m.value(QStringLiteral("cls")).toString()));
        for (const QVariant& link : m.value(QStringLiteral("links")).toList())
            html += QStringLiteral("<link rel=\"stylesheet\" type=\"text/css\" href=\"%1\"/>")
                        .arg(xmlText(link.toString()));
        for (const QVariant& style : m.value(QStringLiteral("styles")).toList())
            html += QStringLiteral("<style type=\"text/css\">%1</style>").arg(xmlText(style.toString()));
        // The cover block is sized as a page only where it is the page: a
        // book without a cover keeps the block, emptied, at the head of its
        // first page of text, where a page's height would push the text
        // out of the picture. The pages stand one below the other, twice
        // the margin apart, so that each is cut out with its margin round it:
        // the cover keeps that gap under it as the text pages' blocks do
        // (without it every page after the cover stood higher than its cut).
        html += QStringLiteral("<style type=\"text/css\">html,body{margin:0 !important;overflow:hidden;}"
                               "html{padding:0 !important;}body{padding:%1px !important;}"
                               ".wf_bookpage,body>#wf_bookcover{width:%2px;height:%3px;overflow:hidden;"
                               "box-sizing:border-box;border:0;margin:0;}"
                               "#wf_bookbody,body>#wf_bookcover{display:block;margin:0 0 %4px 0;padding:0;}"
                               "</style></head>")
                    .arg(kMargin)
                    .arg(w)
                    .arg(h)
                    .arg(2 * kMargin);
        html += QStringLiteral("<body id=\"%1\" class=\"%2\">")
                    .arg(xmlText(m.value(QStringLiteral("bodyId")).toString()),
                         xmlText(m.value(QStringLiteral("bodyClass")).toString()));
        QList<Drawing> drawings;
        QString body;
        for (const QVariant& each : pages) {
            const QVariantMap p = each.toMap();
            const QString markup = p.value(QStringLiteral("markup")).toString();
            QString part = p.value(QStringLiteral("cover")).toBool()
                               ? markup
                               : QStringLiteral("<div id=\"wf_bookbody\">") + markup + QStringLiteral("</div>");
            // The page asked for is drawn even when it alone is large.
            if (!drawings.isEmpty() && (html.size() + body.size() + part.size()) * 3 > kMaxPageBytes)
                break;
            const qint64 n = p.value(QStringLiteral("n")).toLongLong();
            // Where it stands in the picture (at full size), its margin round it.
            const double top = drawings.size() * (h + 2 * kMargin);
            drawings.append(Drawing{n, QRectF(0, top, w + 2 * kMargin, h + 2 * kMargin), self->pageStamp(n)});
            body += part;
        }
        html += body + QStringLiteral("</body></html>");
        const QByteArray data = html.toUtf8();
        if (data.size() > kMaxPageBytes) {
            self->finish(QImage());
            return;
        }
        // Drawn at about twice the picture's size, not the page's: a few
        // pages at full size are millions of pixels to draw and grab.
        const double scale = std::clamp(2.0 * self->m_renderSize / (w + 2 * kMargin), 0.25, 1.0);
        for (Drawing& d : drawings)
            d.where = QRectF(d.where.topLeft() * scale, d.where.size() * scale);
        self->m_drawings = drawings;
        self->m_page->setZoomFactor(scale);
        const QUrl base = self->m_bookView->bookPage() ? self->m_bookView->bookPage()->url() : QUrl();
        self->m_webView->setGeometry(0, 0, int(std::ceil(drawings.last().where.right())),
                                     int(std::ceil(drawings.last().where.bottom())));
        self->m_webView->lower();
        if (self->m_webView->isHidden())
            self->m_webView->show();
        self->m_page->setContent(data, QStringLiteral("application/xhtml+xml"), base.adjusted(QUrl::RemoveFragment));
    });
}

bool CBookThumbsLoader::ensureWebView()
{
    std::shared_ptr<wf::XMLBook> book = m_bookView ? m_bookView->sharedBook() : nullptr;
    if (!book)
        return false;
    if (m_webView && m_servedBook.lock() != book) {
        // Another book in the view (the other layout of a CHM book): the
        // profile serves it from now on.
        if (m_holder)
            m_holder->removeDoc();
        m_holder = wf::MyDocDelegate::holderForDoc(std::weak_ptr<wf::OpenEBookDoc>(book), book->usedEncodingName());
        if (auto* handler = m_profile ? m_profile->findChild<wf::OPEBSchemeHandler*>() : nullptr)
            handler->setHolder(m_holder);
        m_servedBook = book;
    }
    if (m_webView)
        return true;
    // (A view taken along by its parent left its profile behind.)
    delete m_profile;
    if (m_holder)
        m_holder->removeDoc();
    m_holder = wf::MyDocDelegate::holderForDoc(std::weak_ptr<wf::OpenEBookDoc>(book), book->usedEncodingName());
    m_servedBook = book;
    m_profile = wf::OPEBProtocol::newProfile(m_holder);
    // Drawn, but never seen: it stands behind the book view, in the
    // same window (a window of its own would show on the desktop).
    m_webView = makeHiddenView(QStringLiteral("thumbsLoaderView"), &m_page);
    connect(m_page, &QWebEnginePage::loadFinished, this, &CBookThumbsLoader::pageLoaded);
    return true;
}

QWebEngineView* CBookThumbsLoader::makeHiddenView(const QString& name, QPointer<CThumbsLoaderPage>* page)
{
    auto* made = new CThumbsLoaderPage(m_profile, nullptr);
    QWebEngineSettings* s = made->settings();
    s->setAttribute(QWebEngineSettings::JavascriptEnabled, false);
    s->setAttribute(QWebEngineSettings::LocalContentCanAccessFileUrls, false);
    s->setAttribute(QWebEngineSettings::LocalContentCanAccessRemoteUrls, false);
    s->setAttribute(QWebEngineSettings::PluginsEnabled, false);
    s->setAttribute(QWebEngineSettings::ErrorPageEnabled, false);
    s->setAttribute(QWebEngineSettings::ShowScrollBars, false);
    auto* view = new QWebEngineView(m_bookView ? m_bookView->parentWidget() : nullptr);
    view->setObjectName(name);
    // Out of reach of the pointer and the keyboard (no Tab lands in it).
    view->setAttribute(Qt::WA_TransparentForMouseEvents);
    view->setFocusPolicy(Qt::NoFocus);
    view->setEnabled(false);
    view->setPage(made);
    made->setParent(view);
    *page = made;
    return view;
}

void CBookThumbsLoader::beginRender(qint64 page, int size, PictureDone done)
{
    m_done = std::move(done);
    m_drawings.clear();
    m_renderPage = page;
    m_renderSize = size;
    ++m_renderSerial;
}

void CBookThumbsLoader::pageLoaded(bool ok)
{
    if (!m_done)
        return;
    if (!ok) {
        finish(QImage());
        return;
    }
    // The load is done before the frame is drawn: the picture waits a few frames.
    m_attempts = 0;
    const quint64 serial = m_renderSerial;
    QTimer::singleShot(kFrameWait, this, [this, serial] {
        if (serial == m_renderSerial)
            takePicture();
    });
}

void CBookThumbsLoader::takePicture()
{
    if (!m_webView) {
        finish(QImage());
        return;
    }
    const QImage shot = m_webView->grab().toImage();
    if (shot.isNull()) {
        finish(QImage());
        return;
    }
    // A picture of one colour may be a frame not drawn yet, and one just
    // like the last page's a frame of that page still shown: asked again a
    // few times before it is taken for what the page looks like, and even
    // then it is only shown, never kept (the cache folder must not hold a
    // page that was not drawn). Of several pages drawn at once, each is
    // looked at alone.
    QList<QImage> cuts;
    bool doubtful = shot == m_lastShot;
    if (m_drawings.isEmpty()) {
        cuts.append(shot);
    } else {
        const qreal ratio = shot.devicePixelRatio();
        for (const Drawing& d : std::as_const(m_drawings)) {
            const QRectF r = d.where;
            cuts.append(shot.copy(QRect(QPoint(qRound(r.left() * ratio), qRound(r.top() * ratio)),
                                        QPoint(qRound(r.right() * ratio) - 1, qRound(r.bottom() * ratio) - 1))));
        }
    }
    QList<bool> blank;
    for (const QImage& cut : std::as_const(cuts)) {
        blank.append(cut.isNull() || isOneColour(cut));
        doubtful = doubtful || blank.last();
    }
    if (doubtful && ++m_attempts < kAttempts) {
        const quint64 serial = m_renderSerial;
        QTimer::singleShot(kFrameWait, this, [this, serial] {
            if (serial == m_renderSerial)
                takePicture();
        });
        return;
    }
    const bool sameAsLast = shot == m_lastShot;
    m_lastShot = shot;
    m_aheadClock.start();
    // The pages after the one asked for wait for their turn.
    for (qsizetype i = 1; i < m_drawings.size() && i < cuts.size(); ++i)
        m_ahead.insert(m_drawings.at(i).page,
                       DrawnAhead{cuts.at(i), m_drawings.at(i).stamp, m_renderSize, !blank.at(i) && !sameAsLast});
    finish(cuts.first().scaled(m_renderSize, m_renderSize, Qt::KeepAspectRatio, Qt::SmoothTransformation)
               .convertToFormat(QImage::Format_ARGB32_Premultiplied),
           !blank.first() && !sameAsLast);
}

void CBookThumbsLoader::finish(const QImage& image, bool settled)
{
    auto done = std::move(m_done);
    m_done = {};
    if (done)
        done(image, settled);
}
