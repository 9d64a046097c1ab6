// The applications that open a file, from the desktop entries and the
// associations of a private desktop, and how one is started: never
// through a shell, with the file as one argument.
#include "platform/OpenWith.h"
#include "support/TestDesktopEntries.h"
#include "support/TestSupport.h"

#include <QFile>
#include <QFileInfo>
#include <QUrl>
#include <gtest/gtest.h>

namespace {

// Reduces a menu to its titles, so one comparison checks which entries are there and their order.
QStringList titles(const QList<wf::OpenWith::MenuEntry>& entries)
{
    QStringList out;
    for (const auto& e : entries)
        out.append(e.title);
    return out;
}

// Each test gets a fixture object of its own, so an entry one test installs is set up again or
// absent in the next.
class OpenWithTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Book readers of every kind the rules tell apart.
        desktop.install("org.gnome.Evince.desktop",
                        "Name=Document Viewer\nExec=evince %U\nMimeType=application/pdf;application/epub+zip;\n");
        desktop.install("zebra.desktop", "Name=zebra reader\nExec=zebra %f\nMimeType=application/epub+zip;\n");
        // The expected menu shows "Alpha Books", so a name for another locale, here xx, must not
        // replace the plain Name.
        desktop.install("Alpha.desktop", "Name=Alpha Books\nName[xx]=Xx\nExec=alpha %F\nMimeType=application/epub+zip;\n");
        // An entry in a subfolder gets an id with a dash for the slash: kde/calibre.desktop is
        // kde-calibre.desktop, the id the associations below use.
        desktop.install("kde/calibre.desktop", "Name=Calibre\nExec=calibre %f\nMimeType=application/epub+zip;\n");
        desktop.install("hidden.desktop", "Name=Hidden\nExec=hidden %f\nNoDisplay=true\nMimeType=application/epub+zip;\n");
        // Claims EPUB as the others do, yet the expected menu leaves it out.
        desktop.install("wrenfield.desktop", "Name=Wrenfield\nExec=wrenfield %U\nMimeType=application/epub+zip;\n");
        desktop.install("removed.desktop", "Name=Removed\nExec=removed %f\nMimeType=application/epub+zip;\n");
        // TryExec names a program that doesn't exist, which counts as not installed and keeps the
        // entry out of the menu.
        desktop.install("missing.desktop",
                        "Name=Not Installed\nTryExec=/no/such/program\nExec=missing %f\nMimeType=application/epub+zip;\n");
        // Claims plain text only, so it reaches the EPUB menu through the added association alone.
        desktop.install("writer.desktop", "Name=Writer\nExec=writer %f\nMimeType=text/plain;\n");
        // The user hid one system entry with an entry of the same id.
        desktop.install("zebra.desktop", "Name=zebra reader\nExec=zebra %f\nHidden=true\n", true);
        // The first default, gone.desktop, is not installed, so the choice has to fall to the next
        // in the list, Calibre. The browser's entry isn't installed here either; the browser test
        // adds it.
        desktop.writeMimeApps("[Default Applications]\napplication/epub+zip=gone.desktop;kde-calibre.desktop;\n"
                              "x-scheme-handler/http=firefox-esr.desktop\n"
                              "[Added Associations]\napplication/epub+zip=writer.desktop;\n"
                              "[Removed Associations]\napplication/epub+zip=removed.desktop;\n");
    }
    wftest::ScopedDesktop desktop;
};

} // namespace

TEST_F(OpenWithTest, TheMenuOffersTheDefaultFirstThenThePreferredThenTheRestByTitle)
{
    const QString epub = desktop.root() + "/Book.epub";
    ASSERT_TRUE(wftest::writeFile(epub, "PK"));
    // Document Viewer stands after Alpha Books here: its lead is for PDF, and for EPUB it is
    // sorted by title like the rest. The suffix passed in goes on the default's title only.
    EXPECT_EQ(titles(wf::OpenWith::menuEntriesForFile(epub, " (Default)")),
              (QStringList{"Calibre (Default)", "Alpha Books", "Document Viewer", "Writer"}));
    const QList<wf::OpenWith::MenuEntry> entries = wf::OpenWith::menuEntriesForFile(epub, " (Default)");
    ASSERT_FALSE(entries.isEmpty());
    EXPECT_TRUE(entries.first().isDefault);
    EXPECT_EQ(entries.first().app.id, "kde-calibre.desktop");

    // No default for PDF: the desktop's own viewer leads.
    const QString pdf = desktop.root() + "/Paper.pdf";
    ASSERT_TRUE(wftest::writeFile(pdf, "%PDF-1.4\n"));
    // By title Aardvark PDF would come first, so the expected order can only come from the
    // preference for the desktop's viewer.
    desktop.install("okular.desktop", "Name=Aardvark PDF\nExec=aardvark %f\nMimeType=application/pdf;\n");
    EXPECT_EQ(titles(wf::OpenWith::menuEntriesForFile(pdf, " (Default)")),
              (QStringList{"Document Viewer", "Aardvark PDF"}));

    // Leading the menu does not make the viewer a default: none is set for PDF, and none may be
    // reported.
    EXPECT_EQ(wf::OpenWith::defaultApplicationForMimeType("application/pdf"), std::nullopt);
    EXPECT_TRUE(wf::OpenWith::applicationForId("kde-calibre.desktop").has_value());
    // The user's hidden entry masks the system entry of the same id for a lookup by id too.
    EXPECT_FALSE(wf::OpenWith::applicationForId("zebra.desktop").has_value());
}

TEST_F(OpenWithTest, TheDefaultBrowserIsNamedByItsEntry)
{
    // The associations name firefox-esr.desktop, but an entry that isn't installed gives no name.
    EXPECT_EQ(wf::OpenWith::defaultBrowserName(), QString());
    desktop.install("firefox-esr.desktop", "Name=Firefox\nExec=firefox %u\nMimeType=x-scheme-handler/http;\n");
    // The name is the entry's id without its ending, not its Name, which is "Firefox".
    EXPECT_EQ(wf::OpenWith::defaultBrowserName(), "firefox-esr");
}

TEST_F(OpenWithTest, TheExecLineBecomesAProgramAndItsArguments)
{
    // Blanks, quotes, a semicolon and both forms of command substitution: a file name that is
    // split or unquoted anywhere on the way no longer equals the expected argument.
    const QString file = "/books/A \"quoted\"; $(rm -rf ~) `x`.epub";
    const QString url = QUrl::fromLocalFile(file).toString(QUrl::FullyEncoded);
    const struct {
        const char* exec;
        QStringList args;
    } cases[] = {
        {"reader %f", {"reader", file}},
        {"reader %F", {"reader", file}},
        {"reader --open %u", {"reader", "--open", url}},
        {"reader", {"reader", file}},
        {"\"/opt/My Reader/bin/reader\" --title=%c %f", {"/opt/My Reader/bin/reader", "--title=Reader", file}},
        // As written in the file: the string escapes first, then the quoting.
        {R"(reader "a \\"b\\" \\\\ c" %f)", {"reader", "a \"b\" \\ c", file}},
        {"reader 100%% %d %f", {"reader", "100%", file}},
        {"reader %i %f", {"reader", "--icon", "reader-icon", file}},
        // A blank, escaped or not, separates arguments outside quotes.
        {"reader\\sapp %f", {"reader", "app", file}},
        {"reader \"unclosed %f", {}},
        {"", {}},
        // A field code in the program's place would start the book itself.
        {"%f --flag", {}},
        {"\"%U\"", {}},
        {"%k", {}},
        {"%%reader %f", {"%reader", file}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.exec);
        wf::OpenWith::Application app;
        app.name = "Reader";
        app.icon = "reader-icon";
        app.exec = QString::fromUtf8(c.exec);
        EXPECT_EQ(wf::OpenWith::commandLine(app, file), c.args);
    }
}

TEST_F(OpenWithTest, AnApplicationIsStartedWithTheFileAsOneArgumentAndNoShell)
{
    const QString record = desktop.root() + "/record.sh";
    const QString out = desktop.root() + "/arguments.txt";
    // The arguments go one to a line into a .part file that is then renamed, so once the output
    // exists it is complete and the wait below can't catch it half written.
    ASSERT_TRUE(wftest::writeFile(record, ("#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\"; done > '" + out +
                                           ".part'\nmv '" + out + ".part' '" + out + "'\n")
                                              .toUtf8()));
    QFile::setPermissions(record, QFile::permissions(record) | QFileDevice::ExeOwner);
    const QString book = desktop.root() + "/a b\"; touch pwned; $(touch pwned2) `touch pwned3`.epub";
    ASSERT_TRUE(wftest::writeFile(book, "PK"));

    wf::OpenWith::Application app;
    app.name = "Recorder";
    app.exec = record + " %f";
    QString reason;
    ASSERT_TRUE(wf::OpenWith::openFileWithApplication(book, app, &reason)) << reason.toStdString();
    ASSERT_TRUE(wftest::waitUntil([&] { return QFileInfo::exists(out); }, 10000));
    // One line means one argument: a name split at its blanks would give several lines.
    EXPECT_EQ(wftest::readFile(out), (book + "\n").toUtf8());
    for (const char* made : {"pwned", "pwned2", "pwned3"})
        EXPECT_FALSE(QFileInfo::exists(desktop.root() + "/" + made)) << made;

    // The unclosed quote yields an empty command line, as in the cases above, so there is nothing
    // to start and the call has to fail.
    app.exec = "\"unclosed";
    EXPECT_FALSE(wf::OpenWith::openFileWithApplication(book, app, &reason));
    EXPECT_FALSE(reason.isEmpty());
}
