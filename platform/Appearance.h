#pragma once
// Whether the interface is dark: the one answer every view that draws its
// own colours asks, at every draw (the library grid and its background, the
// side bar's folder icons, the search result rows, the header and bottom
// bars). Linux has no system-wide "dark" switch that all desktops share, so
// the answer comes from what Qt shows: the colour scheme the platform theme
// reports (Qt 6.5 and later) and, always, the application palette — a dark
// palette means light text in every stock widget, so our own drawing must
// be dark beside it or its labels vanish on a light ground.
//
// AppearanceNotifier tells when the answer may have changed (the
// application palette or the colour scheme changed), for the views that
// keep a colour derived from it outside their paint pass. Widgets that only
// read isDarkAppearance() while painting need nothing: Qt repaints every
// widget when the application palette changes.
//
// Interface thread only. Without a QGuiApplication (headless tools and
// tests) the interface counts as light.
#include <QIcon>
#include <QObject>
#include <QPalette>

namespace wf {

// Dark when the platform's colour scheme says so, or when the application
// palette's window colour is dark.
bool isDarkAppearance();
// The same test on a given palette: its window colour is darker than mid grey.
bool isDarkPalette(const QPalette& palette);

// The palette with placeholder text (the hint of an empty field, the
// second line of a list row) that can be read on its base: where the
// placeholder colour hardly stands out from the base while the text colour
// does, it becomes the text colour at half strength. Qt keeps the light
// palette's placeholder (black at half strength) in a dark palette that was
// made by setting the text and ground colours only; other palettes come
// back unchanged.
QPalette withReadablePlaceholderText(const QPalette& palette);

// An icon of a one-colour picture (a dark-grey glyph on nothing, such as the
// sidebar's tab pictures): as drawn in a light interface, and in the
// palette's window-text colour in a dark one, where dark grey would vanish
// on the dark ground. The colour is chosen each time the icon is drawn, so
// the widgets showing it follow a palette change with their next repaint.
QIcon templateIcon(const QString& file);

class AppearanceNotifier : public QObject {
    Q_OBJECT
public:
    // The one notifier of the process; made on first use, lives as long as
    // the application object. While it lives, the application palette's
    // placeholder text stays readable (withReadablePlaceholderText), also
    // across palette changes.
    static AppearanceNotifier* shared();

signals:
    // The application palette or the colour scheme changed.
    void appearanceChanged();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    explicit AppearanceNotifier(QObject* parent);
    // Puts a readable placeholder colour into the application palette when
    // it lacks one; true when the palette was changed.
    static bool keepPlaceholderTextReadable();
};

} // namespace wf
