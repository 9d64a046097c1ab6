// The note pop-up of annotations (web books and PDF alike): where it hangs (inside the
// screen's free area, shifted inward at the edges, raised at the bottom),
// how it follows its text (100 points at least, the free height at most,
// small changes keep the size), and that every change reaches the view as
// plain text.
#include "annotations/CXMLAnnotation.h"
#include "reader/CNotePopWindow.h"
#include "support/TestSupport.h"

#include <QGuiApplication>
#include <QScreen>
#include <QTest>
#include <QTextEdit>
#include <gtest/gtest.h>

using namespace wf;

TEST(NotePopup, HangsBelowItsMarkInsideTheScreen)
{
    const QRect screen(0, 0, 1000, 800);
    const QSize size(240, 100);
    struct Case {
        QPoint anchor;
        QRect want;
    };
    const Case cases[] = {
        {{500, 300}, {380, 300, 240, 100}},  // centred below the mark
        {{50, 300}, {0, 300, 240, 100}},     // at the left edge: shifted right
        {{990, 300}, {760, 300, 240, 100}},  // at the right edge: shifted left
        {{500, 760}, {380, 700, 240, 100}},  // at the bottom: raised
        {{-40, -40}, {0, 0, 240, 100}},      // off the screen: brought in
    };
    for (const Case& c : cases)
        EXPECT_EQ(CNotePopWindow::popupRect(c.anchor, size, screen), c.want) << c.anchor.x() << "," << c.anchor.y();
    // A screen that is not known: placed as asked.
    EXPECT_EQ(CNotePopWindow::popupRect({10, 10}, size, QRect()), QRect(-110, 10, 240, 100));

    // It keeps inside the book window, not only the screen: a mark near the
    // window's bottom raises it above the window's edge.
    const QRect window(100, 50, 600, 500);
    const QRect room = CNotePopWindow::roomFor(window, screen);
    EXPECT_EQ(room, window);
    EXPECT_EQ(CNotePopWindow::popupRect({400, 520}, size, room), QRect(280, 450, 240, 100));
    // A window partly off the screen: the part on it.
    EXPECT_EQ(CNotePopWindow::roomFor(QRect(600, 600, 600, 500), screen), QRect(600, 600, 400, 200));
    // A window too small for the pop-up: the screen.
    EXPECT_EQ(CNotePopWindow::roomFor(QRect(100, 100, 200, 80), screen), screen);
}

TEST(NotePopup, FollowsItsTextAndHandsOverEveryChange)
{
    auto a = std::make_shared<CXMLAnnotation>(106);
    a->setNotationColor(QColor(QStringLiteral("#ffe566")));
    a->setContents(QStringLiteral("short"));
    auto* pop = new CNotePopWindow(nullptr, a->contents(), a->color(), QPoint(200, 100), a.get());
    QStringList sent;
    QObject::connect(pop, &CNotePopWindow::noteTextChanged, [&](const QString& t) { sent.append(t); });
    pop->showPopup(true);
    QTest::qWait(250);
    EXPECT_EQ(pop->textView()->toPlainText(), QStringLiteral("short"));
    EXPECT_EQ(pop->height(), CNotePopWindow::kMinHeight);
    EXPECT_EQ(pop->palette().color(QPalette::Window), QColor(QStringLiteral("#ffe566")));

    // A long note grows it, no taller than the screen's free area.
    pop->textView()->setPlainText(QStringLiteral("line\n").repeated(400));
    const int free = QGuiApplication::primaryScreen()->availableGeometry().height();
    EXPECT_GT(pop->height(), CNotePopWindow::kMinHeight);
    EXPECT_LE(pop->height(), free - 16);
    // Back to a line: back to the least height.
    pop->textView()->setPlainText(QStringLiteral("<b>one</b>"));
    EXPECT_EQ(pop->height(), CNotePopWindow::kMinHeight);
    // Typing a letter changes no size, and is handed over all the same.
    pop->textView()->moveCursor(QTextCursor::End);
    QTest::keyClick(pop->textView(), Qt::Key_X);
    EXPECT_EQ(pop->height(), CNotePopWindow::kMinHeight);
    ASSERT_GE(sent.size(), 3);
    EXPECT_EQ(sent.last(), QStringLiteral("<b>one</b>x"));
    // Markup stays text.
    EXPECT_TRUE(pop->textView()->toHtml().contains(QStringLiteral("&lt;b&gt;")));
    // Emptied: the empty text goes to the view (which takes the note away).
    pop->textView()->clear();
    EXPECT_EQ(sent.last(), QString());
    pop->dismissOverlayWindow();
    wftest::flushDeletes();
}
