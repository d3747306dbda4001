// The main bundle: Info values, resource paths that stay inside the bundle, strings tables.
#include <gtest/gtest.h>

#include "platform/foundation/NSBundle.h"
#include "platform/foundation/NSFileManager.h"
#include "tests/foundation/storage_support.h"

// Reads Info values from the default main bundle. A key that is absent gives a null Value, and
// Info.plist resolves directly under resourcePath.
TEST(StorageBundle, InfoValuesOfTheApplication) {
    auto bundle = NSBundle::mainBundle();
    EXPECT_EQ(bundle->objectForInfoDictionaryKey("CFBundleDisplayName"), Value("岚屿网"));
    EXPECT_EQ(bundle->objectForInfoDictionaryKey("CFBundleShortVersionString"), Value("1.0"));
    EXPECT_EQ(bundle->objectForInfoDictionaryKey("CFBundleVersion"), Value("1"));
    EXPECT_EQ(bundle->objectForInfoDictionaryKey("CFBundleName"), Value("LanYu"));
    EXPECT_EQ(bundle->bundleIdentifier(), "com.lanyu.news");
    EXPECT_TRUE(bundle->objectForInfoDictionaryKey("NoSuchKey").isNull());
    EXPECT_EQ(bundle->pathForResource("Info", "plist"), bundle->resourcePath() + "/Info.plist");
}

using StorageBundleFolder = TempHomeTest;

// Builds a throwaway bundle folder holding a non-ASCII resource name, a nested .bundle directory,
// its own Info.plist and a zh-Hans strings table. It also puts a file outside the folder that
// lookups must never reach.
TEST_F(StorageBundleFolder, ResourcesAndStrings) {
    const std::string res = scratch("res");
    auto fm = NSFileManager::defaultManager();
    ASSERT_TRUE(writeStringToFile("png", res + "/新闻.png", true));
    ASSERT_TRUE(fm->createDirectoryAtPath(res + "/XingheWeibo.bundle/images", true));
    ASSERT_TRUE(writeStringToFile("png", res + "/XingheWeibo.bundle/images/close.png", true));
    ASSERT_TRUE(writeStringToFile("<plist><dict><key>CFBundleIdentifier</key><string>t.id</string></dict></plist>",
                                  res + "/Info.plist", true));
    ASSERT_TRUE(fm->createDirectoryAtPath(res + "/zh-Hans.lproj", true));
    // The table mixes block and line comments with escaped quotes and a newline, so the parser has
    // to skip comments and unescape values.
    ASSERT_TRUE(writeStringToFile("/* browser */\n\"Save\" = \"保存\";\n// line comment\n\"Quote\" = \"a \\\"b\\\"\\n\";\n",
                                  res + "/zh-Hans.lproj/Localizable.strings", true));
    ASSERT_TRUE(writeStringToFile("secret", scratch("outside") + "/secret.txt", true));

    // Returns the previous resource path so it can be restored at the end; later tests expect the
    // default bundle.
    const std::string before = NSBundle::setMainBundleResourcePath(res);
    auto bundle = NSBundle::mainBundle();
    EXPECT_EQ(bundle->bundlePath(), res);
    EXPECT_EQ(bundle->bundleIdentifier(), "t.id");  // Info values follow the folder
    EXPECT_EQ(bundle->pathForResource("新闻", "png"), res + "/新闻.png");
    // A name that already carries its extension, with an empty type, resolves to the same file as
    // name plus type.
    EXPECT_EQ(bundle->pathForResource("新闻.png", ""), res + "/新闻.png");
    EXPECT_EQ(bundle->pathForResource("XingheWeibo.bundle/images/close.png", ""),
              res + "/XingheWeibo.bundle/images/close.png");
    EXPECT_EQ(bundle->pathForResource("close", "png", "XingheWeibo.bundle/images"),
              res + "/XingheWeibo.bundle/images/close.png");
    EXPECT_FALSE(bundle->pathForResource("missing", "png"));
    // Neither a relative ".." path nor an absolute path to the outside file resolves, so lookups
    // stay inside the bundle folder.
    EXPECT_FALSE(bundle->pathForResource("../outside/secret", "txt"));
    EXPECT_FALSE(bundle->pathForResource(root_ + "/outside/secret.txt", ""));

    EXPECT_EQ(NSLocalizedString("Save"), "保存");
    EXPECT_EQ(bundle->localizedStringForKey("Quote", "", ""), "a \"b\"\n");
    // A missing key returns the given fallback; without one, NSLocalizedString returns the key
    // itself.
    EXPECT_EQ(bundle->localizedStringForKey("Missing", "fallback", ""), "fallback");
    EXPECT_EQ(NSLocalizedString("Missing"), "Missing");

    // Restoring the path must also restore the default Info values, as the identifier check
    // confirms.
    NSBundle::setMainBundleResourcePath(before);
    EXPECT_EQ(NSBundle::mainBundle()->bundleIdentifier(), "com.lanyu.news");
}
