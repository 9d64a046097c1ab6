#pragma once
// Page style, reading fonts and the cloud switch, all kept in the user defaults.
#include <QColor>
#include <QObject>
#include <QString>

class CPrefDefaults {
public:
    static int bookStyle();  // "BookStyle", 0 when unset
    static void setBookStyle(int style, QObject* sender);
    static int currentPageStyle();
    // The page and text colours of a page style (0 white, 1 sepia, 2 green,
    // 3 night; others are white), as the book pages' style sheet paints them.
    static QColor pageColorOfStyle(int style);
    static QColor textColorOfStyle(int style);
};

QString textFontNameAtIndex(int index);
int textFontIndexOfName(const QString& name);
// The family a page's style names for a stored font name: the built-in
// fonts are stored by their PostScript names ("ArialMT"), which no page
// style knows; other names (families chosen in a font panel) are families.
QString textFontFamily(const QString& name);
// The installed family a page shows for a stored font name: the family
// itself when installed, else the one the font configuration offers for it
// ("Georgia" is shown in "DejaVu Serif" where Georgia is missing). A page
// given a missing family would fall back to its default font silently.
// "Default" (the book's own font) stays as it is. Interface thread.
QString textFontShownFamily(const QString& name);
// What the menus call built-in font `index` (1-8): its family, and the
// family shown in its place when that one is not installed.
QString textFontMenuTitle(int index);
// The menu slot of a font chosen in the font panel, after the eight built-in ones.
constexpr int kCustomTextFontIndex = 9;
QString textFontName();
bool setTextFontName(const QString& name);
QString customTextFontName();
bool setCustomTextFontName(const QString& name);
QString customTextFontDesc();
bool setCustomTextFontDesc(const QString& desc);

// The cloud switch chosen in the preferences takes effect only at quit: -1
// when nothing is pending, else 0 or 1.
void setPendingCloudSwitch(bool on);
int pendingCloudSwitch();
void resetPendingCloudSwitch();
bool isNotesSyncCloudOn();

// Launch: the current page style from the defaults, and the legacy font index
// "CDuduDIFirstFontMode" migrated once.
void migrateStyleAndFontDefaults();
