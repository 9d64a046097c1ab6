#include "reader/PrintingTextView.h"

#include <QAbstractTextDocumentLayout>
#include <QPainter>
#include <QPrinter>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextImageFormat>

#include <limits>

PrintingTextView::PrintingTextView(const QRect& frame, QWidget* parent) : QTextEdit(parent)
{
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    if (!frame.isEmpty())
        setGeometry(frame);
}

double PrintingTextView::defaultLinePadding()
{
    static double padding = -1.0;
    if (padding < 0.0)
        padding = QTextDocument().documentMargin();
    return padding;
}

QSizeF PrintingTextView::printableSizeForPrintInfo(const QPageLayout& layout)
{
    const QSizeF paper = layout.fullRectPoints().size();
    const QMarginsF m = layout.margins(QPageLayout::Point);
    return QSizeF(paper.width() - (m.left() + m.right()) + 2.0 * defaultLinePadding(),
                  paper.height() - (m.top() + m.bottom()));
}

int PrintingTextView::knowsPageRange()
{
    const QSizeF size = printableSizeForPrintInfo(m_printInfo);
    QTextDocument* doc = document();
    if (size == previousValueOfDocumentSizeInPage && previousValueOfWrappingToFit && m_pages)
        return m_pages->pageCount();
    previousValueOfDocumentSizeInPage = size;
    previousValueOfWrappingToFit = true;
    setLineWrapMode(QTextEdit::WidgetWidth);
    resize(size.toSize());
    // Pictures wider than the page shrink to its width, keeping their shape.
    const double width = size.width() - 2.0 * doc->documentMargin();
    for (QTextBlock block = doc->begin(); block.isValid(); block = block.next()) {
        for (auto it = block.begin(); !it.atEnd(); ++it) {
            const QTextFragment fragment = it.fragment();
            QTextImageFormat image = fragment.charFormat().toImageFormat();
            if (!image.isValid())
                continue;
            const QVariant resource = doc->resource(QTextDocument::ImageResource, QUrl(image.name()));
            QSizeF natural(image.width(), image.height());
            if (natural.width() <= 0) {
                const QImage img = qvariant_cast<QImage>(resource);
                natural = img.size();
            }
            if (natural.width() > width && natural.width() > 0) {
                image.setWidth(width);
                image.setHeight(natural.height() * width / natural.width());
                QTextCursor cursor(doc);
                cursor.setPosition(fragment.position());
                cursor.setPosition(fragment.position() + fragment.length(), QTextCursor::KeepAnchor);
                cursor.setCharFormat(image);
            }
        }
    }
    // The view lays its own text out to its width only; the pages are those
    // of a copy laid out on the paper, kept until the paper changes.
    m_pages.reset(doc->clone());
    m_pages->setPageSize(size);
    ++m_layoutPasses;
    textEditDoForegroundLayoutToCharacterIndex(std::numeric_limits<qint64>::max());
    return m_pages->pageCount();
}

void PrintingTextView::textEditDoForegroundLayoutToCharacterIndex(qint64 index)
{
    QTextDocument* doc = m_pages ? m_pages.get() : document();
    const qint64 length = doc->characterCount();
    if (index == 0 || doc->isEmpty())
        return;
    const qint64 at = std::min(index, length - 1);
    // Asking for the block's layout of that character lays the text out up to there.
    const QTextBlock block = doc->findBlock(int(at));
    if (block.isValid())
        doc->documentLayout()->blockBoundingRect(block);
}

bool PrintingTextView::printOn(QPrinter* printer)
{
    if (!printer || document()->isEmpty())
        return false;
    setPrintInfo(printer->pageLayout());
    knowsPageRange();
    if (!m_pages)
        return false;
    // The pages are laid out in points; each is drawn into the printable
    // part of its sheet at the printer's resolution.
    QPainter painter;
    if (!painter.begin(printer))
        return false;
    const QRectF paint = printer->pageLayout().paintRectPixels(printer->resolution());
    const QSizeF page = m_pages->pageSize();
    const double scale = page.width() > 0 ? paint.width() / page.width() : 1.0;
    const int count = m_pages->pageCount();
    int first = printer->fromPage() > 0 ? printer->fromPage() : 1;
    int last = printer->toPage() > 0 ? std::min(printer->toPage(), count) : count;
    bool ok = true;
    for (int n = first; n <= last && ok; ++n) {
        if (n > first)
            ok = printer->newPage();
        painter.save();
        painter.scale(scale, scale);
        painter.translate(0, -(n - 1) * page.height());
        QAbstractTextDocumentLayout::PaintContext context;
        // Paper is white whatever the screen's palette: text without a
        // colour of its own prints black, never in a dark palette's light ink.
        for (QPalette::ColorGroup group : {QPalette::Active, QPalette::Inactive, QPalette::Disabled})
            context.palette.setColor(group, QPalette::Text, Qt::black);
        context.clip = QRectF(0, (n - 1) * page.height(), page.width(), page.height());
        painter.setClipRect(context.clip);
        m_pages->documentLayout()->draw(&painter, context);
        painter.restore();
    }
    return painter.end() && ok;
}
