/*
 * These tests cover an in-memory keyed cache of shared objects: count and cost limits that drop
 * the least recently used entry, a delegate told of each departure, content-discarding objects
 * dropped on read, and use from several threads. Each test builds its own cache, so no state is
 * shared between them. Within a test the order of calls matters, because every store and every
 * read changes which entry counts as least recently used.
 */
#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "platform/foundation/NSCache.h"

// Trace: storing a, then b, then a again leaves the order b, a. The limit of 2 is set while the
// count is 2. Storing c makes 3, so b, the oldest, goes.
TEST(StorageCache, TheCountLimitDropsTheOldestAndRemoveAllEmpties) {
    NSCache cache;
    auto a = std::make_shared<NSObject>(), b = std::make_shared<NSObject>(), c = std::make_shared<NSObject>();
    cache.setObject(a, "a");
    cache.setObject(b, "b");
    cache.setObject(a, "a");   // stored again: now the newest
    cache.setCountLimit(2);
    cache.setObject(c, "c");
    EXPECT_EQ(cache.objectForKey("b"), nullptr);
    EXPECT_EQ(cache.objectForKey("a"), a);
    EXPECT_EQ(cache.objectForKey("c"), c);
    // Storing nullptr under a key removes that entry rather than holding a null, so the count
    // drops from 2 (a and c) to 1.
    cache.setObject(nullptr, "a");
    EXPECT_EQ(cache.count(), 1u);
    cache.setCountLimit(0);   // no limit
    // Ten new keys hold the same object. Entries count per key, not per object, so the count
    // becomes 1 + 10 = 11.
    for (int i = 0; i < 10; ++i) cache.setObject(a, std::to_string(i));
    EXPECT_EQ(cache.count(), 11u);
    cache.removeAllObjects();
    EXPECT_EQ(cache.count(), 0u);
    EXPECT_EQ(cache.objectForKey("c"), nullptr);
}

namespace {
// Records every object the cache reports as leaving, and the cache's count at that moment, so a
// test can check both the order of departures and that the call comes before removal.
struct EvictionLog : NSCacheDelegate {
    std::vector<std::shared_ptr<NSObject>> evicted;
    std::vector<std::size_t> countsSeen;
    void cache_willEvictObject(NSCache& cache, const std::shared_ptr<NSObject>& object) override {
        countsSeen.push_back(cache.count());   // told before the object leaves
        evicted.push_back(object);
    }
};
// The test sets discarded itself to trigger the path where a read drops an object whose content is
// gone.
struct Discardable : NSObject, NSDiscardableContent {
    bool discarded = false;
    bool isContentDiscarded() const override { return discarded; }
};
}  // namespace

// Trace: a, b and c cost 2 each, 6 in all. Reading a leaves the order b, c, a. Storing d makes
// four entries against a limit of 3, so b goes. Storing c again at cost 8 makes a, d, c and 2 + 1
// + 8 = 11 > 10. The oldest, a, goes, leaving 1 + 8 = 9.
TEST(StorageCache, LeastRecentlyUsedGoesFirstUnderEitherLimitAndTheDelegateHearsEveryDeparture) {
    NSCache cache;
    auto log = std::make_shared<EvictionLog>();
    cache.setDelegate(log);
    auto a = std::make_shared<NSObject>(), b = std::make_shared<NSObject>(), c = std::make_shared<NSObject>(),
         d = std::make_shared<NSObject>();
    cache.setCountLimit(3);
    cache.setTotalCostLimit(10);
    cache.setObject(a, "a", 2);
    cache.setObject(b, "b", 2);
    cache.setObject(c, "c", 2);
    EXPECT_EQ(cache.objectForKey("a"), a);   // a used: b is now the least recently used
    cache.setObject(d, "d", 1);              // over the count limit
    EXPECT_EQ(log->evicted, (std::vector<std::shared_ptr<NSObject>>{b}));
    EXPECT_EQ(cache.objectForKey("b"), nullptr);
    cache.setObject(c, "c", 8);              // same object again, dearer: a, d and c cost 11 > 10
    EXPECT_EQ(log->evicted.back(), a);
    EXPECT_EQ(cache.totalCost(), 9u);
    cache.removeObjectForKey("d");
    EXPECT_EQ(log->evicted.back(), d);
    // d and c are both still held when the delegate hears about d.
    EXPECT_EQ(log->countsSeen.back(), 2u);
    cache.removeAllObjects();
    // removeAllObjects also reports each entry it removes, so c, the last one left, completes the
    // log.
    EXPECT_EQ(log->evicted, (std::vector<std::shared_ptr<NSObject>>{b, a, d, c}));
    EXPECT_EQ(cache.count(), 0u);
    EXPECT_EQ(cache.totalCost(), 0u);

    // Discarded content: evicted on the next read while the cache evicts such objects.
    auto gone = std::make_shared<Discardable>();
    cache.setObject(gone, "a");
    gone->discarded = true;
    // With the setting off, a discarded object is still returned. Turning the setting on makes the
    // next read drop it.
    cache.setEvictsObjectsWithDiscardedContent(false);
    EXPECT_EQ(cache.objectForKey("a"), gone);
    cache.setEvictsObjectsWithDiscardedContent(true);
    EXPECT_EQ(cache.objectForKey("a"), nullptr);
    EXPECT_EQ(log->evicted.back(), gone);

    // A delegate that has gone is skipped.
    log.reset();
    // After log.reset() the test holds no reference to the delegate; storing and clearing must
    // still work.
    cache.setObject(a, "a");
    cache.removeAllObjects();
    EXPECT_EQ(cache.count(), 0u);
}

// Four threads each run 500 rounds against a limit of 10. Every round costs 1, and every 50 rounds
// the thread clears the cache, all while other threads write.
TEST(StorageCache, ConcurrentUseKeepsTheLimit) {
    NSCache cache;
    cache.setCountLimit(10);
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([&cache, t] {
            for (int i = 0; i < 500; ++i) {
                // Each thread writes its own 37 keys: t=2, i=40 gives "2003".
                cache.setObject(std::make_shared<NSObject>(), std::to_string(t * 1000 + i % 37), 1);
                // The result is ignored; the read only changes recency while other threads write.
                cache.objectForKey(std::to_string(i % 37));
                if (i % 50 == 0) cache.removeAllObjects();
            }
        });
    for (auto& th : threads) th.join();
    EXPECT_LE(cache.count(), 10u);
    // Every entry costs 1, so the total cost must equal the count if the cost accounting stayed
    // consistent under contention.
    EXPECT_EQ(cache.totalCost(), cache.count());
}
