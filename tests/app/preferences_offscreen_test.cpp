// The preferences window: its panes, the pane shown last, the reading font
// pop-up, the cloud switch asked for until quit, and putting a pane's
// settings back to their initial values with the notices of what changed.
#include "app/CDocumentController.h"
#include "app/CPrefDefaults.h"
#include "app/CPreferenceController.h"
#include "app/PreferencePanes.h"
#include "platform/Notify.h"
#include "support/TestSupport.h"

#include <QAbstractItemView>
#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QFontDatabase>
#include <QRegularExpression>
#include <QCheckBox>
#include <QPushButton>
#include <QTest>
#include <QToolBar>
#include <gtest/gtest.h>

namespace {

// Notices of preference changes, by name.
class NoticeLog : public QObject {
public:
    NoticeLog()
    {
        for (const char* name : {"MA_Notify_StyleChange", "CXMLSubpixelRenderingChangedNotification",
                                 "CSmoothRenderingChangedNotification", "CShelfThumbSizeChangedNotification",
                                 "CShelfTitleChangedNotification"})
            wf::Notify::observe(this, QString::fromLatin1(name), nullptr,
                                [this](const wf::Notification& n) { names.append(n.name); });
    }
    ~NoticeLog() override { wf::Notify::removeObserver(this); }
    QStringList names;
};

template <class Pane>
Pane* paneOf(CPreferenceController& c)
{
    for (CPreferencePaneController* p : c.preferencePanes())
        if (auto* pane = qobject_cast<Pane*>(p))
            return pane;
    return nullptr;
}

} // namespace

TEST(Preferences, APaneRevertsItsOwnKeysAndTellsWhoShowsThem)
{
    wftest::ScopedXdg xdg;
    wf::Defaults& d = xdg.defaults();
    d.setInteger("BookStyle", 3);
    d.setBool("CXMLSubpixelRendering", false);
    d.setString("CPrefTextFont", "Georgia");
    d.setBool("CShelfSmallThumb", true);
    d.setBool("CRestoreOnStartup", true);
    migrateStyleAndFontDefaults();

    CPreferenceController controller;
    controller.window();
    auto* reading = paneOf<CReadPreferenceController>(controller);
    ASSERT_NE(reading, nullptr);
    EXPECT_EQ(reading->styleTag(), 3);
    EXPECT_EQ(reading->selectedFontTag(), 1);

    NoticeLog log;
    auto* revert = reading->view()->findChild<QPushButton*>("revertButton");
    ASSERT_NE(revert, nullptr);
    revert->click();
    EXPECT_EQ(d.integerForKey("BookStyle"), 0);
    EXPECT_TRUE(d.boolForKey("CXMLSubpixelRendering"));
    EXPECT_EQ(textFontName(), "Default");
    EXPECT_EQ(CPrefDefaults::currentPageStyle(), 0);
    EXPECT_EQ(reading->styleTag(), 0);
    EXPECT_EQ(reading->selectedFontTag(), 0);
    EXPECT_EQ(log.names, (QStringList{"MA_Notify_StyleChange", "CXMLSubpixelRenderingChangedNotification"}));
    // The other panes' keys are theirs.
    EXPECT_TRUE(d.boolForKey("CShelfSmallThumb"));
    EXPECT_TRUE(d.boolForKey("CRestoreOnStartup"));

    log.names.clear();
    paneOf<CShelfPreferenceController>(controller)->revertToInitialValues();
    EXPECT_FALSE(d.boolForKey("CShelfSmallThumb"));
    EXPECT_EQ(log.names, QStringList{"CShelfThumbSizeChangedNotification"});
    paneOf<CGeneralPreferenceController>(controller)->revertToInitialValues();
    EXPECT_FALSE(d.boolForKey("CRestoreOnStartup"));
    auto* restore = paneOf<CGeneralPreferenceController>(controller)->view()->findChild<QCheckBox*>("restoreOnStartup");
    EXPECT_FALSE(restore->isChecked());
}

TEST(Preferences, TheWindowOpensOnThePaneShownLast)
{
    wftest::ScopedXdg xdg;
    xdg.defaults().setString("LastPreferencePane", "ReadPreferencePane");
    {
        CPreferenceController controller;
        EXPECT_EQ(controller.window()->windowTitle(), "Reading");
        EXPECT_EQ(controller.currentPane()->nibName(), "ReadPreferencePane");
        // The toolbar's items are the panes, in order.
        QStringList ids;
        for (QAction* a : controller.toolbar()->actions())
            ids.append(a->objectName());
        EXPECT_EQ(ids, (QStringList{"GeneralPreferencePane", "ShelfPreferencePane", "ReadPreferencePane",
                                    "AnnotationsPreferencePane"}));
        controller.toolbar()->actions().at(3)->trigger();
        EXPECT_EQ(controller.window()->windowTitle(), "Annotations");
        EXPECT_EQ(xdg.defaults().stringForKey("LastPreferencePane"), "AnnotationsPreferencePane");
    }
    xdg.defaults().setString("LastPreferencePane", "NoSuchPane");
    CPreferenceController controller;
    EXPECT_EQ(controller.window()->windowTitle(), "General");
}

TEST(Preferences, TheReadingFontPopUpAndTheFontPanel)
{
    wftest::ScopedXdg xdg;
    CPreferenceController controller;
    controller.window();
    auto* reading = paneOf<CReadPreferenceController>(controller);
    QComboBox* pop = reading->textFontPop();

    reading->selectTextFontItem(3);
    EXPECT_EQ(textFontName(), "TimesNewRomanPSMT");
    // The item already chosen stores nothing.
    int writes = 0;
    QObject::connect(&xdg.defaults(), &wf::Defaults::valueChanged, [&](const QString&) { ++writes; });
    reading->selectTextFontItem(3);
    EXPECT_EQ(writes, 0);

    // A font from the panel becomes the reading font and the custom one.
    reading->changeTextFontDef(QFont("Georgia"));
    EXPECT_EQ(textFontName(), "Georgia");
    EXPECT_EQ(customTextFontName(), "Georgia");
    EXPECT_EQ(customTextFontDesc(), "Georgia");
    EXPECT_EQ(pop->itemText(pop->findData(8)), "Georgia");
    EXPECT_EQ(reading->selectedFontTag(), 8);

    // Shown again, the list's own Georgia is the one chosen.
    CPreferenceController again;
    again.window();
    EXPECT_EQ(paneOf<CReadPreferenceController>(again)->selectedFontTag(), 1);
}

// Each built-in reading font shows in an installed family: its own, or the
// one the font configuration gives in its place, which its title names.
TEST(Preferences, EveryBuiltInFontShowsInAnInstalledFamilyItsTitleNames)
{
    wftest::ScopedXdg xdg;
    // (Families of two foundries are listed as "P052 [urw]".)
    QStringList installed;
    for (QString family : QFontDatabase::families())
        installed.append(family.remove(QRegularExpression(QStringLiteral(" \\[[^\\]]*\\]$"))));
    ASSERT_FALSE(installed.isEmpty());
    for (int i = 1; i <= 8; ++i) {
        const QString family = textFontFamily(textFontNameAtIndex(i));
        const QString shown = textFontShownFamily(textFontNameAtIndex(i));
        SCOPED_TRACE(family.toStdString() + " shown as " + shown.toStdString());
        EXPECT_TRUE(installed.contains(shown, Qt::CaseInsensitive));
        const QString title = textFontMenuTitle(i);
        EXPECT_TRUE(title.startsWith(family));
        const bool missing = shown.compare(family, Qt::CaseInsensitive) != 0;
        EXPECT_EQ(title, missing ? family + " (shown as " + shown + ")" : family);
    }
    // The book's own font stays the book's own.
    EXPECT_EQ(textFontShownFamily("Default"), "Default");
}

TEST(Preferences, TheCloudSwitchIsOnlyAskedForUntilQuit)
{
    wftest::ScopedXdg xdg;
    resetPendingCloudSwitch();
    CPreferenceController controller;
    controller.window();
    auto* notes = paneOf<CAnnotationsPreferenceController>(controller);
    notes->setSyncCloud(true);
    EXPECT_EQ(pendingCloudSwitch(), 1);
    EXPECT_FALSE(isNotesSyncCloudOn());
    // Back to the value in effect: nothing is left to do at quit.
    notes->setSyncCloud(false);
    EXPECT_EQ(pendingCloudSwitch(), -1);
}

TEST(Preferences, TheReadingPaneFollowsTheBooksAndTheStyleMenus)
{
    wftest::ScopedXdg xdg;
    CDocumentController::createShared();
    {
        CPreferenceController controller;
        controller.window();
        auto* reading = paneOf<CReadPreferenceController>(controller);
        EXPECT_TRUE(reading->checkSave()->isEnabled());
        wf::Notify::post("CDocumentOpen");
        EXPECT_FALSE(reading->checkSave()->isEnabled());
        wf::Notify::post("CDocumentClose");
        EXPECT_TRUE(wftest::waitUntil([&] { return reading->checkSave()->isEnabled(); }));

        // The book's style menu changes the style: the pane shows it.
        CPrefDefaults::setBookStyle(2, nullptr);
        EXPECT_EQ(reading->styleTag(), 2);
        NoticeLog log;
        reading->setSubpixelRendering(false);
        reading->setSubpixelRendering(false);
        EXPECT_EQ(log.names, QStringList{"CXMLSubpixelRenderingChangedNotification"});
        EXPECT_FALSE(xdg.defaults().boolForKey("CXMLSubpixelRendering"));
    }
    CDocumentController::destroyShared();
}

// Escape puts the window away as Close Window does, from whichever control
// holds the keys; an open pop-up list takes the Escape for itself.
TEST(Preferences, EscapeClosesTheWindowButFirstAnOpenPopUp)
{
    wftest::ScopedXdg xdg;
    CPreferenceController controller;
    controller.showWindow();
    CPreferenceWindow* window = controller.window();
    ASSERT_TRUE(window->isVisible());
    auto* reading = paneOf<CReadPreferenceController>(controller);
    controller.selectPane(reading);
    QComboBox* fonts = reading->textFontPop();
    ASSERT_NE(fonts, nullptr);
    ASSERT_TRUE(fonts->isVisible());
    fonts->showPopup();
    ASSERT_TRUE(wftest::waitUntil([&] { return QApplication::activePopupWidget() != nullptr; }));
    QTest::keyClick(fonts->view(), Qt::Key_Escape);
    EXPECT_TRUE(wftest::waitUntil([&] { return QApplication::activePopupWidget() == nullptr; }));
    EXPECT_TRUE(window->isVisible());

    QTest::keyClick(fonts, Qt::Key_Escape);
    EXPECT_FALSE(window->isVisible());
    // Shown again, it is the same window on the same pane.
    controller.showWindow();
    EXPECT_TRUE(window->isVisible());
    EXPECT_EQ(window->windowTitle(), "Reading");
}
