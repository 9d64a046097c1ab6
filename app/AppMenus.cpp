#include "app/AppMenus.h"

#include <QMenu>

#include <memory>

namespace {
std::unique_ptr<QMenu> g_color, g_noteColor, g_line;
}

// The menus are made empty at launch; the annotation tools fill their items.
namespace AppMenus {
void buildColorMenu() { g_color = std::make_unique<QMenu>(); }
void buildNoteColorMenu() { g_noteColor = std::make_unique<QMenu>(); }
void buildLineMenu() { g_line = std::make_unique<QMenu>(); }
QMenu* colorMenu() { return g_color.get(); }
QMenu* noteColorMenu() { return g_noteColor.get(); }
QMenu* lineWidthMenu() { return g_line.get(); }
} // namespace AppMenus
