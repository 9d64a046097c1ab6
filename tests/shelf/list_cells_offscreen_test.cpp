// The cells of the library's lists as they draw: every colour tag its own
// picture, the room a tag list reserves against the tags it draws, the
// icons' shadow in the lists and the side bar, the header titles' inset,
// the separator's lines, a bookmark group's count badge, the grid's lighter
// labels and the rows of the thumbnail lists by their kind.
#include "foundation/CImageTextCell.h"
#include "shelf/IconViewController.h"
#include "shelf/LibraryOutlineView.h"
#include "shelf/ShelfCells.h"
#include "shelf/ShelfItemsModel.h"
#include "shelf/ShelfOutlineViewController.h"

#include <QApplication>
#include <QHeaderView>
#include <QPainter>
#include <QSet>
#include <QStandardItemModel>
#include <QStyleOptionViewItem>
#include <gtest/gtest.h>

#include <cmath>

namespace {

// One row of a list cell: its name, its tags (an invalid variant: no
// list) and, when given, an icon.
QStandardItemModel* oneRow(QObject* parent, const QVariant& tags, const QImage& icon = {})
{
    auto* model = new QStandardItemModel(1, 1, parent);
    const QModelIndex index = model->index(0, 0);
    model->setData(index, QStringLiteral("Walden"), Qt::DisplayRole);
    if (tags.isValid())
        model->setData(index, tags, ShelfItemsModel::ColorTagsRole);
    if (!icon.isNull())
        model->setData(index, icon, Qt::DecorationRole);
    return model;
}

// The cell drawn in a row of that size on white.
QImage drawnCell(const QStyledItemDelegate& cell, const QModelIndex& index, const QSize& row, bool selected = false)
{
    QImage out(row, QImage::Format_ARGB32_Premultiplied);
    out.fill(Qt::white);
    QPainter p(&out);
    QStyleOptionViewItem option;
    option.rect = QRect(QPoint(0, 0), row);
    option.font = QApplication::font();
    option.fontMetrics = QFontMetrics(option.font);
    option.palette = QApplication::palette();
    option.state = QStyle::State_Enabled | QStyle::State_Active;
    if (selected)
        option.state |= QStyle::State_Selected;
    cell.paint(&p, option, index);
    return out;
}

// Whether anything but white lies in the rectangle.
bool inked(const QImage& image, const QRect& area)
{
    for (int y = area.top(); y <= area.bottom(); ++y)
        for (int x = area.left(); x <= area.right(); ++x)
            if (image.pixel(x, y) != QColor(Qt::white).rgb())
                return true;
    return false;
}

TEST(ListCells, EveryColourTagIsAPictureOfItsOwn)
{
    // A book's tags under the cover flow: tags 7 and 13 share tag 1's
    // colour, and must still not look like it.
    QSet<QByteArray> pictures;
    for (int tag = 1; tag <= 18; ++tag) {
        CColorField field;
        field.resize(40, 12);
        field.setStringValue(QString::number(tag));
        QImage shown(field.size(), QImage::Format_ARGB32_Premultiplied);
        shown.fill(Qt::white);
        field.render(&shown, QPoint(), QRegion(), QWidget::RenderFlags());
        ASSERT_TRUE(inked(shown, shown.rect())) << "tag " << tag << " draws nothing";
        pictures.insert(QByteArray(reinterpret_cast<const char*>(shown.constBits()), shown.sizeInBytes()));
    }
    EXPECT_EQ(pictures.size(), 18);

    // Beyond 18 there is no tag to draw.
    CColorField beyond;
    beyond.resize(40, 12);
    beyond.setStringValue(QStringLiteral("19"));
    QImage shown(beyond.size(), QImage::Format_ARGB32_Premultiplied);
    shown.fill(Qt::white);
    beyond.render(&shown, QPoint(), QRegion(), QWidget::RenderFlags());
    EXPECT_FALSE(inked(shown, shown.rect()));
}

TEST(ListCells, ATagListReservesASlotPerPartAndDrawsOnlyTags)
{
    EXPECT_EQ(wf::ShelfCells::colorTagSlots(QString()), 0);
    const QSize row(200, 20);
    const int squareTop = 6;  // (20 - 9) / 2, rounded half up
    struct Case {
        const char* name;
        QVariant tags;
        int reserved;
        QList<bool> drawn;  // which slots, left to right, show a tag
    };
    const QList<Case> cases = {
        {"no list", QVariant(), 0, {}},
        {"an empty list", QString(""), 1, {false}},
        {"one tag", QStringLiteral("4"), 1, {true}},
        {"a tag, a word and 25", QStringLiteral("3-word-25"), 3, {true, false, false}},
        {"a word before a tag", QStringLiteral("word-14"), 2, {true, false}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QObject owner;
        QStandardItemModel* model = oneRow(&owner, c.tags);
        ImageAndTextCell cell;
        const QModelIndex index = model->index(0, 0);
        QStyleOptionViewItem option;
        option.rect = QRect(QPoint(0, 0), row);
        option.font = QApplication::font();
        const ImageAndTextCell::Layout parts = cell.layout(option, index);
        EXPECT_EQ(parts.tagSlots, c.reserved);
        if (c.reserved > 0)
            EXPECT_EQ(parts.firstTag, QPointF(row.width() - 11.0 * c.reserved, squareTop));

        const QImage drawn = drawnCell(cell, index, row);
        for (int slot = 0; slot < c.drawn.size(); ++slot) {
            const QRect square(row.width() - 11 * c.reserved + 11 * slot, squareTop, 9, 9);
            EXPECT_EQ(inked(drawn, square), c.drawn.at(slot)) << "slot " << slot;
        }
        // Whatever the list, nothing is drawn past the last slot.
        EXPECT_FALSE(inked(drawn, QRect(row.width() - 1, 0, 1, row.height())));
    }
}

TEST(ListCells, TheTitleCellsIconHasASoftShadowBelowIt)
{
    QImage icon(16, 16, QImage::Format_ARGB32_Premultiplied);
    icon.fill(QColor(200, 40, 40));
    QObject owner;
    QStandardItemModel* model = oneRow(&owner, QVariant(), icon);
    ImageAndTextCell cell;
    cell.setIconIndentation(16.0);
    const QModelIndex index = model->index(0, 0);
    QStyleOptionViewItem option;
    option.rect = QRect(0, 0, 300, 24);
    option.font = QApplication::font();
    const ImageAndTextCell::Layout parts = cell.layout(option, index);
    EXPECT_EQ(parts.image, QRectF(19, 4, 16, 16));
    // The name stands 3.5 points past the icon's column.
    EXPECT_DOUBLE_EQ(parts.title.x(), 16.0 + 3.0 + 16.0 + 3.5);

    const QImage drawn = drawnCell(cell, index, option.rect.size());
    // The icon itself, and a grey under its bottom edge that a flat icon
    // would not leave.
    EXPECT_EQ(QColor(drawn.pixel(27, 12)), QColor(200, 40, 40));
    const QColor below(drawn.pixel(27, 21));
    EXPECT_LT(below.lightness(), 245) << below.name().toStdString();
    EXPECT_EQ(below.red(), below.blue());
}

TEST(ListCells, TheSideBarsIconsHaveTheSoftShadowToo)
{
    QImage red(16, 16, QImage::Format_ARGB32_Premultiplied);
    red.fill(QColor(200, 40, 40));
    QStandardItemModel model(1, 1);
    const QModelIndex index = model.index(0, 0);
    model.setData(index, QStringLiteral("Holiday"), Qt::DisplayRole);
    model.setData(index, QIcon(QPixmap::fromImage(red)), Qt::DecorationRole);
    LibraryOutlineDelegate cell;
    // As the side bar hands it over: its icons 16 points square.
    QImage drawn(200, 24, QImage::Format_ARGB32_Premultiplied);
    drawn.fill(Qt::white);
    {
        QPainter p(&drawn);
        QStyleOptionViewItem option;
        option.rect = drawn.rect();
        option.font = QApplication::font();
        option.fontMetrics = QFontMetrics(option.font);
        option.palette = QApplication::palette();
        option.state = QStyle::State_Enabled | QStyle::State_Active;
        option.decorationSize = QSize(16, 16);
        cell.paint(&p, option, index);
    }
    // The icon where the row's style puts it, whole and unstretched.
    QRect icon;
    for (int y = 0; y < drawn.height(); ++y)
        for (int x = 0; x < drawn.width(); ++x)
            if (QColor(drawn.pixel(x, y)) == QColor(200, 40, 40))
                icon |= QRect(x, y, 1, 1);
    ASSERT_EQ(icon.size(), QSize(16, 16));
    // A grey under its bottom edge that a flat icon would not leave.
    const QColor below(drawn.pixel(icon.center().x(), icon.bottom() + 2));
    EXPECT_LT(below.lightness(), 245) << below.name().toStdString();
    EXPECT_EQ(below.red(), below.blue());
}

TEST(ListCells, IconsLargerThanTheirRoomAreFittedToIt)
{
    ImageAndTextCell cell;
    cell.setIconRectSize(16.0, 16.0);
    EXPECT_EQ(cell.iconSize(QSizeF(64, 32)), QSizeF(16, 8));
    EXPECT_EQ(cell.iconSize(QSizeF(10, 40)), QSizeF(4, 16));
    EXPECT_EQ(cell.iconSize(QSizeF(12, 12)), QSizeF(12, 12));
}

TEST(ListCells, HeaderTitlesStandInAndTheNameLinesUpWithTheRows)
{
    EXPECT_EQ(CTableHeaderView::interiorRect(QRect(100, 0, 120, 22)), QRect(108, 1, 112, 22));
    EXPECT_EQ(CTableHeaderView::titleAlignedFrame(QRect(0, 0, 320, 22), 43), QRect(33, 0, 287, 22));

    // The list viewer: its name column's header over its first row's name.
    ShelfOutlineView view;
    auto* header = qobject_cast<CTableHeaderView*>(view.header());
    ASSERT_NE(header, nullptr);
    EXPECT_EQ(header->titleColumn(), 0);
    QImage icon(16, 16, QImage::Format_ARGB32_Premultiplied);
    icon.fill(Qt::gray);
    auto* model = oneRow(&view, QVariant(), icon);
    view.setModel(model);
    auto* cell = new ImageAndTextCell(&view);
    cell->setIconIndentation(16.0);
    view.setItemDelegateForColumn(0, cell);
    view.resize(400, 200);
    const QRect section(0, 0, 320, 22);
    // 16 + 3 + 16 before the text, which stands in 3.5: the header's left
    // edge at 38 - 10, its title 8 further in.
    EXPECT_EQ(header->sectionFrame(section, 0), QRect(28, 0, 292, 22));
    EXPECT_EQ(CTableHeaderView::interiorRect(header->sectionFrame(section, 0)).x(), 36);

    // An empty table leaves the frame as it is.
    model->removeRows(0, 1);
    EXPECT_EQ(header->sectionFrame(section, 0), section);
}

TEST(ListCells, TheSeparatorIsTwoLinesAcrossTheRowsMiddle)
{
    const auto [blue, light] = SeparatorCell::lineRects(QRectF(4, 10, 100, 20));
    EXPECT_EQ(blue, QRectF(4, 19.5, 100, 1));
    EXPECT_EQ(light, QRectF(4, 20.5, 100, 1));
    SeparatorCell cell;
    EXPECT_EQ(cell.createEditor(nullptr, QStyleOptionViewItem(), QModelIndex()), nullptr);
}

TEST(ListCells, ASelectedThumbnailsTitleStandsOnABadge)
{
    QStandardItemModel model(1, 1);
    const QModelIndex index = model.index(0, 0);
    QImage page(96, 128, QImage::Format_ARGB32_Premultiplied);
    page.fill(Qt::lightGray);
    model.setData(index, page, Qt::DecorationRole);
    model.setData(index, QStringLiteral("12"), Qt::DisplayRole);
    wf::CImageTextCell cell;
    const QSize row(180, 160);
    const QFontMetrics fm(QApplication::font());
    const QRect title = cell.titleFrame(QRect(QPoint(0, 0), row), fm);
    const QRectF badge = wf::CImageTextCell::titleBadge(title, fm.horizontalAdvance("12"), fm.height());
    EXPECT_DOUBLE_EQ(badge.width(), fm.horizontalAdvance("12") + 14.0);
    EXPECT_NEAR(badge.center().x(), title.center().x(), 1.0);

    // Just inside the badge's left end, beside the text.
    const QPoint probe(int(badge.left()) + 4, int(badge.center().y()));
    const QColor highlight = QApplication::palette().color(QPalette::Active, QPalette::Highlight);
    const QImage selected = drawnCell(cell, index, row, true);
    EXPECT_EQ(QColor(selected.pixel(probe)), highlight);
    const QImage plain = drawnCell(cell, index, row, false);
    EXPECT_EQ(QColor(plain.pixel(probe)), QColor(Qt::white));
}

TEST(ListCells, AThumbnailRowDrawsItsFrameTitleAndGroupImageByItsKind)
{
    QImage page(96, 128, QImage::Format_ARGB32_Premultiplied);
    page.fill(Qt::lightGray);
    QImage mark(16, 16, QImage::Format_ARGB32_Premultiplied);
    mark.fill(QColor(200, 30, 30));
    const QSize row(180, 160);
    const QColor highlight = QApplication::palette().color(QPalette::Active, QPalette::Highlight);
    const QColor ink = QApplication::palette().color(QPalette::Active, QPalette::Text);
    enum Title { NoTitle, PlainTitle, BadgedTitle };
    struct Case {
        const char* name;
        int itemType;
        int cellType;
        bool pictured;
        bool selected;
        bool framed;
        Title title;
        bool groupImage;
    };
    using C = wf::CImageTextCell;
    const QList<Case> cases = {
        {"a page", C::ItemRow, C::TitleWithImage, true, false, false, PlainTitle, false},
        {"the selected page", C::ItemRow, C::TitleWithImage, true, true, true, BadgedTitle, false},
        {"a page not pictured yet", C::ItemRow, C::TitleWithImage, false, false, false, NoTitle, false},
        {"a selected page not pictured yet", C::ItemRow, C::TitleWithImage, false, true, false, NoTitle, false},
        {"an unpictured page whose title always shows", C::ItemRow, C::TitleAlways, false, false, false, PlainTitle,
         false},
        {"a page of a cell without titles", C::ItemRow, C::NoTitle, true, false, false, NoTitle, false},
        {"a group", C::GroupRow, C::TitleWithImage, true, false, false, NoTitle, true},
        {"the selected group", C::GroupRow, C::TitleAlways, true, true, false, NoTitle, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QStandardItemModel model(1, 1);
        const QModelIndex index = model.index(0, 0);
        if (c.pictured)
            model.setData(index, page, Qt::DecorationRole);
        model.setData(index, QStringLiteral("12"), Qt::DisplayRole);
        model.setData(index, c.itemType, C::ItemTypeRole);
        C cell;
        cell.setCellType(c.cellType);
        cell.setGroupImage(mark);
        const QImage drawn = drawnCell(cell, index, row, c.selected);
        if (!c.pictured && c.title == NoTitle) {
            EXPECT_FALSE(inked(drawn, drawn.rect()));
            continue;
        }
        const QRect picture = cell.imageRect(QRect(QPoint(0, 0), row), page.size());
        // Two points wide round the picture, a point out at its sides and
        // two above it; nothing further out.
        EXPECT_EQ(C::selectionFrame(picture), QRectF(picture).adjusted(-1, -2, 1, 0));
        const QPoint leftOfPicture(picture.left() - 2, picture.center().y());
        const QPoint abovePicture(picture.center().x(), picture.top() - 3);
        if (c.framed) {
            EXPECT_EQ(QColor(drawn.pixel(leftOfPicture)), highlight);
            EXPECT_EQ(QColor(drawn.pixel(abovePicture)), highlight);
        } else {
            EXPECT_EQ(QColor(drawn.pixel(leftOfPicture)), QColor(Qt::white));
        }
        EXPECT_FALSE(inked(drawn, QRect(picture.left() - 4, picture.top(), 1, picture.height())));
        EXPECT_FALSE(inked(drawn, QRect(picture.left(), picture.top() - 4, picture.width(), 1)));

        // The group image stands over the picture's right edge, a third of
        // it past the edge.
        const QRectF markRect = C::groupImageRect(picture);
        EXPECT_EQ(markRect, QRectF(std::floor(picture.right() + 1 - 32.0), std::floor(picture.top() + (128 - 48) / 2.0),
                                   48, 48));
        const QPoint markProbe = markRect.center().toPoint();
        EXPECT_EQ(QColor(drawn.pixel(markProbe)) == QColor(200, 30, 30), c.groupImage);

        const QRect title = cell.titleFrame(QRect(QPoint(0, 0), row), QFontMetrics(QApplication::font()));
        EXPECT_EQ(inked(drawn, title), c.title != NoTitle);
        if (c.title == PlainTitle) {
            // In the text's own colour, not a faded one.
            int darkest = 255;
            for (int y = title.top(); y <= title.bottom(); ++y)
                for (int x = title.left(); x <= title.right(); ++x)
                    darkest = std::min(darkest, QColor(drawn.pixel(x, y)).lightness());
            EXPECT_LE(std::abs(darkest - ink.lightness()), 40) << darkest;
        }
    }
}

// A bookmark of the library's bookmarks folder, for the rows of its list.
struct PageMark : wf::IOutlineBookmark {
    QString label() const override { return QStringLiteral("Page 3"); }
    void setLabel(const QString&) override {}
    quint64 pageIndex() const override { return 2; }
};

TEST(ListCells, ABookmarkGroupsCountBadgeShowsFromTwoBookmarksOn)
{
    const QSize row(60, 20);
    const QRectF badge = CFoldableFieldCell::badgeRect(QRect(QPoint(0, 0), row));
    EXPECT_EQ(badge, QRectF(7, 4, 46, 12));
    // The count stands left of the arrow, two digits a point further.
    EXPECT_EQ(CFoldableFieldCell::countRect(badge, 9), badge.translated(-3, 0));
    EXPECT_EQ(CFoldableFieldCell::countRect(badge, 12), badge.translated(-4, 0));
    EXPECT_EQ(CFoldableFieldCell::disclosurePoint(badge), QPointF(33, 6));

    struct Case {
        const char* name;
        int children;
        bool expanded;
        bool shown;
    };
    const QList<Case> cases = {
        {"a bookmark of its own", 0, false, false},
        {"a group of one", 1, true, false},
        {"a shut group of two", 2, false, true},
        {"an open group of twelve", 12, true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto item = std::make_shared<ShelfItem>();
        item->bookmark = std::make_shared<PageMark>();
        item->nrChildren = c.children;
        item->expanded = c.expanded;
        QStandardItemModel model(1, 1);
        const QModelIndex index = model.index(0, 0);
        model.setData(index, QVariant::fromValue(ShelfItemPtr(item)), ShelfItemsModel::ItemRole);
        CFoldableFieldCell cell;
        const QImage drawn = drawnCell(cell, index, row);
        EXPECT_EQ(inked(drawn, drawn.rect()), c.shown);
        if (!c.shown)
            continue;
        // Darker while the group is open; round ends of the badge's height.
        const QColor fill = CFoldableFieldCell::badgeColor(c.expanded);
        EXPECT_EQ(QColor(drawn.pixel(10, 10)), fill);
        EXPECT_EQ(QColor(drawn.pixel(7, 4)), QColor(Qt::white));
        EXPECT_EQ(QColor(drawn.pixel(52, 15)), QColor(Qt::white));
        EXPECT_EQ(QColor(drawn.pixel(6, 10)), QColor(Qt::white));
        // The arrow, white, points down when open (its top row wide) and
        // right when shut (its left column tall).
        const QPoint arrow = CFoldableFieldCell::disclosurePoint(badge).toPoint();
        const auto white = [&](int dx, int dy) { return QColor(drawn.pixel(arrow + QPoint(dx, dy))).lightness() > 235; };
        EXPECT_TRUE(white(2, 2) && white(4, 4));
        EXPECT_EQ(white(5, 2), c.expanded);
        EXPECT_EQ(white(2, 5), !c.expanded);
    }
    EXPECT_NE(CFoldableFieldCell::badgeColor(true), CFoldableFieldCell::badgeColor(false));
}

TEST(ListCells, AGridLabelOfABookmarkThatHeadsNoGroupIsLighter)
{
    // The darkest ink of an item's label under its picture, unselected.
    const auto darkestLabelInk = [](const ShelfItemPtr& item) {
        QStandardItemModel model(1, 1);
        const QModelIndex index = model.index(0, 0);
        model.setData(index, QVariant::fromValue(item), ShelfItemsModel::ItemRole);
        IconItemDelegate cell(nullptr);
        const QSize box(200, 250);
        cell.setItemSize(box);
        const QImage drawn = drawnCell(cell, index, box);
        const QRect strip = IconItemDelegate::labelStrip(QRectF(QPointF(0, 0), box)).toAlignedRect();
        int darkest = 255;
        for (int y = strip.top(); y <= strip.bottom(); ++y)
            for (int x = strip.left(); x <= strip.right(); ++x)
                darkest = std::min(darkest, QColor(drawn.pixel(x, y)).lightness());
        return darkest;
    };
    const auto bookmark = [](int children) {
        auto item = std::make_shared<ShelfItem>();
        item->bookmark = std::make_shared<PageMark>();
        item->name = QStringLiteral("[Walden] Page 3");
        item->nrChildren = children;
        return ShelfItemPtr(item);
    };
    const QPalette palette = QApplication::palette();
    const int text = palette.color(QPalette::Active, QPalette::Text).lightness();
    const int lighter = palette.color(QPalette::Disabled, QPalette::Text).lightness();
    ASSERT_GT(lighter - text, 60);
    struct Case {
        const char* name;
        ShelfItemPtr item;
        int ink;
    };
    auto book = std::make_shared<ShelfItem>();
    book->name = QStringLiteral("Walden");
    const QList<Case> cases = {
        {"a book", book, text},
        {"the first bookmark of a group", bookmark(3), text},
        {"a bookmark alone of its book", bookmark(1), text},
        {"a bookmark following the first of its book", bookmark(0), lighter},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_LE(std::abs(darkestLabelInk(c.item) - c.ink), 30);
    }
}

TEST(ListCells, AGridLabelKeepsTheFileThatTellsABookmarksBookApart)
{
    const QFontMetricsF fm(QApplication::font());
    const QString epub = QStringLiteral("[Walden — walden.epub] Page 6 (2 bookmarks)");
    const QString azw3 = QStringLiteral("[Walden — walden2.azw3] Page 3");
    // Room for the page and the file, not for the title too.
    const double room = fm.horizontalAdvance(QStringLiteral("[…walden2.azw3] Page 6 (2 bookmarks)"));
    const QString epubLabel = IconItemDelegate::gridLabel(epub, fm, room);
    EXPECT_TRUE(epubLabel.endsWith("walden.epub] Page 6 (2 bookmarks)")) << epubLabel.toStdString();
    EXPECT_LE(fm.horizontalAdvance(epubLabel), room);
    EXPECT_TRUE(IconItemDelegate::gridLabel(azw3, fm, room * 0.8).endsWith("walden2.azw3] Page 3"));
    // What fits stays whole; another name is cut in its middle.
    EXPECT_EQ(IconItemDelegate::gridLabel(azw3, fm, fm.horizontalAdvance(azw3) + 1), azw3);
    const QString plain = QStringLiteral("A Very Long Title of a Book That Does Not Fit");
    const QString cut = IconItemDelegate::gridLabel(plain, fm, fm.horizontalAdvance(plain) / 2);
    EXPECT_TRUE(cut.startsWith("A Very") && cut.endsWith("Fit")) << cut.toStdString();
}

} // namespace
