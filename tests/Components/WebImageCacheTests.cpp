/*
 * Tests the shared WIImageCache. It keeps a memory store bounded by decoded byte cost, evicting
 * the least recently used first, and a disk folder whose file names are derived from the key. Disk
 * writes go through cacheInQueue; disk reads answer a WIImageCacheDelegate, sometimes inside the
 * call and sometimes later on the run loop. Because the cache is one shared instance, the fixture
 * empties memory and disk and restores the default cost limit before each test. flushWrites waits
 * for pending writes, and query waits until one more answer is logged.
 */
#include <gtest/gtest.h>

#include "Class/Components/WebImage/WIImageCache.h"
#include "ComponentsTestSupport.h"
#include "platform/foundation/NSFileManager.h"
#include "platform/foundation/NSPathUtilities.h"
#include "platform/foundation/NSNotificationCenter.h"
#include "platform/uikit/UIKitDefines.h"

using components_test::plainImage;
using components_test::pngOf;
using components_test::pumpUntil;

namespace {

// Logs each answer as "found <key> <width> <info>" or "missing <key> <info>". The width is cut to
// an int, and a missing key is shown as "(none)".
class Answers : public WIImageCacheDelegate {
public:
    std::vector<std::string> log;
    void imageCache_didFindImage_forKey_userInfo(const std::shared_ptr<WIImageCache>&, const UIImagePtr& image,
                                                 const std::string& key, const Value& userInfo) override {
        log.push_back("found " + key + " " + std::to_string(int(image->size().width)) + " " + userInfo.stringValue());
    }
    void imageCache_didNotFindImageForKey_userInfo(const std::shared_ptr<WIImageCache>&,
                                                   const std::optional<std::string>& key, const Value& userInfo) override {
        log.push_back("missing " + key.value_or("(none)") + " " + userInfo.stringValue());
    }
};

class ImageCacheTest : public ::testing::Test {
protected:
    void SetUp() override {
        Clock::useRealClock();
        cache = WIImageCache::sharedImageCache();
        cache->clearMemory();
        cache->clearDisk();
        cache->setMemoryCostLimit(WIImageCache::kDefaultMemoryCostLimit);
        answers = std::make_shared<Answers>();
    }
    void TearDown() override { RunLoop::main().runUntilIdle(); }
    // Files exist only once the write queue has drained, so tests call this before reading the
    // disk.
    void flushWrites() { cache->cacheInQueue()->waitUntilAllOperationsAreFinished(); }
    // A disk answer may arrive later on the run loop. pumpUntil spins until the log has grown, and
    // the assertion fails if it never does.
    void query(const std::optional<std::string>& key, Value info = Value("i")) {
        std::size_t before = answers->log.size();
        cache->queryDiskCacheForKey(key, answers, info);
        ASSERT_TRUE(pumpUntil([&] { return answers->log.size() > before; }));
    }
    std::shared_ptr<WIImageCache> cache;
    std::shared_ptr<Answers> answers;
};

// A key's file sits directly in the disk folder under a 32-character hex name derived from the
// key. The folder is "ImageCache" inside the user caches directory.
TEST_F(ImageCacheTest, FilesAreNamedByTheDigestOfTheKey) {
    EXPECT_EQ(cache->cachePathForKey("abc"), cache->diskCachePath() + "/900150983cd24fb0d6963f7d28e17f72");
    EXPECT_EQ(lastPathComponent(cache->diskCachePath()), "ImageCache");
    EXPECT_EQ(stringByDeletingLastPathComponent(cache->diskCachePath()),
              NSSearchPathForDirectoriesInDomains(NSCachesDirectory, NSUserDomainMask, true).front());
}

// A store without data stays in memory only. A memory hit is answered inside queryDiskCacheForKey,
// and after clearing memory nothing is left to find or on disk.
TEST_F(ImageCacheTest, MemoryOnlyStoresAreGoneAfterClearingMemory) {
    cache->storeImage(plainImage(4, 4), "k");
    cache->queryDiskCacheForKey("k", answers, Value("i"));
    ASSERT_EQ(answers->log, std::vector<std::string>{"found k 4 i"});   // answered inside the call
    cache->clearMemory();
    query("k");
    EXPECT_EQ(answers->log.back(), "missing k i");
    EXPECT_FALSE(NSFileManager::defaultManager()->fileExistsAtPath(cache->cachePathForKey("k")));
}

// A second store under the same key replaces both copies, and they need not agree: memory holds
// the 6 by 6 image while disk holds the 8 by 8 bytes. With false as the second argument,
// imageFromKey reads memory only; by default it also reads the disk.
TEST_F(ImageCacheTest, TheLastStoreWinsInMemoryAndOnDisk) {
    cache->storeImage(plainImage(4, 4), pngOf(4, 4), "k", true);
    cache->storeImage(plainImage(6, 6), pngOf(8, 8), "k", true);
    flushWrites();
    EXPECT_EQ(cache->imageFromKey("k")->size().width, 6);
    EXPECT_EQ(dataWithContentsOfFile(cache->cachePathForKey("k")), pngOf(8, 8));
    cache->clearMemory();
    query("k");
    EXPECT_EQ(answers->log.back(), "found k 8 i");
    // The disk answer is in memory now.
    EXPECT_EQ(cache->imageFromKey("k", false)->size().width, 8);
    cache->clearMemory();
    EXPECT_EQ(cache->imageFromKey("k", false), nullptr);
    EXPECT_EQ(cache->imageFromKey("k")->size().width, 8);
}

// A lookup with no delegate queues no disk read. A lookup with no key is answered as missing at
// once, with its info. Below, log[0] is that "(none)" miss, and the three disk lookups follow as
// entries 1 to 3 in the order they were asked.
TEST_F(ImageCacheTest, LookupsWithoutDelegateOrKeyAndTheOrderOfMisses) {
    cache->queryDiskCacheForKey("k", nullptr, Value());
    EXPECT_EQ(cache->cacheOutQueue()->operationCount(), 0u);
    cache->queryDiskCacheForKey(std::nullopt, answers, Value("x"));
    EXPECT_EQ(answers->log, std::vector<std::string>{"missing (none) x"});
    EXPECT_EQ(cache->imageFromKey(std::nullopt), nullptr);

    // Answers come in the order asked, even when an earlier read takes longer.
    cache->storeImage(plainImage(1200, 1200), pngOf(1200, 1200), "big", true);
    cache->storeImage(plainImage(2, 2), pngOf(2, 2), "small", true);
    flushWrites();
    cache->clearMemory();
    cache->queryDiskCacheForKey("big", answers, Value("1"));
    cache->queryDiskCacheForKey("first", answers, Value("2"));
    cache->queryDiskCacheForKey("small", answers, Value("3"));
    ASSERT_TRUE(pumpUntil([&] { return answers->log.size() == 4; }));
    EXPECT_EQ(answers->log[1], "found big 1200 1");
    EXPECT_EQ(answers->log[2], "missing first 2");
    EXPECT_EQ(answers->log[3], "found small 2 3");
    EXPECT_EQ(cache->pendingDiskWork(), 0u);
}

// A picture read back from the disk is decoded no larger than what covers twice the screen (the
// photo browser's largest zoom), and keeps its own size for layout; the memory holds that much.
TEST_F(ImageCacheTest, BigPicturesAreReadBackAtTheSizeTheyAreShown) {
    Bytes jpeg = *UIImageJPEGRepresentation(plainImage(2600, 1950), 0.8);
    cache->storeImage(plainImage(2600, 1950), jpeg, std::string("big"), true);
    flushWrites();
    cache->clearMemory();
    query(std::string("big"));
    ASSERT_EQ(answers->log.back(), "found big 2600 i");
    auto image = cache->imageFromKey(std::string("big"), false);
    ASSERT_NE(image, nullptr);
    EXPECT_EQ(image->CGImage()->width(), 1300u);
    EXPECT_EQ(image->size(), CGSizeMake(2600, 1950));
    EXPECT_EQ(cache->memoryCost(), 1300u * 975 * 4);
}

// A file aged exactly kMaxCacheAge is removed as well as an older one. Files six days old and
// brand new are kept.
TEST_F(ImageCacheTest, CleaningRemovesFilesSevenDaysOld) {
    auto fm = NSFileManager::defaultManager();
    struct Case { const char* key; double age; bool kept; };
    const Case cases[] = {
        {"old", WIImageCache::kMaxCacheAge + 1, false},
        {"exactly", WIImageCache::kMaxCacheAge, false},
        {"recent", 6 * 86400, true},
        {"new", 0, true},
    };
    for (const auto& c : cases) {
        std::string path = cache->cachePathForKey(c.key);
        ASSERT_TRUE(writeDataToFile(pngOf(2, 2), path, true));
        ValueDictionary attributes;
        // The modification date is set back by age seconds from the real clock that SetUp
        // selected.
        attributes.set(NSFileModificationDate, Value::date(Clock::now() - c.age));
        ASSERT_TRUE(fm->setAttributes(attributes, path));
    }
    cache->cleanDisk();
    for (const auto& c : cases) EXPECT_EQ(fm->fileExistsAtPath(cache->cachePathForKey(c.key)), c.kept) << c.key;
}

// sizeOfDiskMemorry sums the stored file sizes as a float. A store with false writes nothing, even
// when data is given. removeImageForKey drops the memory copy as well, and clearDisk empties the
// folder but keeps it.
TEST_F(ImageCacheTest, SizeAndClearingTheDisk) {
    EXPECT_EQ(cache->sizeOfDiskMemorry(), 0);
    Bytes a = pngOf(3, 3), b = pngOf(30, 30);
    cache->storeImage(plainImage(3, 3), a, "a", true);
    cache->storeImage(plainImage(3, 3), b, "b", true);
    cache->storeImage(plainImage(3, 3), b, "memory", false);
    flushWrites();
    EXPECT_EQ(cache->sizeOfDiskMemorry(), float(a.size() + b.size()));
    cache->removeImageForKey("a");
    EXPECT_EQ(cache->sizeOfDiskMemorry(), float(b.size()));
    EXPECT_EQ(cache->imageFromKey("a", false), nullptr);
    cache->clearDisk();
    EXPECT_EQ(cache->sizeOfDiskMemorry(), 0);
    bool folder = false;
    EXPECT_TRUE(NSFileManager::defaultManager()->fileExistsAtPath(cache->diskCachePath(), &folder));
    EXPECT_TRUE(folder);
    EXPECT_TRUE(NSFileManager::defaultManager()->contentsOfDirectoryAtPath(cache->diskCachePath())->empty());
}

// The cost is width × height × 4, so the limit fits two 10 by 10 images. Reading a makes b the
// least recently used, so storing c evicts b. Lowering the limit to one image evicts at once, down
// to a single entry.
TEST_F(ImageCacheTest, MemoryIsBoundedByDecodedBytesLeastRecentlyUsedFirst) {
    std::size_t one = WIImageCache::costOfImage(plainImage(10, 10));
    EXPECT_EQ(one, 10u * 10u * 4u);
    cache->setMemoryCostLimit(2 * one);
    cache->storeImage(plainImage(10, 10), "a");
    cache->storeImage(plainImage(10, 10), "b");
    EXPECT_TRUE(cache->imageFromKey("a", false));   // a is now the most recent
    cache->storeImage(plainImage(10, 10), "c");
    EXPECT_TRUE(cache->imageFromKey("a", false));
    EXPECT_FALSE(cache->imageFromKey("b", false));
    EXPECT_TRUE(cache->imageFromKey("c", false));
    EXPECT_EQ(cache->memoryCost(), 2 * one);
    cache->setMemoryCostLimit(one);
    EXPECT_EQ(cache->memoryCount(), 1u);
}

TEST_F(ImageCacheTest, PlatformNotificationsClearMemoryAndCleanTheDisk) {
    cache->storeImage(plainImage(2, 2), "k");
    // Posting a memory warning empties the memory store before the call returns.
    NSNotificationCenter::defaultCenter().postNotificationName(UIApplicationDidReceiveMemoryWarningNotification);
    EXPECT_EQ(cache->memoryCount(), 0u);

    std::string path = cache->cachePathForKey("old");
    ASSERT_TRUE(writeDataToFile(pngOf(2, 2), path, true));
    ValueDictionary attributes;
    attributes.set(NSFileModificationDate, Value::date(Clock::now() - 8 * 86400));
    NSFileManager::defaultManager()->setAttributes(attributes, path);
    // Posting will-terminate removes a file whose modification date is eight days back.
    NSNotificationCenter::defaultCenter().postNotificationName(UIApplicationWillTerminateNotification);
    EXPECT_FALSE(NSFileManager::defaultManager()->fileExistsAtPath(path));
}

}  // namespace
