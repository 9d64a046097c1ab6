// The colour, note-colour and line menus the annotation tools show: their
// items, tags and actions, each item going through the responder chain.
#include "app/AppMenus.h"
#include "platform/ActionRouter.h"

#include <QAction>
#include <QMenu>
#include <gtest/gtest.h>

namespace {

// Gathers the tags in menu order and skips items bound to another action, so comparing the result
// with a list checks order, count and duplicates at once.
QList<int> tagsOf(QMenu* menu, QByteArray action)
{
    QList<int> tags;
    for (QAction* a : menu->actions())
        if (wf::ActionRouter::actionOf(a) == action)
            tags.append(a->data().toInt());
    return tags;
}

// A responder that performs every action it is asked about.
struct Recorder : wf::IActionResponder {
    bool respondsToAction(QByteArrayView) const override { return true; }
    void performAction(QByteArrayView action, QAction* item) override
    {
        // The name arrives as a view, so it is copied to stay valid after the call; an item whose
        // data is no number would be recorded as 0.
        performed.append({action.toByteArray(), item->data().toInt()});
    }
    QList<std::pair<QByteArray, int>> performed;
};

} // namespace

TEST(AnnotationMenus, ItemsTagsAndActionsThroughTheResponderChain)
{
    AppMenus::buildColorMenu();
    AppMenus::buildNoteColorMenu();
    AppMenus::buildLineMenu();
    QMenu* colours = AppMenus::colorMenu();
    QMenu* notes = AppMenus::noteColorMenu();
    QMenu* lines = AppMenus::lineWidthMenu();
    // Stops the test here if a menu is missing, since the lines below dereference all three.
    ASSERT_TRUE(colours && notes && lines);

    EXPECT_EQ(tagsOf(colours, "changeNotationColor"), (QList<int>{1, 2, 3, 4, 5, 6, 7, 8}));
    EXPECT_EQ(tagsOf(colours, "showFrontColorPanel"), QList<int>{10});
    EXPECT_EQ(colours->actions().first()->text(), "Red");
    EXPECT_FALSE(colours->actions().first()->icon().isNull());
    EXPECT_EQ(tagsOf(notes, "changeNotationColor"), (QList<int>{1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14}));
    EXPECT_EQ(notes->actions()[9]->text(), "Orange Light");
    // Line tags are not positions: they jump from 5 to 10 and from 13 to 20.
    EXPECT_EQ(tagsOf(lines, "changeNotationLineThickness"), (QList<int>{1, 2, 3, 4, 5, 10, 11, 12, 13, 20}));
    EXPECT_EQ(lines->actions().first()->toolTip(), "Line Width 1 Pixel");

    Recorder front;
    // The shared router outlives this test while the lambda holds a reference to the local
    // recorder, so the provider has to be cleared before the recorder goes out of scope.
    wf::ActionRouter::shared().setChainProvider([&] { return QList<wf::IActionResponder*>{&front}; });
    notes->actions()[11]->trigger();   // Green Light
    lines->actions().last()->trigger();  // Dashed
    colours->actions().last()->trigger();  // More Colors...
    wf::ActionRouter::shared().setChainProvider({});
    // Index 11 is the twelfth item, hence tag 12; an item delivered twice or not at all would also
    // change this list.
    EXPECT_EQ(front.performed, (QList<std::pair<QByteArray, int>>{
                                   {"changeNotationColor", 12}, {"changeNotationLineThickness", 20}, {"showFrontColorPanel", 10}}));
}
