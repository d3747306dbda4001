#include <gtest/gtest.h>

#include "platform/foundation/NSCache.h"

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
    cache.setObject(nullptr, "a");
    EXPECT_EQ(cache.count(), 1u);
    cache.setCountLimit(0);   // no limit
    for (int i = 0; i < 10; ++i) cache.setObject(a, std::to_string(i));
    EXPECT_EQ(cache.count(), 11u);
    cache.removeAllObjects();
    EXPECT_EQ(cache.count(), 0u);
    EXPECT_EQ(cache.objectForKey("c"), nullptr);
}
