// The real question box: Escape and closing its window choose the button
// that cancels, wherever that button stands, and do nothing in a box that
// has none; Return takes the first.
#include "platform/Alerts.h"

#include <QAbstractButton>
#include <QApplication>
#include <QMessageBox>
#include <QPointer>
#include <QTest>

#include <gtest/gtest.h>

TEST(AlertBox, EscapeAndClosingChooseTheCancelButtonOnly)
{
    enum Gesture { Escape, Close, Return };
    struct Row {
        const char* name;
        QStringList buttons;
        int cancel;
        Gesture gesture;
        int answer;  // -1: the box stays open
    };
    const std::vector<Row> rows = {
        {"cancel first, Escape", {"Cancel", "Import"}, 0, Escape, wf::Alerts::FirstButton},
        {"cancel first, closed", {"Cancel", "Replace"}, 0, Close, wf::Alerts::FirstButton},
        {"cancel second, Escape", {"Delete", "Cancel"}, 1, Escape, wf::Alerts::FirstButton + 1},
        {"cancel second, closed", {"Delete", "Cancel"}, 1, Close, wf::Alerts::FirstButton + 1},
        {"cancel of three, Escape", {"Save", "Don't Save", "Cancel"}, 2, Escape, wf::Alerts::FirstButton + 2},
        {"Return takes the first", {"Cancel", "Import"}, 0, Return, wf::Alerts::FirstButton},
        {"one button, Escape", {}, -1, Escape, wf::Alerts::FirstButton},
        {"no cancel button, Escape", {"Bring Over", "Keep Aside"}, -1, Escape, -1},
        {"no cancel button, closed", {"Bring Over", "Keep Aside"}, -1, Close, -1},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        wf::AlertRequest request;
        request.message = QString::fromLatin1(row.name);
        request.buttons = row.buttons;
        request.cancelButton = row.cancel;
        const std::unique_ptr<QMessageBox> box = wf::Alerts::makeBox(request);
        box->show();
        if (row.gesture == Close)
            box->close();
        else
            QTest::keyClick(box.get(), row.gesture == Escape ? Qt::Key_Escape : Qt::Key_Return);
        QCoreApplication::processEvents();
        if (row.answer < 0) {
            EXPECT_TRUE(box->isVisible());
            EXPECT_EQ(box->clickedButton(), nullptr);
        } else {
            EXPECT_FALSE(box->isVisible());
            EXPECT_EQ(wf::Alerts::answerOfBox(*box, request), row.answer);
        }
    }
}

// A box told before any window is up (a library found read-only or damaged
// at start-up) takes Return and Escape once the first window has come up
// and taken the keys, as a box told over a window does; it then stands on
// that window.
TEST(AlertBox, ToldBeforeAnyWindowTakesTheKeysFromTheFirstWindow)
{
    wf::Alerts::setHandler({});
    for (const Qt::Key key : {Qt::Key_Return, Qt::Key_Escape}) {
        SCOPED_TRACE(key == Qt::Key_Return ? "Return" : "Escape");
        // No window of an earlier test is up: this is a start-up.
        for (QWidget* w : QApplication::topLevelWidgets())
            w->hide();
        wf::AlertRequest told;
        told.message = QStringLiteral("Wrenfield can't save anything in its library folder.");
        wf::Alerts::report(told);
        QPointer<QMessageBox> box;
        for (QWidget* w : QApplication::topLevelWidgets())
            if (auto* b = qobject_cast<QMessageBox*>(w); b && b->isVisible() && b->text() == told.message)
                box = b;
        ASSERT_TRUE(box);

        QWidget window;
        window.resize(640, 480);
        window.show();
        QTest::qWaitFor([&] { return !box || QApplication::activeWindow() == box; });
        ASSERT_TRUE(box);
        EXPECT_EQ(box->parentWidget(), &window);
        ASSERT_NE(QApplication::activeWindow(), nullptr);
        // The key goes where the keys go.
        QTest::keyClick(QApplication::activeWindow(), key);
        EXPECT_TRUE(QTest::qWaitFor([&] { return !box; })) << "the box is still up";
        delete box.data();
    }
}
