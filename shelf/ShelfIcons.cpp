/*
 * Paints the library's icons and keeps them for reuse. The fixed pictures are built together on
 * first use, while those of book formats are added one by one, keyed by type name. The set and its
 * two tables are shared state behind one mutex, and the public functions that touch them take it
 * and hand out QImage copies. The functions at the end turn a location string into a kind of side
 * bar icon, and the kind into an image.
 */
#include "shelf/ShelfIcons.h"

#include "formats/BookFormats.h"
#include "library/Folder.h"

#include <QFont>
#include <QHash>
#include <QLinearGradient>
#include <QMutex>
#include <QPainter>
#include <QPainterPath>

#include <memory>

namespace wf::ShelfIcons {

namespace {

struct FormatStyle {
    QString label;
    QColor colour;
};

// The label and colour of a book format, as the format registers them.
FormatStyle styleOf(const BookFormat& format)
{
    // A format without a label shows its type name, and one without a valid colour gets a neutral
    // grey, so the painters need no checks of their own.
    return {format.label.isEmpty() ? format.typeName : format.label,
            format.colour.isValid() ? format.colour : QColor(0x80, 0x88, 0x90)};
}

// The side is in pixels, but at a ratio of 2 the painter works in points: 384 pixels give a square
// of 192 points. The ratio has to be set before a painter opens on the image.
QImage canvas(int side)
{
    QImage img(side, side, QImage::Format_ARGB32_Premultiplied);
    // A new QImage holds uninitialised pixels, so without this the area around each shape would
    // show garbage.
    img.fill(Qt::transparent);
    img.setDevicePixelRatio(2.0);
    return img;
}

// A closed book standing upright: a coloured cover with a lighter spine
// band and the format's name.
QImage bookPlaceholder(const FormatStyle& style)
{
    QImage img = canvas(384);
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF cover(30, 12, 132, 180);  // points: in the middle of a 192-point square
    QLinearGradient g(cover.topLeft(), cover.topRight());
    g.setColorAt(0, style.colour.darker(115));
    g.setColorAt(1, style.colour.lighter(110));
    p.setPen(QPen(style.colour.darker(160), 1.0));
    p.setBrush(g);
    p.drawRoundedRect(cover, 3, 3);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(255, 255, 255, 50));
    p.drawRect(QRectF(cover.left() + 8, cover.top(), 6, cover.height()));
    p.setBrush(QColor(255, 255, 255, 230));
    // The box runs from x 52 to 150: 8 points right of the spine band, which ends at 44, and 12
    // points short of the cover's right edge at 162.
    const QRectF labelBox(cover.left() + 22, cover.top() + 64, cover.width() - 34, 40);
    p.drawRoundedRect(labelBox, 4, 4);
    QFont font;
    font.setBold(true);
    font.setPixelSize(20);
    p.setFont(font);
    p.setPen(style.colour.darker(140));
    p.drawText(labelBox, Qt::AlignCenter, style.label);
    return img;
}

QImage folderPlaceholder()
{
    QImage img = canvas(384);
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing);
    const QColor ink(0x5a, 0x8f, 0xc8);
    // The back sheet with its tab: the top edge lies at y 44 up to x 76, then slopes down to y 58
    // at x 90. The front panel is painted over it from y 72 and leaves that strip visible.
    QPainterPath back;
    back.moveTo(16, 44);
    back.lineTo(76, 44);
    back.lineTo(90, 58);
    back.lineTo(176, 58);
    back.lineTo(176, 168);
    back.lineTo(16, 168);
    back.closeSubpath();
    p.setPen(QPen(ink.darker(130), 1.5));
    p.setBrush(ink.darker(110));
    p.drawPath(back);
    QLinearGradient g(0, 70, 0, 170);
    g.setColorAt(0, ink.lighter(130));
    g.setColorAt(1, ink);
    p.setBrush(g);
    p.drawRoundedRect(QRectF(16, 72, 160, 96), 4, 4);
    return img;
}

// The side is in pixels and the inset in points. For 384 and 16, s is 192, so the page is about
// 119 wide and 160 high, starts at x 36.5 and has a corner cut of about 36.
QImage genericDocument(int side, double inset)
{
    QImage img = canvas(side);
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing);
    const double s = side / 2.0;  // points
    const double w = s * 0.62, h = s - 2 * inset;
    const double x = (s - w) / 2, y = inset;
    const double fold = w * 0.3;
    QPainterPath page;
    page.moveTo(x, y);
    page.lineTo(x + w - fold, y);
    page.lineTo(x + w, y + fold);
    page.lineTo(x + w, y + h);
    page.lineTo(x, y + h);
    page.closeSubpath();
    // The outline scales with the icon but never gets thinner than a point: 3 points at s 192, and
    // 1 rather than 0.25 at s 16.
    p.setPen(QPen(QColor(0x80, 0x88, 0x90), std::max(1.0, s / 64)));
    p.setBrush(QColor(0xfa, 0xfa, 0xf7));
    p.drawPath(page);
    return img;
}

QImage smallFormatIcon(const FormatStyle& style)
{
    // 32 pixels make 16 points, and the coordinates below are in those points. The page spans
    // about x 3 to 13, so the coloured band, from 1.5 to 14.5, sticks out on both sides.
    QImage img = genericDocument(32, 1);
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(style.colour);
    p.drawRoundedRect(QRectF(1.5, 8, 13, 5.5), 1, 1);
    QFont font;
    font.setBold(true);
    font.setPixelSize(4);
    p.setFont(font);
    p.setPen(Qt::white);
    // The band has room for few letters, so a label of five, such as ABCDE, shows as ABCD.
    p.drawText(QRectF(1.5, 8, 13, 5.5), Qt::AlignCenter, style.label.left(4));
    return img;
}

QImage bookmarkIcon()
{
    QImage img = canvas(32);
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing);
    QPainterPath ribbon;
    ribbon.moveTo(4, 1.5);
    ribbon.lineTo(12, 1.5);
    ribbon.lineTo(12, 14.5);
    // The notch of the ribbon: the middle of the lower edge rises to y 11 while both tips hang at
    // 14.5.
    ribbon.lineTo(8, 11);
    ribbon.lineTo(4, 14.5);
    ribbon.closeSubpath();
    p.setPen(QPen(QColor(0x5a, 0x6b, 0x80), 1.2));
    p.setBrush(QColor(0x5a, 0x6b, 0x80, 90));
    p.drawPath(ribbon);
    return img;
}

QImage noteIcon()
{
    QImage img = canvas(32);
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(QColor(0x8a, 0x70, 0x10), 1.0));
    p.setBrush(QColor(0xf6, 0xd8, 0x5a));
    p.drawRoundedRect(QRectF(2, 2, 12, 12), 1.5, 1.5);
    p.setPen(QPen(QColor(0x8a, 0x70, 0x10), 1.0));
    // Three lines of writing, at y 5.5, 8 and 10.5.
    for (int i = 0; i < 3; ++i)
        p.drawLine(QPointF(4.5, 5.5 + 2.5 * i), QPointF(11.5, 5.5 + 2.5 * i));
    return img;
}

// The white arrow of a group's disclosure on its count badge, 8 points
// square: pointing down while the group is open, right while it is shut.
QImage disclosureArrow(bool down)
{
    QImage img = canvas(16);
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing);
    QPainterPath arrow;
    if (down) {
        arrow.moveTo(1, 2);
        arrow.lineTo(7, 2);
        arrow.lineTo(4, 6.5);
    } else {
        arrow.moveTo(2, 1);
        arrow.lineTo(6.5, 4);
        arrow.lineTo(2, 7);
    }
    arrow.closeSubpath();
    p.setPen(Qt::NoPen);
    p.setBrush(Qt::white);
    p.drawPath(arrow);
    return img;
}

struct Images {
    // By the format's type name, made when first asked for.
    QHash<QString, QImage> placeholders;
    // Keyed by type name like the placeholders, so the extensions of one format share an entry.
    QHash<QString, QImage> formatIcons;
    QImage folder;
    QImage generic;
    QImage bookmark;
    QImage note;
    QImage downFacing;
    QImage rightFacing;
};

// Guards g_images and the tables in it. It is not recursive, so code that runs under it, the
// painters included, must not lock it again.
QMutex g_mutex;
std::unique_ptr<Images> g_images;

// Under g_mutex.
Images& imagesLocked()
{
    if (!g_images) {
        // Built in a local and moved in at the end, so g_images is either null or has its full set
        // of fixed pictures.
        auto made = std::make_unique<Images>();
        made->folder = folderPlaceholder();
        made->generic = genericDocument(384, 16);
        made->bookmark = bookmarkIcon();
        made->note = noteIcon();
        made->downFacing = disclosureArrow(true);
        made->rightFacing = disclosureArrow(false);
        g_images = std::move(made);
    }
    return *g_images;
}

// The image of the format of that extension (every extension of a format
// shows the same one); made once.
QImage formatImage(const QString& extension, QHash<QString, QImage> Images::*kind,
                   QImage (*make)(const FormatStyle&))
{
    // Looked up before the lock is taken; an extension of no known format gives a null image and
    // leaves no entry behind.
    const std::optional<BookFormat> format = BookFormats::formatForExtension(extension);
    if (!format)
        return {};
    QMutexLocker lock(&g_mutex);
    // The member pointer picks the table, which must go with the painter passed as make, or one
    // kind of picture would be stored as the other.
    QHash<QString, QImage>& made = imagesLocked().*kind;
    auto found = made.constFind(format->typeName);
    if (found != made.cend())
        return found.value();
    // Drawn with the lock still held, so two threads asking for the same format cannot both paint
    // it.
    const QImage image = make(styleOf(*format));
    made.insert(format->typeName, image);
    return image;
}

} // namespace

// Paints the fixed pictures ahead of their first use. Calling it is optional, since the getters do
// the same on demand, and format images still wait until asked for.
void load()
{
    QMutexLocker lock(&g_mutex);
    imagesLocked();
}

QImage placeholderForType(const QString& type)
{
    if (type.isEmpty() || type == QLatin1String("dir")) {
        QMutexLocker lock(&g_mutex);
        return imagesLocked().folder;
    }
    // Our placeholders carry the format's name, so an FB2 book has its own
    // rather than one that says "MOBI".
    return formatImage(type.toLower(), &Images::placeholders, &bookPlaceholder);
}

QImage genericDocumentIcon()
{
    QMutexLocker lock(&g_mutex);
    return imagesLocked().generic;
}

QImage formatIcon(const QString& extension)
{
    return formatImage(extension.toLower(), &Images::formatIcons, &smallFormatIcon);
}

QImage disclosureImage(bool expanded)
{
    QMutexLocker lock(&g_mutex);
    return expanded ? imagesLocked().downFacing : imagesLocked().rightFacing;
}

QImage sideBarIcon(SideBarIcon which)
{
    const QList<QImage>& folderIcons = Folder::iconArray();
    // A position past the end of the folder icons gives a null image instead of an out-of-range
    // access.
    auto at = [&](int i) { return i < folderIcons.size() ? folderIcons.at(i) : QImage(); };
    switch (which) {
    case SideBarIcon::List: return at(4);
    case SideBarIcon::Folder: return at(0);
    case SideBarIcon::Library: return at(42);
    case SideBarIcon::Search: return at(44);
    case SideBarIcon::Bookmark: {
        QMutexLocker lock(&g_mutex);
        // The copy is made before the lock is released, and it shares its pixels with the stored
        // image until one of them is changed.
        return imagesLocked().bookmark;
    }
    case SideBarIcon::Note: {
        QMutexLocker lock(&g_mutex);
        return imagesLocked().note;
    }
    case SideBarIcon::None: break;
    }
    return {};
}

} // namespace wf::ShelfIcons

wf::ShelfIcons::SideBarIcon sideBarIconKindForURLString(const QString& s)
{
    using wf::ShelfIcons::SideBarIcon;
    if (s.startsWith(QLatin1String("list://")) || s.startsWith(QLatin1String("http://")))
        return SideBarIcon::List;
    if (s.startsWith(QLatin1String("bmlist://")))
        return SideBarIcon::Bookmark;
    if (s.startsWith(QLatin1String("nlist://")))
        return SideBarIcon::Note;
    if (s.startsWith(QLatin1String("search://")))
        return SideBarIcon::Search;
    // A bare absolute path counts as a file location too.
    if (s.startsWith(QLatin1String("file://")) || s.startsWith(QLatin1Char('/')))
        return SideBarIcon::Folder;
    // Whole strings are compared here, not prefixes, so that folder 10 or 40 is not taken for
    // folder 1 or 4.
    if (s == QLatin1String("channel://localhost/folder/1") || s == QLatin1String("channel://localhost/folder/4"))
        return SideBarIcon::Library;
    return SideBarIcon::None;
}

// A location that matches no kind gives a null image, which the caller has to expect.
QImage sideBarIconForURLString(const QString& urlString)
{
    return wf::ShelfIcons::sideBarIcon(sideBarIconKindForURLString(urlString));
}

QImage get_file_icon(const QString& extension)
{
    return wf::ShelfIcons::formatIcon(extension);
}
