/*
 * Checks a preference store kept in a property list file, and the application folders whose paths
 * depend on its settings. A lookup takes the stored value first, then the registered default, then
 * an empty value such as 0. Changes stay in memory until synchronize or a delayed save writes
 * them, so several tests open a second store on the same path to see what really reached the file.
 * Each test works below its own ScopedXdg root. The alert handler and the record of reports are
 * shared by the whole process, so the test that uses them resets them before and after.
 */
#include "platform/Alerts.h"
#include "platform/AppFolders.h"
#include "platform/Defaults.h"
#include "platform/Plist.h"
#include "support/TestSupport.h"

#include <QFileInfo>
#include <cmath>
#include <limits>
#include <gtest/gtest.h>

using wf::Defaults;

TEST(Defaults, RegisteredValuesSitUnderPersistentOnes)
{
    wftest::ScopedXdg xdg;
    const QString path = xdg.root() + "/prefs.plist";
    {
        // The inner scope ends this store before another one reads the same file.
        Defaults d(path);
        d.registerDefaults({{"CPreferTabs", true}, {"Count", 3}});
        EXPECT_TRUE(d.boolForKey("CPreferTabs"));
        EXPECT_EQ(d.integerForKey("Count"), 3);
        // Reading Count gives 3, yet nothing is stored: a registered default doesn't count as a
        // persistent value.
        EXPECT_FALSE(d.hasPersistentValue("Count"));
        d.setInteger("Count", 9);
        d.setBool("CPreferTabs", false);
        d.setObject("Map", QVariantMap{{"a", QVariantList{1, 2}}});
        EXPECT_EQ(d.integerForKey("Count"), 9);
        EXPECT_TRUE(d.synchronize());
    }
    // A new process sees the stored values; the registered ones come from the resource.
    Defaults again(path);
    EXPECT_EQ(again.integerForKey("Count"), 9);
    EXPECT_FALSE(again.boolForKey("CPreferTabs"));
    EXPECT_EQ(again.dictionaryForKey("Map").value("a").toList().size(), 2);
    again.removeObjectForKey("Count");
    // Nothing was registered with this second store, so with the stored 9 removed the answer is 0
    // and not the 3 registered above.
    EXPECT_EQ(again.integerForKey("Count"), 0);
    EXPECT_FALSE(again.objectForKey("Unknown").isValid());
}

// Preferences.plist is anyone's to edit: a real that no integer holds, read
// where an integer is wanted, was cast as it stood (undefined behaviour).
TEST(Defaults, IntegersOfStoredRealsAndTexts)
{
    wftest::ScopedXdg xdg;
    const QString path = xdg.root() + "/prefs.plist";
    // Written directly as a property list, so the store meets these values as it would in a file
    // edited by hand.
    ASSERT_TRUE(wf::Plist::writeFile(path, QVariantMap{{"Huge", 1e300},
                                                       {"Tiny", -1e300},
                                                       {"NaN", std::nan("")},
                                                       {"HugeText", " 1e30 "},
                                                       {"Real", -7.9},
                                                       {"Text", " 42 "}}));
    Defaults d(path);
    // Out of range values stop at the nearest limit: 1e300 is far above the largest qint64, about
    // 9.2e18, and gives that maximum. NaN has no nearest integer and gives 0.
    EXPECT_EQ(d.integerForKey("Huge"), std::numeric_limits<qint64>::max());
    EXPECT_EQ(d.integerForKey("Tiny"), std::numeric_limits<qint64>::min());
    EXPECT_EQ(d.integerForKey("NaN"), 0);
    EXPECT_EQ(d.integerForKey("HugeText"), std::numeric_limits<qint64>::max());
    // The fraction is cut off toward zero: -7.9 gives -7, where rounding down would give -8.
    // Spaces around a number in a text are ignored.
    EXPECT_EQ(d.integerForKey("Real"), -7);
    EXPECT_EQ(d.integerForKey("Text"), 42);
}

TEST(Defaults, ResourceAndResetToInitialValues)
{
    wftest::ScopedXdg xdg;
    const QString resource = xdg.root() + "/PreferencesDefaults.plist";
    ASSERT_TRUE(wf::Plist::writeFile(resource,
                                     QVariantMap{{"RegisteredDefaults", QVariantMap{{"A", 1}, {"B", "x"}, {"C", true}}},
                                                 {"ResettablePreferences",
                                                  QVariantMap{{"One", QVariantList{"A"}},
                                                              {"Two", QVariantList{"B", "A", "Missing"}}}}},
                                     wf::Plist::Format::Xml));
    Defaults d(xdg.root() + "/p.plist");
    ASSERT_TRUE(d.registerFromResource(resource));
    const QVariantMap initial = d.initialValues();
    // A is named by both groups but comes once, and the keys are in order because a QVariantMap
    // sorts them.
    EXPECT_EQ(initial.keys(), (QStringList{"A", "B"}));  // C is not resettable; Missing has no value

    d.setInteger("A", 5);
    d.setString("B", "changed");
    d.setBool("C", false);
    // Only the keys of initialValues go back: A from 5 to 1 and B from "changed" to "x".
    d.revertToInitialValues();
    EXPECT_EQ(d.integerForKey("A"), 1);
    EXPECT_EQ(d.stringForKey("B"), "x");
    EXPECT_FALSE(d.boolForKey("C"));  // not resettable: keeps the user's value

    Defaults none(xdg.root() + "/q.plist");
    EXPECT_FALSE(none.registerFromResource(xdg.root() + "/missing.plist"));
    EXPECT_TRUE(none.registeredDefaults().isEmpty());
    EXPECT_TRUE(none.initialValues().isEmpty());
}

TEST(Defaults, BundledResourceRegistersKnownKeys)
{
    wftest::ScopedXdg xdg;
    // This test registers nothing itself, so the key must have come with the store that ScopedXdg
    // supplies.
    EXPECT_TRUE(xdg.defaults().registeredDefaults().contains("CPreferTabs"));
    EXPECT_TRUE(xdg.defaults().initialValues().contains("CPreferTabs"));
}

TEST(Defaults, SaveIsDebouncedAndAtomic)
{
    wftest::ScopedXdg xdg;
    const QString path = xdg.root() + "/deb.plist";
    Defaults d(path);
    d.setString("k", "v");
    // Checked straight after the change, before the event loop has had a chance to run a delayed
    // save.
    EXPECT_FALSE(QFileInfo::exists(path));  // not yet: writes are coalesced
    EXPECT_TRUE(wftest::waitUntil([&] { return QFileInfo::exists(path); }, 3000));
    // Read as soon as the file appears: a save that wrote in place could be caught here half done.
    EXPECT_EQ(wf::Plist::readFile(path).toMap().value("k").toString(), "v");
}

// A preferences file that is no property list of ours (garbage, a root of
// another type, a file a full disk emptied): kept beside the new one, the
// reader told once, and the program goes on with its defaults.
TEST(Defaults, ADamagedFileIsKeptAsideAndTheReaderToldOnce)
{
    wftest::ScopedXdg xdg;
    QStringList alerts;
    // A report already made in this process would otherwise keep the one expected here from being
    // shown.
    wf::Alerts::resetReportsForTesting();
    wf::Alerts::setHandler([&](const wf::AlertRequest& r) {
        alerts.append(r.message + " " + r.informativeText);
        return wf::Alerts::FirstButton;
    });
    const QString path = xdg.root() + "/Preferences.plist";
    // Three kinds of damage: bytes that can't be parsed, a valid property list whose root is not a
    // dictionary, and a file of no bytes at all.
    const QList<QPair<const char*, QByteArray>> cases = {
        {"garbage", QByteArray("\xff\xfe not a plist at all")},
        {"a list, not a dictionary", wf::Plist::toData(QVariantList{1, 2}, wf::Plist::Format::Binary)},
        {"emptied", QByteArray()},
    };
    for (const auto& [name, bytes] : cases) {
        SCOPED_TRACE(name);
        ASSERT_TRUE(wftest::writeFile(path, bytes));
        Defaults d(path);
        d.registerDefaults({{"Count", 3}});
        EXPECT_EQ(d.integerForKey("Count"), 3);
        // Opening the store has already moved the damaged file away, before anything new is
        // written; the registered 3 is served meanwhile.
        EXPECT_FALSE(QFileInfo::exists(path));
        d.setInteger("Count", 4);
        EXPECT_TRUE(d.synchronize());
        EXPECT_EQ(Defaults(path).integerForKey("Count"), 4);
    }
    // Each damaged file gets a free name, .bad, .bad2 and then .bad3, so the first one kept still
    // holds its own bytes after the later cases.
    EXPECT_EQ(wftest::readFile(path + ".bad"), "\xff\xfe not a plist at all");
    EXPECT_TRUE(QFileInfo::exists(path + ".bad2"));
    EXPECT_TRUE(QFileInfo::exists(path + ".bad3"));
    ASSERT_EQ(alerts.size(), 1);  // once a run
    EXPECT_TRUE(alerts.first().contains("Preferences.plist.bad")) << alerts.first().toStdString();
    // The handler refers to the local alerts list, so it is removed before that list goes out of
    // scope.
    wf::Alerts::setHandler({});
    wf::Alerts::resetReportsForTesting();
}

TEST(AppFolders, SubFoldersAreCachedAndCloudFallsBack)
{
    wftest::ScopedXdg xdg;
    namespace F = wf::AppFolders;
    const QString data = F::applicationDataFolder();
    EXPECT_EQ(data, xdg.dataHome() + "/Wrenfield/Data");
    EXPECT_TRUE(QFileInfo(data).isDir());
    EXPECT_EQ(F::applicationDataFolder(), data);
    EXPECT_EQ(F::bookInfoKey("BookCacheName", "abc"), "BookCacheName__abc");

    // Cloud sync on without a chosen folder: the local folders, never empty.
    xdg.defaults().setBool("CNotesSyncCloud", true);
    // The switch alone gives no cloud folder: both cloud paths are empty, and the cache and cover
    // folders fall back to the local ones.
    EXPECT_TRUE(F::applicationCloudFolder().isEmpty());
    EXPECT_TRUE(F::cloudCachePath().isEmpty());
    EXPECT_EQ(F::applicationCacheFolder(), F::localCachePath());
    EXPECT_EQ(F::applicationCoverFolder(), F::localCoversPath());

    // With a chosen folder the cache moves there at once.
    QDir().mkpath(xdg.root() + "/Sync");
    xdg.defaults().setString(F::kCloudFolderKey, xdg.root() + "/Sync");
    // The answer follows the setting on the next call, so a cached path must not outlive a change:
    // local, then below Sync, then local again once the switch is off, though the chosen folder is
    // still set.
    EXPECT_EQ(F::applicationCacheFolder(), xdg.root() + "/Sync/Wrenfield/Cache");
    xdg.defaults().setBool("CNotesSyncCloud", false);
    EXPECT_EQ(F::applicationCacheFolder(), F::localCachePath());
}
