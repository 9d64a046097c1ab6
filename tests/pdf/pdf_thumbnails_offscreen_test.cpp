// The PDF view's page thumbnails and swipes on the offscreen platform: a
// thumbnail pictures the page the view draws (pixels compared), keeps the
// page's shape and carries the page's own label; a touchpad swipe turns the
// page in the paged layouts.
#include <gtest/gtest.h>

#include <QApplication>
#include <QPainter>
#include <QWheelEvent>

#include "app/PageThumbnailSource.h"
#include "pdf/CPDFDocument.h"
#include "pdf/CPDFView.h"
#include "pdf_fixtures.h"
#include "reader/PageFlipController.h"
#include "support/FakeBookDocument.h"
#include "support/TestSupport.h"

using namespace wf;
using pdftest::fixture;

namespace {

class ThumbnailsDelegate : public QObject, public IRealViewDelegate {
public:
    QVariant getPreferenceWithKey(const QString& key) const override { return prefs.value(key); }
    void setPreference(const QVariant& value, const QString& key) override { prefs.insert(key, value); }
    QVariantMap prefs;
};

// Mean difference of two pictures of the same size, per channel (0-255),
// both laid on white.
double difference(const QImage& a, const QImage& b)
{
    const auto onWhite = [](const QImage& i) {
        QImage out(i.size(), QImage::Format_RGB32);
        out.fill(Qt::white);
        QPainter p(&out);
        p.drawImage(0, 0, i);
        return out;
    };
    const QImage x = onWhite(a), y = onWhite(b);
    double sum = 0;
    for (int row = 0; row < x.height(); ++row)
        for (int col = 0; col < x.width(); ++col) {
            const QRgb p = x.pixel(col, row), q = y.pixel(col, row);
            sum += std::abs(qRed(p) - qRed(q)) + std::abs(qGreen(p) - qGreen(q)) + std::abs(qBlue(p) - qBlue(q));
        }
    return sum / (3.0 * x.width() * x.height());
}

class PDFThumbsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        host.resize(760, 940);
        view = new CPDFView(&host);
        view->setGeometry(0, 0, 700, 900);
        host.show();
    }
    void open(const QString& name)
    {
        doc = CPDFDocument::openBook(&services, QUrl::fromLocalFile(fixture(name)), nullptr);
        ASSERT_TRUE(doc);
        view->showDocument(doc, nullptr, &delegate);
        view->setAutoScales(true);
    }
    // The page as the view draws it, scaled to the thumbnail's size.
    QImage drawnPage(qint64 page, const QSize& size)
    {
        view->goToPageByIndex(page);
        EXPECT_TRUE(wftest::waitUntil([&] { return view->isFullyRendered(); }, 20000));
        QApplication::processEvents();
        const QImage shot = view->viewport()->grab().toImage();
        const QRect at = view->pageRectInView(page).toAlignedRect().intersected(shot.rect());
        return shot.copy(at).scaled(size, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    }

    wftest::ScopedXdg xdg;
    wftest::FakeBookDocument services;
    ThumbnailsDelegate delegate;
    std::shared_ptr<CPDFDocument> doc;
    QWidget host;
    CPDFView* view = nullptr;
};

} // namespace

TEST_F(PDFThumbsTest, ThumbnailsPictureThePageTheViewDraws)
{
    open(QStringLiteral("book.pdf"));
    view->setDisplayMode(0);
    std::shared_ptr<IPageThumbnailSource> source = view->pageThumbnailSource();
    ASSERT_TRUE(source);
    EXPECT_TRUE(source->rendersOnWorker());
    ASSERT_EQ(source->pageCount(), 12);
    EXPECT_EQ(view->pageLabelAtIndex(0), QStringLiteral("i"));
    EXPECT_EQ(view->pageLabelAtIndex(3), QStringLiteral("1"));

    // Pages 0, 4 and 5 carry different lines: each thumbnail is nearest to its own page.
    const qint64 pages[] = {0, 4, 5};
    QImage thumbs[3];
    for (int i = 0; i < 3; ++i) {
        thumbs[i] = source->renderPage(pages[i], 256);
        ASSERT_FALSE(thumbs[i].isNull());
        EXPECT_EQ(thumbs[i].height(), 256) << "a portrait page stands on its longer side";
    }
    for (int i = 0; i < 3; ++i) {
        SCOPED_TRACE(pages[i]);
        const QImage drawn = drawnPage(pages[i], thumbs[i].size());
        const double own = difference(thumbs[i], drawn);
        EXPECT_LT(own, 6.0);
        for (int j = 0; j < 3; ++j) {
            if (j != i) {
                EXPECT_LT(own, difference(thumbs[j], drawn)) << "page " << pages[j];
            }
        }
    }
}

TEST_F(PDFThumbsTest, APageTurnedOnItsSideGivesALandscapeThumbnail)
{
    open(QStringLiteral("layout.pdf"));
    std::shared_ptr<IPageThumbnailSource> source = view->pageThumbnailSource();
    ASSERT_TRUE(source);
    const QImage turned = source->renderPage(1, 128);
    ASSERT_FALSE(turned.isNull());
    EXPECT_EQ(turned.width(), 128);
    EXPECT_LT(turned.height(), 128);
    const QRectF drawn = view->pageRectInView(1);
    EXPECT_NEAR(double(turned.height()) / turned.width(), drawn.height() / drawn.width(), 0.03);
    EXPECT_TRUE(source->renderPage(3, 128).isNull());
}

TEST_F(PDFThumbsTest, ATouchpadSwipeTurnsThePageInThePagedLayouts)
{
    open(QStringLiteral("book.pdf"));
    view->setDisplayMode(0);
    view->goToPageByIndex(2);
    PageFlipController flips(view, view);
    flips.setEnabled(true);
    QWidget* target = view->viewport();
    const auto wheel = [&](QPoint pixels, Qt::ScrollPhase phase) {
        const QPointF at(target->width() / 2.0, target->height() / 2.0);
        QWheelEvent e(at, target->mapToGlobal(at), pixels, pixels * 4, Qt::NoButton, Qt::NoModifier, phase, false);
        QApplication::sendEvent(target, &e);
    };
    wheel(QPoint(), Qt::ScrollBegin);
    for (int i = 0; i < 6; ++i)
        wheel(QPoint(-50, 0), Qt::ScrollUpdate);
    ASSERT_TRUE(flips.isFlipping());
    EXPECT_FALSE(flips.flipSlots().image(PageFlipSlots::kNext).isNull()) << "the next page is pictured";
    EXPECT_EQ(view->currentPageIndex(), 2u) << "the view turns only at the end";
    wheel(QPoint(), Qt::ScrollEnd);
    ASSERT_TRUE(wftest::waitUntil([&] { return !flips.isFlipping(); }));
    EXPECT_EQ(view->currentPageIndex(), 3u);
}
