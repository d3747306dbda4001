// The preferences store: typed values, absent versus false, persistence, corrupt files, threads.
#include <gtest/gtest.h>

#include <sys/fsuid.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <thread>

#include "platform/foundation/NSFileManager.h"
#include "platform/foundation/NSLog.h"
#include "platform/foundation/NSUserDefaults.h"
#include "platform/foundation/PropertyList.h"
#include "tests/foundation/storage_support.h"
#include "tests/support/FileWrites.h"
#include "tests/support/FullDisk.h"

namespace storage_defaults_test {

class StorageDefaults : public TempHomeTest {
protected:
    void SetUp() override {
        TempHomeTest::SetUp();
        defaults_ = NSUserDefaults::standardUserDefaults();
        oldSink_ = setLogSink([this](const std::string& line) { log_.push_back(line); });
    }
    void TearDown() override {
        setLogSink(oldSink_);
        TempHomeTest::TearDown();
    }
    bool logged(const std::string& part) const {
        for (const auto& line : log_)
            if (line.find(part) != std::string::npos) return true;
        return false;
    }
    std::shared_ptr<NSUserDefaults> defaults_;
    LogSink oldSink_;
    std::vector<std::string> log_;
};

TEST_F(StorageDefaults, TypedValuesAndAbsentIsNotFalse) {
    auto& d = *defaults_;
    EXPECT_TRUE(d.objectForKey("kLoginSuccess").isNull());
    EXPECT_FALSE(d.boolForKey("kLoginSuccess"));
    d.setBool(false, "kLoginSuccess");
    EXPECT_FALSE(d.objectForKey("kLoginSuccess").isNull());
    EXPECT_TRUE(d.objectForKey("kLoginSuccess").isBool());
    EXPECT_FALSE(d.boolForKey("kLoginSuccess"));

    d.setInteger(42, "i");
    d.setDouble(2.5, "d");
    d.setFloat(1.5f, "f");
    d.setObject(Value("12abc"), "s");
    d.setObject(Value::data({1, 2}), "data");
    d.setObject(Value::date(1700000000), "date");
    d.setObject(Value::array({Value(1), Value(17)}), "LYSelectedDistrict");
    d.setObject(Value::dictionary({{"currentLatitude", Value("31.2")}}), "LocationKey");

    EXPECT_EQ(d.integerForKey("i"), 42);
    EXPECT_EQ(d.stringForKey("i"), "42");  // a number reads as its text
    EXPECT_EQ(d.doubleForKey("d"), 2.5);
    EXPECT_EQ(d.floatForKey("f"), 1.5f);
    EXPECT_EQ(d.integerForKey("s"), 12);   // a text reads by its leading number
    EXPECT_EQ(d.dataForKey("data"), (Bytes{1, 2}));
    EXPECT_EQ(d.dateForKey("date"), 1700000000.0);
    EXPECT_EQ(d.arrayForKey("LYSelectedDistrict")->size(), 2u);
    EXPECT_EQ(d.dictionaryForKey("LocationKey")->get("currentLatitude")->stringValue(), "31.2");
    // Asking for the wrong kind gives nothing.
    EXPECT_FALSE(d.arrayForKey("i"));
    EXPECT_FALSE(d.stringForKey("LocationKey"));
    EXPECT_FALSE(d.dataForKey("s"));

    d.removeObjectForKey("i");
    EXPECT_TRUE(d.objectForKey("i").isNull());
    d.setObject(Value(), "d");  // nil removes
    EXPECT_TRUE(d.objectForKey("d").isNull());

    // Registered defaults answer for unset keys only and are never written.
    NSUserDefaults own(scratch("own") + "/own.plist");
    own.setObject(Value("set"), "s");
    own.registerDefaults({{"kWifiState", Value(true)}, {"s", Value("registered")}});
    EXPECT_TRUE(own.boolForKey("kWifiState"));
    EXPECT_EQ(own.stringForKey("s"), "set");
    ASSERT_TRUE(own.synchronize());
    own.reloadFromDisk();
    EXPECT_EQ(own.dictionaryRepresentation().size(), 2u);  // "s" stored, "kWifiState" registered
    EXPECT_EQ((*dictionaryWithContentsOfFile(own.path())).size(), 1u);
}

TEST_F(StorageDefaults, SynchronisedValuesSurviveARestart) {
    auto& d = *defaults_;
    d.setBool(true, "kPushTimeState");
    d.setObject(Value("岚屿"), "Kusername");
    d.setObject(Value::dictionary({{"a", Value::array({Value(1.5), Value(true)})}}), "nested");
    ASSERT_TRUE(d.synchronize());
    d.setBool(true, "notSynchronised");

    EXPECT_EQ(d.path(), root_ + "/home/Library/Preferences/com.lanyu.news.plist");
    auto attrs = NSFileManager::defaultManager()->attributesOfItemAtPath(d.path());
    ASSERT_TRUE(attrs);
    EXPECT_EQ(attrs->get(NSFilePosixPermissions)->intValue(), 0600);  // private to the application

    d.reloadFromDisk();  // as a new process
    EXPECT_TRUE(d.boolForKey("kPushTimeState"));
    EXPECT_EQ(d.stringForKey("Kusername"), "岚屿");
    EXPECT_EQ(d.objectForKey("nested"), Value::dictionary({{"a", Value::array({Value(1.5), Value(true)})}}));
    EXPECT_TRUE(d.objectForKey("notSynchronised").isNull());

    // Removals persist too.
    d.removeObjectForKey("Kusername");
    ASSERT_TRUE(d.synchronize());
    d.reloadFromDisk();
    EXPECT_TRUE(d.objectForKey("Kusername").isNull());

    // The platform's reset saves first.
    d.setInteger(7, "late");
    NSUserDefaults::resetStandardUserDefaults();
    EXPECT_EQ(NSUserDefaults::standardUserDefaults()->integerForKey("late"), 7);
}

TEST_F(StorageDefaults, CorruptFileIsKeptAsideAndReplacedOnSave) {
    const std::string path = defaults_->path();
    for (const std::string& junk : {std::string("\xff\xfe garbage <plist"), std::string("<plist><array/></plist>")}) {
        ASSERT_TRUE(writeStringToFile(junk, path, true));
        log_.clear();
        defaults_->reloadFromDisk();
        EXPECT_TRUE(defaults_->dictionaryRepresentation().empty());
        EXPECT_TRUE(logged(path + ".corrupt")) << junk;
        EXPECT_EQ(dataWithContentsOfFile(path + ".corrupt"), Bytes(junk.begin(), junk.end()));   // the latest one
        EXPECT_FALSE(NSFileManager::defaultManager()->fileExistsAtPath(path));
    }
    defaults_->setBool(true, "appNotFirstAdd");
    ASSERT_TRUE(defaults_->synchronize());
    defaults_->reloadFromDisk();
    EXPECT_TRUE(defaults_->boolForKey("appNotFirstAdd"));
}

// A save on a full disk leaves the file as it was (or absent): no empty or partial file that the
// next start would read as no preferences at all, no temporary file. The next save that fits
// writes the whole store, readable by its owner only.
TEST_F(StorageDefaults, ASaveThatFailsLeavesTheFileAsItWas) {
    const std::string path = defaults_->path();
    const std::string folder = stringByDeletingLastPathComponent(path);
    for (bool fileBefore : {false, true}) {
        SCOPED_TRACE(fileBefore ? "a saved file" : "no file yet");
        std::filesystem::remove_all(folder);
        defaults_->reloadFromDisk();
        std::optional<Bytes> before;
        if (fileBefore) {
            defaults_->setBool(true, "appNotFirstAdd");
            ASSERT_TRUE(defaults_->synchronize());
            ::chmod(path.c_str(), 0644);   // as an older version left it
            before = dataWithContentsOfFile(path);
        }
        defaults_->setObject(Value(ValueArray{Value(12), Value(1)}), "LYSelectedDistrict");
        {
            FullDisk full;
            EXPECT_FALSE(defaults_->synchronize());
        }
        EXPECT_EQ(dataWithContentsOfFile(path), before);
        EXPECT_EQ(std::distance(std::filesystem::directory_iterator(folder), std::filesystem::directory_iterator()),
                  fileBefore ? 1 : 0);
        EXPECT_TRUE(logged("Preferences could not be saved to " + path));
        // The changes are still there, and saved once the disk has room.
        ASSERT_TRUE(defaults_->synchronize());
        struct stat st {};
        ASSERT_EQ(::stat(path.c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 0777, 0600u);
        defaults_->reloadFromDisk();
        EXPECT_EQ(defaults_->boolForKey("appNotFirstAdd"), fileBefore);
        EXPECT_EQ(defaults_->arrayForKey("LYSelectedDistrict")->size(), 2u);
    }
}

// Setting the value the store holds is no change, so the next synchronize writes nothing; a value
// the file would keep otherwise (a BOOL for an integer, a real for an integer, keys in another
// order) is one.
TEST_F(StorageDefaults, SettingTheStoredValueAgainWritesNothing) {
    struct Case {
        const char* name;
        Value stored, set;
        int writes;
    };
    const Case cases[] = {
        {"the same BOOL", Value(true), Value(true), 0},
        {"an integer as the file gives it back", Value(7), Value(7L), 0},
        {"the same text", Value("岚屿"), Value("岚屿"), 0},
        {"the same data", Value::data({1, 2, 3}), Value::data({1, 2, 3}), 0},
        {"the same date", Value::date(1700000000.5), Value::date(1700000000.5), 0},
        {"the same dictionary", Value::dictionary({{"a", Value(1)}, {"b", Value::array({Value("x"), Value(2.5)})}}),
         Value::dictionary({{"a", Value(1L)}, {"b", Value::array({Value("x"), Value(2.5)})}}), 0},
        {"a BOOL for an integer", Value(1), Value(true), 1},
        {"a real for an integer", Value(1), Value(1.0), 1},
        {"another text", Value("a"), Value("b"), 1},
        {"keys in another order", Value::dictionary({{"a", Value(1)}, {"b", Value(2)}}),
         Value::dictionary({{"b", Value(2)}, {"a", Value(1)}}), 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        defaults_->setObject(c.stored, "k");
        ASSERT_TRUE(defaults_->synchronize());
        defaults_->reloadFromDisk();   // as the next start reads it
        FileWrites writes(defaults_->path());
        ASSERT_TRUE(writes.watching());
        defaults_->setObject(c.set, "k");
        defaults_->removeObjectForKey("never set");
        EXPECT_TRUE(defaults_->synchronize());
        EXPECT_EQ(writes.count(), c.writes);
        defaults_->reloadFromDisk();
        EXPECT_EQ(defaults_->objectForKey("k").type(), c.set.type());
    }
}

// A large store goes to the file a piece at a time: the same text as the document made whole,
// read back whole. A write that a full disk cuts short midway leaves the old file and no piece
// of the new one.
TEST_F(StorageDefaults, ALargeStoreIsWrittenInPiecesAndAWriteCutShortLeavesTheOldFile) {
    const std::string path = defaults_->path();
    Bytes bytes(1'500'000);
    for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = std::uint8_t(i * 131 + i / 7);
    std::string text;
    for (int i = 0; i < 100000; ++i) text += i % 3 ? "岚屿&<" : "x\r>";   // escapes across every piece's end
    defaults_->setObject(Value::data(bytes), "bigData");
    defaults_->setObject(Value(text), "bigText");
    defaults_->setObject(Value::dictionary({{"n", Value(1)}}), "small");
    ASSERT_TRUE(defaults_->synchronize());
    auto written = stringWithContentsOfFile(path);
    ASSERT_TRUE(written);
    EXPECT_EQ(*written, propertyListToXML(Value(defaults_->dictionaryRepresentation())));
    defaults_->reloadFromDisk();
    EXPECT_EQ(defaults_->dataForKey("bigData"), bytes);
    EXPECT_EQ(defaults_->stringForKey("bigText"), text);

    defaults_->setObject(Value("changed"), "small");
    {
        FullDisk full(written->size() / 2);
        EXPECT_FALSE(defaults_->synchronize());
    }
    EXPECT_EQ(stringWithContentsOfFile(path), written);
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(stringByDeletingLastPathComponent(path)),
                            std::filesystem::directory_iterator()),
              1);
}

// A file nested deeper than the reader goes (200,000 levels) is set aside like any file that
// cannot be used, with one line that says where it went, why in the file's own terms, and what
// to do.
TEST_F(StorageDefaults, AFileNestedTooDeeplyIsSetAsideWithALineThatSaysWhy) {
    const std::string path = defaults_->path();
    const int levels = 200000;
    std::string xml = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\"><dict><key>k</key>";
    for (int i = 0; i < levels; ++i) xml += "<array>";
    for (int i = 0; i < levels; ++i) xml += "</array>";
    xml += "</dict></plist>\n";
    ASSERT_TRUE(writeStringToFile(xml, path, true));
    log_.clear();
    defaults_->reloadFromDisk();
    EXPECT_TRUE(defaults_->dictionaryRepresentation().empty());
    EXPECT_TRUE(NSFileManager::defaultManager()->fileExistsAtPath(path + ".corrupt"));
    std::vector<std::string> lines;
    for (const auto& line : log_)
        if (line.find(path) != std::string::npos) lines.push_back(line);
    ASSERT_EQ(lines.size(), 1u);
    for (const char* part : {"values nested deeper than 256 levels", "moved to ", ".corrupt", "repair that file"})
        EXPECT_NE(lines[0].find(part), std::string::npos) << part << "\n" << lines[0];
    EXPECT_EQ(lines[0].find("XML_PARSE"), std::string::npos) << lines[0];
}

// Runs as another user (when root) on this thread only, so that a private file cannot be read.
class AsAnotherUser {
public:
    AsAnotherUser() : root_(::geteuid() == 0) {
        if (root_) {
            ::setfsgid(65534);
            ::setfsuid(65534);
        }
    }
    ~AsAnotherUser() {
        if (root_) {
            ::setfsuid(0);
            ::setfsgid(0);
        }
    }

private:
    bool root_;
};

// A file that exists but cannot be read is no corrupt file: every preference in it stays, and
// nothing is saved over it in this run.
TEST_F(StorageDefaults, UnreadableFileIsKeptAndNotWrittenOver) {
    const std::string folder = scratch("private");
    const std::string path = folder + "/prefs.plist";
    ASSERT_TRUE(writePropertyListToFile(Value::dictionary({{"deviceToken", Value("t")}, {"kLoginSuccess", Value(true)}}),
                                        path, true));
    const auto before = stringWithContentsOfFile(path);
    // Private to its owner, in a folder anyone may write to.
    ASSERT_EQ(::chmod(path.c_str(), 0), 0);
    ASSERT_EQ(::chmod(root_.c_str(), 0755), 0);
    ASSERT_EQ(::chmod(folder.c_str(), 0777), 0);
    {
        AsAnotherUser other;
        NSUserDefaults d(path);
        EXPECT_TRUE(d.dictionaryRepresentation().empty());
        d.setBool(true, "appNotFirstAdd");
        EXPECT_FALSE(d.synchronize());
        EXPECT_FALSE(d.synchronize());
    }
    ASSERT_EQ(::chmod(path.c_str(), 0600), 0);
    EXPECT_EQ(stringWithContentsOfFile(path), before);
    EXPECT_FALSE(NSFileManager::defaultManager()->fileExistsAtPath(path + ".corrupt"));
    EXPECT_TRUE(logged(path + " could not be read"));
    EXPECT_EQ(std::count_if(log_.begin(), log_.end(),
                            [](const std::string& l) { return l.find("Preferences are not saved to") != std::string::npos; }),
              1);
}

TEST_F(StorageDefaults, RefusedValuesLeaveTheKeyAlone) {
    defaults_->setObject(Value("kept"), "k");
    defaults_->setObject(Value::array({Value("a"), Value()}), "k");     // a null inside
    defaults_->setObject(Value(std::make_shared<NSObject>()), "k");     // an object
    defaults_->setObject(Value::date(1e12), "k");                       // a date in the year 33658
    EXPECT_EQ(defaults_->stringForKey("k"), "kept");
    EXPECT_TRUE(logged("\"k\""));
    EXPECT_TRUE(defaults_->synchronize());
}

TEST_F(StorageDefaults, FollowsTheHomeWhenItMoves) {
    defaults_->setBool(true, "inFirstHome");
    ASSERT_TRUE(defaults_->synchronize());
    setApplicationHomeDirectory(root_ + "/other");
    EXPECT_TRUE(defaults_->objectForKey("inFirstHome").isNull());
    EXPECT_EQ(defaults_->path(), root_ + "/other/Library/Preferences/com.lanyu.news.plist");
    setApplicationHomeDirectory(root_ + "/home");
    EXPECT_TRUE(defaults_->boolForKey("inFirstHome"));
}

TEST_F(StorageDefaults, ConcurrentWritersAndReaders) {
    constexpr int kThreads = 4, kKeys = 200;
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([this, t] {
            for (int i = 0; i < kKeys; ++i) {
                std::string key = "t" + std::to_string(t) + "-" + std::to_string(i);
                defaults_->setInteger(i, key);
                EXPECT_EQ(defaults_->integerForKey(key), i);
                if (i % 50 == 0) defaults_->synchronize();
            }
        });
    }
    for (auto& th : threads) th.join();
    ASSERT_TRUE(defaults_->synchronize());
    defaults_->reloadFromDisk();
    EXPECT_EQ(defaults_->dictionaryRepresentation().size(), std::size_t(kThreads * kKeys));
}

// The platform saves unsaved preferences when the application ends; a value set without
// synchronize (a first-use hint) is still there at the next start.
TEST(StorageDefaultsAtExit, UnsavedChangesAreWrittenWhenTheProcessEnds) {
    const char* base = std::getenv("LANYU_HOME");
    ASSERT_NE(base, nullptr);
    const std::string home = std::string(base) + "/at-exit";
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            setApplicationHomeDirectory(home);
            NSUserDefaults::standardUserDefaults()->setBool(true, "TuPianFirstAdd");
            std::exit(0);
        },
        ::testing::ExitedWithCode(0), "");
    auto saved = dictionaryWithContentsOfFile(home + "/Library/Preferences/com.lanyu.news.plist");
    ASSERT_TRUE(saved);
    ASSERT_TRUE(saved->get("TuPianFirstAdd"));
    EXPECT_TRUE(saved->get("TuPianFirstAdd")->boolValue());
}

// Changes made one after another cost one write at the next synchronize; at the end of the
// process the store writes only what no synchronize has written, and values set again as they
// are stored (a start's first-run keys, a stored token) are nothing to write.
TEST(StorageDefaultsAtExit, TheExitSaveWritesOnlyUnsavedChanges) {
    const char* base = std::getenv("LANYU_HOME");
    ASSERT_NE(base, nullptr);
    const std::string home = std::string(base) + "/exit-writes";
    std::filesystem::create_directories(home + "/Library/Preferences");
    FileWrites writes(home + "/Library/Preferences/com.lanyu.news.plist");
    ASSERT_TRUE(writes.watching());
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            setApplicationHomeDirectory(home);
            auto d = NSUserDefaults::standardUserDefaults();
            d->setBool(true, "appNotFirstAdd");
            d->setBool(true, "kPushTimeState");
            d->setObject(Value("a1b2c3"), "deviceToken");
            if (!d->synchronize()) std::exit(1);
            d->setBool(true, "kPushTimeState");
            d->setObject(Value("a1b2c3"), "deviceToken");
            std::exit(0);
        },
        ::testing::ExitedWithCode(0), "");
    EXPECT_EQ(writes.count(), 1);
    auto saved = dictionaryWithContentsOfFile(home + "/Library/Preferences/com.lanyu.news.plist");
    ASSERT_TRUE(saved);
    EXPECT_EQ(saved->size(), 3u);
}

}  // namespace storage_defaults_test
