// The undo manager as the annotation commands use it: one step per turn of
// the event loop, redo by re-registration, registration switched off, and
// steps of a target that went away.
#include "platform/UndoManager.h"

#include <QCoreApplication>
#include <QObject>
#include <gtest/gtest.h>

#include <memory>

namespace {

// A list that adds and removes values undoably, the way the view adds and
// removes annotations: each half registers the other.
struct Store : QObject {
    wf::UndoManager* undo = nullptr;
    QStringList items;

    void add(const QString& s)
    {
        items.append(s);
        undo->registerUndo(this, [this, s] { remove(s); });
    }
    void remove(const QString& s)
    {
        items.removeOne(s);
        undo->registerUndo(this, [this, s] { add(s); });
    }
};

void nextTurn()
{
    QCoreApplication::processEvents();
}

} // namespace

TEST(UndoManager, OneStepPerTurnOfTheEventLoop)
{
    wf::UndoManager undo;
    Store store;
    store.undo = &undo;

    store.add("a");
    store.add("b");
    undo.setActionName("Add Annotation");
    nextTurn();
    store.add("c");
    nextTurn();
    EXPECT_EQ(undo.undoCount(), 2);
    EXPECT_EQ(undo.undoActionName(), QString());  // the last step has no name

    undo.undo();
    EXPECT_EQ(store.items, QStringList({"a", "b"}));
    undo.undo();  // both registrations of the first turn go together
    EXPECT_EQ(store.items, QStringList());
    EXPECT_FALSE(undo.canUndo());
    EXPECT_EQ(undo.redoCount(), 2);
    EXPECT_EQ(undo.redoActionName(), "Add Annotation");

    // Redo re-registers the undo step, so undo and redo alternate freely.
    undo.redo();
    EXPECT_EQ(store.items, QStringList({"a", "b"}));
    EXPECT_EQ(undo.undoActionName(), "Add Annotation");
    undo.redo();
    EXPECT_EQ(store.items, QStringList({"a", "b", "c"}));
    EXPECT_FALSE(undo.canRedo());
    undo.undo();
    undo.undo();
    undo.redo();
    EXPECT_EQ(store.items, QStringList({"a", "b"}));
    EXPECT_EQ(undo.undoCount(), 1);
    EXPECT_EQ(undo.redoCount(), 1);
}

TEST(UndoManager, AStepJustMadeIsUndoneBeforeItsTurnEnds)
{
    wf::UndoManager undo;
    Store store;
    store.undo = &undo;
    store.add("a");
    EXPECT_TRUE(undo.canUndo());
    undo.undo();  // closes the open step first
    EXPECT_TRUE(store.items.isEmpty());
    EXPECT_TRUE(undo.canRedo());
}

TEST(UndoManager, ANewActionForgetsRedo)
{
    wf::UndoManager undo;
    Store store;
    store.undo = &undo;
    store.add("a");
    nextTurn();
    undo.undo();
    ASSERT_TRUE(undo.canRedo());
    store.add("b");
    EXPECT_FALSE(undo.canRedo());
}

TEST(UndoManager, DisabledRegistrationLeavesNoStep)
{
    wf::UndoManager undo;
    Store store;
    store.undo = &undo;
    undo.disableUndoRegistration();
    undo.disableUndoRegistration();
    store.add("a");
    undo.enableUndoRegistration();
    store.add("b");  // still off: the calls nest
    undo.enableUndoRegistration();
    EXPECT_TRUE(undo.isUndoRegistrationEnabled());
    nextTurn();
    EXPECT_FALSE(undo.canUndo());
    store.add("c");
    EXPECT_EQ(undo.undoCount(), 1);
    undo.removeAllActions();
    EXPECT_FALSE(undo.canUndo());
    EXPECT_EQ(store.items, QStringList({"a", "b", "c"}));
}

TEST(UndoManager, StepsOfAGoneTargetAreDropped)
{
    wf::UndoManager undo;
    auto gone = std::make_unique<Store>();
    gone->undo = &undo;
    Store kept;
    kept.undo = &undo;
    kept.add("k");
    nextTurn();
    gone->add("g");
    nextTurn();
    gone.reset();
    EXPECT_EQ(undo.undoCount(), 1);
    undo.undo();  // skips the dead step, undoes the live one
    EXPECT_TRUE(kept.items.isEmpty());

    kept.add("x");
    nextTurn();
    undo.removeAllActionsWithTarget(&kept);
    EXPECT_FALSE(undo.canUndo());
}

TEST(UndoManager, ExplicitGroupsNestInsideTheTurn)
{
    wf::UndoManager undo;
    undo.setGroupsByEvent(false);
    Store store;
    store.undo = &undo;
    store.add("lost");  // outside any group with grouping by event off
    EXPECT_FALSE(undo.canUndo());
    undo.beginUndoGrouping();
    store.add("a");
    undo.beginUndoGrouping();
    store.add("b");
    undo.endUndoGrouping();
    EXPECT_EQ(undo.groupingLevel(), 1);
    undo.endUndoGrouping();
    EXPECT_EQ(undo.undoCount(), 1);
    undo.undo();
    EXPECT_EQ(store.items, QStringList({"lost"}));
}
