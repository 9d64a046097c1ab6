/*
 * Draws one or two page pictures fitted into a surface whose size is the viewport times the scale
 * factor. Changes of pages, scale or viewport only store state and ask for a repaint; the
 * rectangles are worked out from the current size when needed. Painting goes through a scaled copy
 * of each page, kept until its picture or target size changes.
 */
#include "reader/ComicContentView.h"

#include <QPaintEvent>
#include <QPainter>

#include <algorithm>
#include <cmath>

#include "formats/comic/ComicPager.h"

ComicContentView::ComicContentView(QWidget* parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("comicContentView"));
    // Qt does not clear the background of an opaque widget, so paintEvent has to fill the whole
    // exposed area itself.
    setAttribute(Qt::WA_OpaquePaintEvent);
    setFocusPolicy(Qt::NoFocus);
}

void ComicContentView::setFirstPage(const QImage& first, const QImage& second)
{
    m_first = first;
    // A second page never stands alone: without a first one it is dropped, so the frames need not
    // handle that case.
    m_second = first.isNull() ? QImage() : second;
    update();
}

void ComicContentView::clearPages()
{
    m_first = QImage();
    m_second = QImage();
    m_firstScaled = QPixmap();
    m_secondScaled = QPixmap();
    m_firstKey = m_secondKey = 0;
    update();
}

void ComicContentView::setScaleFactor(double factor)
{
    m_scaleFactor = wf::ComicPager::clampScale(factor);
    resizeView();
}

void ComicContentView::setViewportSize(const QSize& size)
{
    if (size == m_viewport)
        return;
    m_viewport = size;
    resizeView();
}

void ComicContentView::resizeView()
{
    const QSize base = m_viewport.isValid() ? m_viewport : size();
    // Rounded down to whole pixels: a viewport 801 wide at factor 1.25 gives 1001.25, so 1001.
    resize(QSize(int(std::floor(base.width() * m_scaleFactor)), int(std::floor(base.height() * m_scaleFactor))));
    update();
}

QRectF ComicContentView::pageRectForImage(const QSizeF& image, const QRectF& frame)
{
    // An empty size on either side would divide by zero below.
    if (image.isEmpty() || frame.isEmpty())
        return QRectF();
    // Relatively wider than the frame: the width fills it.
    if (image.width() / image.height() > frame.width() / frame.height()) {
        const double h = frame.width() * image.height() / image.width();
        return QRectF(frame.x(), frame.y() + (frame.height() - h) * 0.5, frame.width(), h);
    }
    // A 660 by 1000 picture in an 800 by 600 frame: 0.66 is less than 1.33, so the height fills,
    // the width is 600 * 660 / 1000 = 396 and the left edge lies at 202.
    const double w = frame.height() * image.width() / image.height();
    return QRectF(frame.x() + (frame.width() - w) * 0.5, frame.y(), w, frame.height());
}

namespace {

// A blank page of a comic's proportions with a line of text on it.
QImage comicNoticePage(const QString& text)
{
    QImage image(660, 1000, QImage::Format_RGB32);
    image.fill(QColor(236, 236, 236));
    QPainter p(&image);
    QFont font = p.font();
    font.setPixelSize(34);
    p.setFont(font);
    p.setPen(QColor(80, 80, 80));
    p.drawText(image.rect().adjusted(40, 0, -40, 0), Qt::AlignCenter | Qt::TextWordWrap, text);
    return image;
}

} // namespace

QImage ComicContentView::undecodablePage()
{
    // Drawn on the first call and kept; later calls return the same picture, whose cache key stays
    // the same, so the scaled copy can be reused too.
    static const QImage page =
        comicNoticePage(ComicContentView::tr("This page cannot be shown: its picture is damaged or too large."));
    return page;
}

QImage ComicContentView::unpackingPage()
{
    static const QImage page = comicNoticePage(
        ComicContentView::tr("Unpacking the archive up to this page\u2026 The pages before it are kept, so they "
                             "open at once afterwards."));
    return page;
}

QRectF ComicContentView::firstFrame() const
{
    if (m_second.isNull())
        return QRectF(rect());
    return QRectF(0, 0, (width() - kGutter) * 0.5, height());
}

QRectF ComicContentView::secondFrame() const
{
    if (m_second.isNull())
        return QRectF();
    // With a width of 810 each half is 400 wide; the first ends at 400 and the second starts at
    // 410.
    const double half = (width() - kGutter) * 0.5;
    return QRectF(half + kGutter, 0, half, height());
}

QRectF ComicContentView::firstPageRect() const
{
    if (m_first.isNull())
        return QRectF();
    QRectF r = pageRectForImage(m_first.size(), firstFrame());
    // The pages of a spread meet at the gutter.
    if (!m_second.isNull())
        r.moveRight(firstFrame().right());
    return r;
}

QRectF ComicContentView::secondPageRect() const
{
    if (m_second.isNull())
        return QRectF();
    QRectF r = pageRectForImage(m_second.size(), secondFrame());
    r.moveLeft(secondFrame().left());
    return r;
}

QPixmap ComicContentView::scaled(const QImage& image, const QSize& size, QPixmap& cache, qint64& cacheKey) const
{
    // Scaled once per page and size, not at every paint.
    if (cacheKey != image.cacheKey() || cache.size() != size) {
        cache = QPixmap::fromImage(image.scaled(size, Qt::IgnoreAspectRatio, Qt::SmoothTransformation));
        // The key identifies the picture's contents, so a new page of the same size still replaces
        // the scaled copy.
        cacheKey = image.cacheKey();
    }
    return cache;
}

void ComicContentView::paintEvent(QPaintEvent* event)
{
    QPainter p(this);
    p.fillRect(event->rect(), kBackground);
    // The caches and keys are held by reference, so that scaled() updates the members and not
    // copies of them.
    const struct {
        const QImage& image;
        QRectF rect;
        QPixmap& cache;
        qint64& key;
    } pages[] = {{m_first, firstPageRect(), m_firstScaled, m_firstKey},
                 {m_second, secondPageRect(), m_secondScaled, m_secondKey}};
    for (const auto& page : pages) {
        if (page.image.isNull() || page.rect.isEmpty())
            continue;
        // Rounded outwards to whole pixels, which gives scaled() an integer size that stays the
        // same from paint to paint.
        const QRect target = page.rect.toAlignedRect();
        if (!target.intersects(event->rect()))
            continue;
        p.drawPixmap(target.topLeft(), scaled(page.image, target.size(), page.cache, page.key));
    }
}
