#pragma once
// The page surface of the comic view's native modes: one page, or the two
// pages of a spread, fitted into the view and drawn on dark grey. It lives
// in a scroll area and is as large as the area's viewport times its scale
// factor (at least 1, the page fitted), so that zooming in gives scrolling.
// Interface thread.
#include <QImage>
#include <QPixmap>
#include <QRectF>
#include <QWidget>

class ComicContentView : public QWidget {
    Q_OBJECT
public:
    // Pixels between the two pages of a spread.
    static constexpr int kGutter = 10;
    static inline const QColor kBackground = QColor(64, 64, 64);

    explicit ComicContentView(QWidget* parent = nullptr);

    // Both pages shown; a null second page shows the first alone.
    void setFirstPage(const QImage& first, const QImage& second = QImage());
    void clearPages();
    const QImage& firstPage() const { return m_first; }
    const QImage& secondPage() const { return m_second; }

    double scaleFactor() const { return m_scaleFactor; }
    // At least 1; resizes the view to the viewport's size times the factor.
    void setScaleFactor(double factor);
    // The size of the area the view lives in (its scroll area's viewport);
    // the view follows it.
    void setViewportSize(const QSize& size);
    void resizeView();

    // Where an image of that size goes in a frame: fitted keeping its
    // proportions and centred; an axis the picture fills starts at the
    // frame's edge.
    static QRectF pageRectForImage(const QSizeF& image, const QRectF& frame);
    // What stands for a page that cannot be decoded (too large, damaged):
    // a blank page of a comic's proportions that says so.
    static QImage undecodablePage();
    // What stands for a page while the archive is unpacked up to it.
    static QImage unpackingPage();
    // The frames of the pages: the whole view, or with a second page its
    // two halves less the gutter.
    QRectF firstFrame() const;
    QRectF secondFrame() const;
    // Where the pages are drawn now (empty without a page).
    QRectF firstPageRect() const;
    QRectF secondPageRect() const;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QPixmap scaled(const QImage& image, const QSize& size, QPixmap& cache, qint64& cacheKey) const;

    QImage m_first;
    QImage m_second;
    double m_scaleFactor = 1.0;
    QSize m_viewport;
    mutable QPixmap m_firstScaled;
    mutable QPixmap m_secondScaled;
    mutable qint64 m_firstKey = 0;
    mutable qint64 m_secondKey = 0;
};
