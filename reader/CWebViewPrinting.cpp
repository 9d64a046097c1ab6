// The web view's part of printing and export: the laid-out pages of the
// book (or its topic files, one after another) become a PDF document
// through the web engine's own PDF printing, so the text stays text; the
// whole book gets its contents as the PDF's outline (libqpdf, on a worker).
#include "reader/CWebView.h"

#include "formats/DocOutline.h"
#include "formats/XMLBook.h"
#include "platform/PdfOutline.h"
#include "reader/CBookThumbsLoader.h"
#include "reader/CCHMThumbsLoader.h"

#include <QClipboard>
#include <QCoreApplication>
#include <QGuiApplication>
#include <QHash>
#include <QJsonArray>
#include <QJsonDocument>
#include <QLocale>
#include <QPageLayout>
#include <QPageSize>
#include <QPointer>
#include <QThreadPool>

#include <algorithm>
#include <tuple>

namespace {

// Blank space around the page's text on its sheet, in CSS pixels.
constexpr int kSheetPadding = 36;
// CSS pixels are 1/96 inch, points 1/72.
constexpr double kPointsPerPixel = 72.0 / 96.0;
// Contents nested deeper than this are left out of an outline.
constexpr int kMaxContentsDepth = 64;

// Where a contents entry leads: document, page in it, points below its top.
using ContentsPlace = std::tuple<int, qint64, double>;

bool isContentsEntry(const wf::DocOutline* node)
{
    // (The index a book's contents may carry after them is no entry.)
    return node && node->pageIndex() != wf::DocOutline::IndexTreeMark
           && node->pageIndex() != wf::DocOutline::PageIndexPassed;
}

// The entries below node, depth first, as they are listed.
void collectContents(const wf::DocOutline* node, int depth, QList<const wf::DocOutline*>& out)
{
    if (!node || depth > kMaxContentsDepth)
        return;
    for (const auto& child : node->children())
        if (isContentsEntry(child.get())) {
            out.append(child.get());
            collectContents(child.get(), depth + 1, out);
        }
}

QList<wf::PdfOutline::Entry> contentsOutline(const wf::DocOutline* node, int depth,
                                             const std::function<ContentsPlace(const wf::DocOutline&)>& where)
{
    QList<wf::PdfOutline::Entry> out;
    if (!node || depth > kMaxContentsDepth)
        return out;
    for (const auto& child : node->children()) {
        if (!isContentsEntry(child.get()))
            continue;
        wf::PdfOutline::Entry e;
        e.title = child->label();
        std::tie(e.document, e.page, e.top) = where(*child);
        e.children = contentsOutline(child.get(), depth + 1, where);
        out.append(e);
    }
    return out;
}

// The pages joined and the outline written on a worker; done gets the
// result on the interface thread (the first document alone, should that
// fail), unless the context is gone.
void assembleLater(QObject* context, const QList<QByteArray>& documents, const QList<wf::PdfOutline::Entry>& outline,
                   std::function<void(const QByteArray&)> done)
{
    QPointer<QObject> guard(context);
    QThreadPool::globalInstance()->start([guard, documents, outline, done] {
        wf::Error error;
        QByteArray pdf = wf::PdfOutline::assemble(documents, outline, &error);
        if (pdf.isEmpty() && documents.size() == 1)
            pdf = documents.first();
        if (QCoreApplication* app = QCoreApplication::instance())
            QMetaObject::invokeMethod(
                app,
                [guard, pdf, done] {
                    if (guard)
                        done(pdf);
                },
                Qt::QueuedConnection);
    });
}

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
    if (!m_book)
        return nullptr;
    if (isInXMLOrgMode()) {
        if (!m_topicsLoader)
            m_topicsLoader = std::make_shared<CCHMThumbsLoader>(this);
        return m_topicsLoader;
    }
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
    return isBookShown() && pageCount() > 0;
}

QList<QPair<QString, QString>> CWebView::anchorLookups(const QString& path)
{
    const qsizetype hash = path.indexOf(QLatin1Char('#'));
    const QString anchor = hash >= 0 ? path.mid(hash + 1) : path;
    if (anchor.isEmpty())
        return {};
    const QString name = QStringLiteral("name"), id = QStringLiteral("id");
    QList<QPair<QString, QString>> lookups{{name, anchor}, {id, anchor}};
    // Merged files carry their file name in front of their ids, so an
    // anchor may be a file name, an id after it, or both run together.
    for (const char* ext : {".html", ".htm", ".xhtml", ".xml"}) {
        const QLatin1String extension(ext);
        const qsizetype at = anchor.indexOf(extension);
        if (at < 0)
            continue;
        const QString file = anchor.left(at + extension.size());
        const QString rest = anchor.mid(at + extension.size());
        if (!rest.isEmpty())
            lookups.append({id, rest});
        lookups.append({id, file});
        lookups.append({name, file});
    }
    return lookups;
}

QString CWebView::contentsPlacesScript(const QList<QList<QPair<QString, QString>>>& lookups)
{
    QJsonArray all;
    for (const auto& entry : lookups) {
        QJsonArray tries;
        for (const auto& [kind, value] : entry)
            tries.append(QJsonArray{kind, value});
        all.append(tries);
    }
    // Runs in the page scripts' world, on the pages laid out for printing:
    // each sheet holds one page, its text below the sheet's padding.
    static const char* const body = R"JS(
(function (entries, pad, toPoints) {
    var WF = window.WF, S = WF && WF.book;
    if (!S || !S.pages) {
        return null;
    }
    var pageOf = new Map();
    for (var i = 0; i < S.pages.length; i++) {
        pageOf.set(S.pages[i], i);
    }
    var out = [];
    for (var n = 0; n < entries.length; n++) {
        var el = null, tries = entries[n];
        for (var k = 0; k < tries.length && !el; k++) {
            var value = tries[k][1];
            el = tries[k][0] === 'name' ? (document.getElementsByName(value)[0] || null) : document.getElementById(value);
        }
        var page = -1, top = 0;
        for (var e = el; e && page < 0; e = e.parentElement) {
            if (pageOf.has(e)) {
                page = pageOf.get(e);
                var box = e.getBoundingClientRect();
                var inset = parseFloat(getComputedStyle(e).paddingTop) || 0;
                top = Math.max(0, el.getBoundingClientRect().top - box.top - inset + pad) * toPoints;
            }
        }
        out.push([page, top]);
    }
    return out;
})
)JS";
    return QString::fromLatin1(body).trimmed()
           + QStringLiteral("(%1, %2, %3);")
                 .arg(QString::fromUtf8(QJsonDocument(all).toJson(QJsonDocument::Compact)))
                 .arg(kSheetPadding)
                 .arg(kPointsPerPixel);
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

void CWebView::renderPagesToPDF(const QList<qint64>& pages, std::function<void(const QByteArray& pdf)> done,
                                std::function<void(qint64 pagesDone)> progress)
{
    if (!done)
        return;
    if (!canRenderPagesToPDF() || m_renderingPDF || !m_page) {
        done({});
        return;
    }
    if (isInXMLOrgMode()) {
        renderTopicsToPDF(pages, std::move(done), std::move(progress));
        return;
    }
    m_renderingPDF = true;
    QPointer<CWebView> self(this);
    // The page goes back to its layout and colours before anyone hears of
    // the result; the outline is written meanwhile.
    const auto finishWith = [self, done](const QByteArray& pdf, const QList<wf::PdfOutline::Entry>& outline) {
        if (!self) {
            done({});
            return;
        }
        self->runScriptText(self->printRestoreScript(), [self, done, pdf, outline](const QVariant&) {
            const auto end = [self, done](const QByteArray& result) {
                if (self)
                    self->m_renderingPDF = false;
                done(result);
            };
            if (self && !pdf.isEmpty() && !outline.isEmpty())
                assembleLater(self, {pdf}, outline, end);
            else
                end(pdf);
        });
    };
    const auto finish = [finishWith](const QByteArray& pdf) { finishWith(pdf, {}); };
    const bool whole = pages.isEmpty();
    runScriptText(printPrepareScript(pages), [self, finish, finishWith, whole](const QVariant& answer) {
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
        // The whole book carries its contents as the outline, each entry
        // leading to the page its anchor is on.
        const wf::DocOutline* root = self->m_book && whole ? self->m_book->outlineRoot().get() : nullptr;
        QList<const wf::DocOutline*> entries;
        collectContents(root, 0, entries);
        const auto print = [self, finish, finishWith, layout](const QList<wf::PdfOutline::Entry>& outline) {
            if (!self || !self->m_page) {
                finish({});
                return;
            }
            self->m_page->printToPdf([finishWith, outline](const QByteArray& pdf) { finishWith(pdf, outline); },
                                     layout);
        };
        if (entries.isEmpty()) {
            print({});
            return;
        }
        QList<QList<QPair<QString, QString>>> lookups;
        for (const wf::DocOutline* node : std::as_const(entries))
            lookups.append(anchorLookups(node->path()));
        // (The contents stay the book's while the script runs: the view
        // lays out nothing else meanwhile.)
        std::shared_ptr<wf::XMLBook> book = self->m_book;
        self->runScriptText(contentsPlacesScript(lookups), [book, entries, print](const QVariant& answer) {
            const QVariantList places = answer.toList();
            QHash<const wf::DocOutline*, ContentsPlace> where;
            for (qsizetype i = 0; i < entries.size() && i < places.size(); ++i) {
                const QVariantList place = places.at(i).toList();
                where.insert(entries.at(i), ContentsPlace{0, place.value(0, -1).toLongLong(), place.value(1).toDouble()});
            }
            print(contentsOutline(book ? book->outlineRoot().get() : nullptr, 0, [&where](const wf::DocOutline& node) {
                return where.value(&node, ContentsPlace{0, -1, 0.0});
            }));
        });
    });
}

void CWebView::renderTopicsToPDF(const QList<qint64>& asked, std::function<void(const QByteArray& pdf)> done,
                                 std::function<void(qint64 topicsDone)> progress)
{
    // Topics print in contents order, each once.
    QList<qint64> topics;
    const qint64 count = qint64(pageCount());
    if (asked.isEmpty())
        for (qint64 t = 0; t < count; ++t)
            topics.append(t);
    else
        for (qint64 t : asked)
            if (t >= 0 && t < count && !topics.contains(t))
                topics.append(t);
    std::sort(topics.begin(), topics.end());
    if (!m_topicsLoader)
        pageThumbnailSource();
    if (topics.isEmpty() || !m_topicsLoader) {
        done({});
        return;
    }
    // Paper of the system's size, with a margin a browser leaves.
    const QPageSize paper(QLocale::system().measurementSystem() == QLocale::ImperialUSSystem ? QPageSize::Letter
                                                                                             : QPageSize::A4);
    const QPageLayout layout(paper, QPageLayout::Portrait, QMarginsF(36, 36, 36, 36), QPageLayout::Point);
    const bool whole = qint64(topics.size()) == count;
    QPointer<CWebView> self(this);
    std::shared_ptr<wf::XMLBook> book = m_book;
    m_renderingPDF = true;
    // Each topic is loaded and printed on its own: the reader sees them go by.
    const auto topicDone = [self, progress](int printed) {
        if (self && progress)
            progress(printed);
    };
    const bool started = m_topicsLoader->printTopics(topics, layout, topicDone, [self, book, topics, whole, done](
                                                                             const QList<QByteArray>& parts) {
        const auto finish = [self, done](const QByteArray& pdf) {
            if (self)
                self->m_renderingPDF = false;
            done(pdf);
        };
        if (!self) {
            done({});
            return;
        }
        // The topics that printed, and which document each became.
        QList<QByteArray> documents;
        QHash<qint64, int> documentOf;
        for (qsizetype i = 0; i < parts.size() && i < topics.size(); ++i)
            if (!parts.at(i).isEmpty()) {
                documentOf.insert(topics.at(i), int(documents.size()));
                documents.append(parts.at(i));
            }
        if (documents.isEmpty()) {
            finish({});
            return;
        }
        // The whole book: each contents entry leads to its topic's first page.
        QList<wf::PdfOutline::Entry> outline;
        if (whole && book)
            outline = contentsOutline(book->outlineRoot().get(), 0, [&](const wf::DocOutline& node) {
                const qint64 topic = book->getPageIndexByFilePath(node.rawPath());
                const auto found = documentOf.constFind(topic);
                return found == documentOf.constEnd() ? ContentsPlace{0, -1, 0.0} : ContentsPlace{*found, 0, 0.0};
            });
        assembleLater(self, documents, outline, finish);
    });
    if (!started) {
        m_renderingPDF = false;
        done({});
    }
}
