// The web view's part of printing and export: the laid-out pages of the
// book become a PDF document through the web engine's own PDF printing, so
// the text stays text.
#include "reader/CWebView.h"

#include "reader/CBookThumbsLoader.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QPageLayout>
#include <QPageSize>
#include <QPointer>

namespace {

// Blank space around the page's text on its sheet, in CSS pixels.
constexpr int kSheetPadding = 36;
// CSS pixels are 1/96 inch, points 1/72.
constexpr double kPointsPerPixel = 72.0 / 96.0;

} // namespace

// ---- page flips and thumbnails ----------------------------------------------------------------------------

QRect CWebView::getFlipRect(int direction) const
{
    Q_UNUSED(direction);
    return _inPresentationMode ? rect().adjusted(15, 18, -15, -18) : rect().adjusted(10, 8, -10, -8);
}

QImage CWebView::getFlipImage(int direction, QRectF* rect)
{
    const QRect area = getFlipRect(direction);
    if (rect)
        *rect = QRectF(area);
    if (area.isEmpty() || !isBookShown())
        return QImage();
    return grab(area).toImage();
}

std::shared_ptr<wf::IPageThumbnailSource> CWebView::pageThumbnailSource()
{
    if (!m_book || isInXMLOrgMode())
        return nullptr;
    if (!m_thumbsLoader)
        m_thumbsLoader = std::make_shared<CBookThumbsLoader>(this);
    return m_thumbsLoader;
}

void CWebView::copySelection()
{
    if (m_page)
        m_page->triggerAction(QWebEnginePage::Copy);
}

bool CWebView::canRenderPagesToPDF() const
{
    return isBookShown() && !isInXMLOrgMode() && pageCount() > 0;
}

QString CWebView::printPrepareScript(const QList<qint64>& pages)
{
    QJsonArray list;
    for (qint64 p : pages)
        list.append(double(p));
    // Runs in the page scripts' world. The layout switch is synchronous:
    // when this returns, the pages stand one after another, ready to print.
    static const char* const body = R"JS(
(function (wanted, pad) {
    var WF = window.WF, S = WF && WF.book;
    if (!S || !S.ready || !S.pages || !S.pages.length || typeof window.change_book_layout !== 'function') {
        return null;
    }
    var root = document.documentElement;
    var saved = {mode: WF.settings.mode, page: S.current, colors: []};
    for (var c = 1; c <= 3; c++) {
        if (root.classList.contains('wfl_color' + c)) {
            saved.colors.push('wfl_color' + c);
            root.classList.remove('wfl_color' + c);
        }
    }
    if (WF.settings.mode !== 1) {
        window.change_book_layout(1, S.current);
    }
    WF.printSaved = saved;
    var m = WF.metrics(1);
    var width = m.colW + 2 * pad, height = m.colH + 2 * pad;
    // The pages are a little smaller than their sheets: the engine rounds
    // the sheet's size, and a page a fraction too tall would spill onto a
    // blank sheet of its own.
    var take = {}, all = wanted.length === 0;
    for (var w = 0; w < wanted.length; w++) {
        take[wanted[w]] = true;
    }
    var printed = 0, last = null;
    for (var i = 0; i < S.pages.length; i++) {
        var el = S.pages[i];
        var on = all || take[i] === true;
        el.classList.toggle('wf_print_page', on);
        el.classList.toggle('wf_print_skip', !on);
        el.classList.remove('wf_print_last');
        if (on) {
            printed++;
            last = el;
        }
    }
    if (last) {
        last.classList.add('wf_print_last');
    }
    var style = document.getElementById('wf_print_style');
    if (!style) {
        style = document.createElement('style');
        style.id = 'wf_print_style';
        document.head.appendChild(style);
    }
    style.textContent =
        '@page { size: ' + width + 'px ' + height + 'px; margin: 0; }' +
        '@media print {' +
        ' html, body { height: auto !important; overflow: visible !important; background: #fff !important; }' +
        ' body > *:not(#wf_bookcover):not(#wf_bookbody) { display: none !important; }' +
        ' #wf_bookbody { width: auto !important; margin: 0 !important; padding: 0 !important; display: block !important; }' +
        ' .wf_print_skip { display: none !important; }' +
        ' .wf_print_page { display: block !important; width: ' + (width - 2) + 'px !important; height: ' + (height - 2) + 'px !important;' +
        '  box-sizing: border-box !important; padding: ' + pad + 'px !important; margin: 0 !important;' +
        '  border: 0 !important; overflow: hidden !important; break-after: page; page-break-after: always; }' +
        ' .wf_print_page.wf_print_last { break-after: auto; page-break-after: auto; }' +
        '}';
    return {count: S.pages.length, printed: printed, width: width, height: height};
})
)JS";
    return QString::fromLatin1(body).trimmed() + QStringLiteral("(%1, %2);").arg(
        QString::fromUtf8(QJsonDocument(list).toJson(QJsonDocument::Compact))).arg(kSheetPadding);
}

QString CWebView::printRestoreScript()
{
    return QStringLiteral(R"JS(
(function () {
    var WF = window.WF, S = WF && WF.book;
    var style = document.getElementById('wf_print_style');
    if (style) {
        style.parentNode.removeChild(style);
    }
    if (!S || !S.pages) {
        return false;
    }
    for (var i = 0; i < S.pages.length; i++) {
        S.pages[i].classList.remove('wf_print_page', 'wf_print_skip', 'wf_print_last');
    }
    var saved = WF.printSaved;
    WF.printSaved = null;
    if (saved) {
        for (var c = 0; c < saved.colors.length; c++) {
            document.documentElement.classList.add(saved.colors[c]);
        }
        if (saved.mode !== WF.settings.mode) {
            window.change_book_layout(saved.mode, saved.page);
        }
    }
    return true;
})();
)JS");
}

void CWebView::renderPagesToPDF(const QList<qint64>& pages, std::function<void(const QByteArray& pdf)> done)
{
    if (!done)
        return;
    if (!canRenderPagesToPDF() || m_renderingPDF || !m_page) {
        done({});
        return;
    }
    m_renderingPDF = true;
    QPointer<CWebView> self(this);
    const auto finish = [self, done](const QByteArray& pdf) {
        if (!self) {
            done({});
            return;
        }
        // The page goes back to its layout and colours before anyone hears of the result.
        self->runScriptText(self->printRestoreScript(), [self, done, pdf](const QVariant&) {
            if (self)
                self->m_renderingPDF = false;
            done(pdf);
        });
    };
    runScriptText(printPrepareScript(pages), [self, finish](const QVariant& answer) {
        const QVariantMap m = answer.toMap();
        const double width = m.value(QStringLiteral("width")).toDouble();
        const double height = m.value(QStringLiteral("height")).toDouble();
        if (!self || !self->m_page || m.value(QStringLiteral("printed")).toInt() < 1 || width <= 0 || height <= 0) {
            finish({});
            return;
        }
        const QPageLayout layout(QPageSize(QSizeF(width * kPointsPerPixel, height * kPointsPerPixel), QPageSize::Point,
                                           QString(), QPageSize::ExactMatch),
                                 QPageLayout::Portrait, QMarginsF());
        self->m_page->printToPdf([finish](const QByteArray& pdf) { finish(pdf); }, layout);
    });
}
