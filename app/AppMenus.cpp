/*
 * Builds three long-lived menus and, on request, a fresh context menu for an annotation that
 * borrows them as submenus. The build functions fill the pointers at the top from tables of
 * colours and line styles, draw the icons in code and attach each filled menu to the ActionRouter.
 * The getters return null until the matching build function has run, so those must run first if
 * annotationMenu is to offer colours and line types. Items of the shared menus carry an action
 * name and a tag, while the editing items of the context menu call the functions passed in.
 */
#include "app/AppMenus.h"

#include "platform/ActionRouter.h"

#include <QAction>
#include <QCoreApplication>
#include <QIcon>
#include <QMenu>
#include <QPainter>
#include <QPixmap>

#include <memory>
#include <utility>

namespace {

// These own the shared menus. Building one again destroys the earlier menu, so a pointer got from
// a getter must not be kept across a rebuild.
std::unique_ptr<QMenu> g_color, g_noteColor, g_line;

QString tr(const char* text)
{
    // The context string is the lookup key in the translations. Titles in the tables below stay
    // plain literals and are looked up when a menu is built.
    return QCoreApplication::translate("AppMenus", text);
}

struct Named {
    const char* title;
    int r, g, b;
};
// The palette of the annotation tools, in menu order (tags 1-8).
const Named kColours[8] = {{"Red", 255, 88, 82},     {"Orange", 255, 176, 73}, {"Yellow", 250, 222, 85},
                           {"Green", 127, 192, 98},  {"Blue", 0, 174, 250},    {"Purple", 211, 137, 224},
                           {"Gray", 146, 146, 146},  {"Black", 0, 0, 0}};
// The paler shades of the first six (tags 9-14).
const Named kLightColours[6] = {{"Red Light", 255, 220, 207},   {"Orange Light", 255, 233, 202},
                                {"Yellow Light", 255, 249, 190}, {"Green Light", 221, 248, 213},
                                {"Blue Light", 222, 250, 253},   {"Purple Light", 246, 223, 252}};

// "ColorMenu_<name>": a round swatch of the colour.
QIcon colourImage(const QColor& c)
{
    QPixmap pm(16, 16);
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    // The pen is centred on the circle's edge, so the 11-pixel circle from 2.5 to 13.5 covers 2 to
    // 14 and keeps a clear margin of 2 pixels.
    p.setPen(QPen(c.darker(140), 1));
    p.setBrush(c);
    p.drawEllipse(QRectF(2.5, 2.5, 11, 11));
    return QIcon(pm);
}

// "Line<n>", "Line1", "LineArrow", "LineCircle", "LineDashed".
QIcon lineImage(double width, int ending, bool dashed)
{
    QPixmap pm(48, 16);
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    QPen pen(Qt::black, width);
    // Qt's default square cap would lengthen every stroke by half its width at each end, which
    // would also eat into the gaps of the dashed line.
    pen.setCapStyle(Qt::FlatCap);
    if (dashed)
        pen.setDashPattern({3, 2});
    p.setPen(pen);
    // With an ending the shaft stops at 38 instead of 44, leaving room for the arrow head or
    // circle.
    p.drawLine(QPointF(4, 8), QPointF(ending ? 38 : 44, 8));
    p.setPen(QPen(Qt::black, 1.5));
    if (ending == 1) {
        p.drawLine(QPointF(44, 8), QPointF(37, 4));
        p.drawLine(QPointF(44, 8), QPointF(37, 12));
        // Carries the shaft on from 38 to the arrow's tip at 44.
        p.drawLine(QPointF(38, 8), QPointF(44, 8));
    } else if (ending == 2) {
        // The circle spans 37.5 to 44.5, so it meets the shaft that ends at 38.
        p.drawEllipse(QPointF(41, 8), 3.5, 3.5);
    }
    return QIcon(pm);
}

QAction* item(QMenu* menu, const QString& title, const char* action, int tag)
{
    QAction* a = wf::ActionRouter::makeAction(title, action, tag, menu);
    // Adding an existing action does not make the menu its owner, which is why the menu is also
    // handed to makeAction.
    menu->addAction(a);
    return a;
}

void addColours(QMenu* menu)
{
    for (int i = 0; i < 8; ++i)
        item(menu, tr(kColours[i].title), "changeNotationColor", i + 1)
            ->setIcon(colourImage(QColor(kColours[i].r, kColours[i].g, kColours[i].b)));
}

void addMoreColours(QMenu* menu)
{
    menu->addSeparator();
    // Tag 10 is also that of "Orange Light" in the note-colour menu (9 + 1), so a receiver must
    // tell the two apart by action name, not by tag alone.
    item(menu, tr("More Colors..."), "showFrontColorPanel", 10);
}

} // namespace

namespace AppMenus {

void buildColorMenu()
{
    g_color = std::make_unique<QMenu>(tr("Color Menu"));
    addColours(g_color.get());
    addMoreColours(g_color.get());
    wf::ActionRouter::shared().attachMenu(g_color.get());
}

void buildNoteColorMenu()
{
    g_noteColor = std::make_unique<QMenu>(tr("Color Menu"));
    addColours(g_noteColor.get());
    for (int i = 0; i < 6; ++i)
        // The light colours show the image of their base colour.
        item(g_noteColor.get(), tr(kLightColours[i].title), "changeNotationColor", 9 + i)
            ->setIcon(colourImage(QColor(kLightColours[i].r, kLightColours[i].g, kLightColours[i].b)));
    addMoreColours(g_noteColor.get());
    wf::ActionRouter::shared().attachMenu(g_noteColor.get());
}

void buildLineMenu()
{
    g_line = std::make_unique<QMenu>(tr("Line Menu"));
    for (int width : {1, 2, 3, 4, 5, 10}) {
        QAction* a = item(g_line.get(), QString(), "changeNotationLineThickness", width);
        // Only the picture is capped: the item for width 10 is drawn 8 pixels thick but keeps 10
        // as its tag and in its tool tip.
        a->setIcon(lineImage(std::min(width, 8), 0, false));
        a->setToolTip(tr("Line Width %1 Pixel").arg(width));
    }
    g_line->addSeparator();
    const struct {
        int tag;
        int ending;
        const char* tip;
    } endings[] = {{11, 0, "Line"}, {12, 1, "Line with Arrow"}, {13, 2, "Line with Circle"}};
    for (const auto& e : endings) {
        // Endings and the dashed style share the action of the widths, so their tags must stay
        // clear of the width values 1 to 5 and 10.
        QAction* a = item(g_line.get(), QString(), "changeNotationLineThickness", e.tag);
        a->setIcon(lineImage(1.5, e.ending, false));
        a->setToolTip(tr(e.tip));
    }
    g_line->addSeparator();
    QAction* dashed = item(g_line.get(), QString(), "changeNotationLineThickness", 20);
    dashed->setIcon(lineImage(1.5, 0, true));
    dashed->setToolTip(tr("Dashed Line"));
    // These items have no text, and QMenu hides tool tips unless told otherwise; without this
    // nothing would name the icons.
    g_line->setToolTipsVisible(true);
    wf::ActionRouter::shared().attachMenu(g_line.get());
}

QMenu* colorMenu() { return g_color.get(); }
QMenu* noteColorMenu() { return g_noteColor.get(); }
QMenu* lineWidthMenu() { return g_line.get(); }

QMenu* annotationMenu(const AnnotationMenuItems& items, QWidget* parent)
{
    // Each call makes a new menu that lives until it or its parent is deleted. The shared submenus
    // are not owned by it and outlive it.
    auto* menu = new QMenu(parent);
    menu->setTitle(QStringLiteral("annotation context menu"));
    const auto add = [menu](const QString& title, const std::function<void()>& act) {
        QAction* a = menu->addAction(title);
        // The function is copied into the connection, so the caller's AnnotationMenuItems may be
        // gone by the time the item is clicked. An empty function gives a visible but disabled
        // item.
        if (act)
            QObject::connect(a, &QAction::triggered, menu, [act] { act(); });
        else
            a->setEnabled(false);
    };
    add(tr("Remove Annotation"), items.remove);
    // The first matching title wins: a link is edited as a link even if it has note text, and a
    // markup reads "Add Note..." only while it has none. "Remove Note" sits inside this block, so
    // it never appears without the editing item.
    if (items.freeText || items.canEditNote) {
        add(items.link          ? tr("Edit Link...")
            : items.hasNoteText ? tr("Edit Note...")
            : items.markup      ? tr("Add Note...")
                                : tr("Edit Annotation..."),
            items.edit);
        if (items.markupNote)
            add(tr("Remove Note"), items.removeNote);
    }
    if (!items.link) {
        // The shared menus are validated by the front book when they open.
        if (QMenu* colours = items.markup || items.markupNote ? noteColorMenu() : colorMenu())
            menu->addMenu(colours)->setText(tr("Annotation Color"));
    }
    // Line, square, circle and ink.
    if (items.kind == 100 || items.kind == 101 || items.kind == 102 || items.kind == 109) {
        // A submenu that has not been built is left out. Setting the text changes the shared
        // menu's own action, so the new title stays with it.
        if (QMenu* lines = lineWidthMenu())
            menu->addMenu(lines)->setText(tr("Line Types"));
    }
    if (items.freeText)
        add(tr("Font"), items.font);
    // Words chosen beside the mark are searched for as from the selection's
    // own menu: the front book takes the commands.
    if (!items.selectedText.trimmed().isEmpty()) {
        // Trimming only decides whether there is anything to search for; the action gets the
        // selection as it stands, outer spaces included.
        menu->addSeparator();
        for (const auto& [title, action] : {std::pair{tr("Search in Book"), "searchInBook"},
                                            std::pair{tr("Search in Library"), "searchInLibrary"}}) {
            QAction* a = wf::ActionRouter::makeAction(title, action, 0, menu);
            wf::ActionRouter::setRepresentedObject(a, items.selectedText);
            menu->addAction(a);
        }
        // Nothing follows this separator here, and QMenu by default does not show one at the end
        // of a menu.
        menu->addSeparator();
    }
    return menu;
}

} // namespace AppMenus
