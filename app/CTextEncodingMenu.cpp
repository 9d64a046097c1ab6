/*
 * Reads the encoding list once, in the constructor, then serves it by position (updateItem fills
 * menu actions) and by name (titleOfEncoding). The chosen name travels on the action itself as a
 * dynamic property, so encodingNameOf needs no list. Until createShared has run, shared answers
 * null.
 */
#include "app/CTextEncodingMenu.h"

#include "platform/Paths.h"
#include "platform/Plist.h"

#include <QAction>
#include <QCoreApplication>

#include <memory>

namespace {
std::unique_ptr<CTextEncodingMenu> g_sharedEncodingMenu;
}

CTextEncodingMenu::CTextEncodingMenu()
{
    const QVariant v = wf::Plist::readFile(wf::Paths::resourcePath(QStringLiteral("encoding.plist")));
    for (const QVariant& entry : v.toList()) {
        const QVariantMap m = entry.toMap();
        const QString name = m.value(QStringLiteral("name")).toString();
        // A value that is no map converts to an empty one and is dropped here too; an entry
        // lacking only its title stays.
        if (name.isEmpty())
            continue;
        encodingItems.append(Item{m.value(QStringLiteral("title")).toString(), name});
    }
}

bool CTextEncodingMenu::updateItem(QAction* item, int index) const
{
    // With three encodings, indexes 2 to 4 pass: index 4 takes list entry 2 and gets tag 3.
    if (!item || index < 2 || index - 2 >= encodingItems.size())
        return false;
    const Item& e = encodingItems.at(index - 2);
    item->setData(index - 1);
    item->setText(e.title);
    item->setToolTip(e.name);
    setEncodingNameOf(item, e.name);
    return true;
}

namespace {
const char* const kEncodingNameProperty = "encodingName";
}

QString CTextEncodingMenu::encodingNameOf(const QObject* item)
{
    return item ? item->property(kEncodingNameProperty).toString() : QString();
}

void CTextEncodingMenu::setEncodingNameOf(QObject* item, const QString& name)
{
    if (item)
        item->setProperty(kEncodingNameProperty, name);
}

QString CTextEncodingMenu::chosenEncodingName(const QString& stored)
{
    const QString autoDetect = QStringLiteral("Auto Detect");
    const QString trimmed = stored.trimmed();
    // The stored text may be English or in the current interface language, so both are tested; any
    // other value goes back untrimmed.
    if (trimmed.compare(autoDetect, Qt::CaseInsensitive) == 0 ||
        trimmed == QCoreApplication::translate("AppDelegate", "Auto Detect"))
        return QString();
    return stored;
}

QString CTextEncodingMenu::titleOfEncoding(const QString& name)
{
    // (Before the application made its menu, the list is read for this.)
    std::unique_ptr<CTextEncodingMenu> own;
    const CTextEncodingMenu* menu = shared();
    if (!menu) {
        // Held by own so that the list outlives the search below.
        own = std::make_unique<CTextEncodingMenu>();
        menu = own.get();
    }
    for (const Item& item : menu->items())
        if (!item.title.isEmpty() && item.name.compare(name.trimmed(), Qt::CaseInsensitive) == 0)
            return item.title;
    return name;
}

CTextEncodingMenu* CTextEncodingMenu::shared() { return g_sharedEncodingMenu.get(); }
// A further call destroys the menu that shared() gave out before.
void CTextEncodingMenu::createShared() { g_sharedEncodingMenu = std::make_unique<CTextEncodingMenu>(); }
