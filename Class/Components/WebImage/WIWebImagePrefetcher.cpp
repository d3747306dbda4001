/*
 * Runs one prefetch pass at a time over a list of addresses. prefetchURLs resets the counters and
 * starts the first batch. Each answer from the shared manager, success or failure, goes through
 * answered, which starts the next unrequested address and logs a summary once every request is
 * answered. cancelPrefetching zeroes the counters, which all of these share.
 */
#include "Class/Components/WebImage/WIWebImagePrefetcher.h"

#include "platform/foundation/NSLog.h"
#include "platform/foundation/RunLoop.h"

std::shared_ptr<WIWebImagePrefetcher> WIWebImagePrefetcher::sharedImagePrefetcher() {
    // Created on the first call and kept for the life of the process.
    static std::shared_ptr<WIWebImagePrefetcher> shared = std::make_shared<WIWebImagePrefetcher>();
    return shared;
}

void WIWebImagePrefetcher::prefetchURLs(std::vector<std::shared_ptr<NSURL>> urls) {
    // Ends any earlier pass first, so the manager forgets its pending requests and they cannot
    // answer into the new counters.
    cancelPrefetching();
    startedTime_ = Clock::now();
    prefetchURLs_ = std::move(urls);
    for (std::size_t i = 0; i < prefetchURLs_.size() && requestedCount_ < maxConcurrentDownloads_; ++i)
        startPrefetchingAtIndex(i);
}

void WIWebImagePrefetcher::startPrefetchingAtIndex(std::size_t index) {
    if (index >= prefetchURLs_.size()) return;
    ++requestedCount_;
    WIWebImageManager::sharedManager()->downloadWithURL(prefetchURLs_[index], self<WIWebImagePrefetcher>(),
                                                        WIWebImageLowPriority);
}

void WIWebImagePrefetcher::answered(bool failed) {
    ++finishedCount_;
    int total = int(prefetchURLs_.size());
    if (failed) {
        ++skippedCount_;
        NSLog("Prefetched %d out of %d (Failed)", finishedCount_, total);
    } else {
        NSLog("Prefetched %d out of %d", finishedCount_, total);
    }
    // Addresses are requested in list order, so requestedCount_ is also the index of the next one.
    // With 5 addresses and 3 at a time, the first two answers start indexes 3 and 4, and the
    // summary waits for the fifth answer.
    if (requestedCount_ < total) {
        startPrefetchingAtIndex(std::size_t(requestedCount_));
    } else if (requestedCount_ == finishedCount_) {
        NSLog("Finished prefetching (%d successful, %d skipped, timeElasped %.2f)", total - skippedCount_, skippedCount_,
              Clock::now() - startedTime_);
    }
}

void WIWebImagePrefetcher::webImageManager_didFinishWithImage(const std::shared_ptr<WIWebImageManager>&,
                                                              const UIImagePtr&) {
    answered(false);
}

void WIWebImagePrefetcher::webImageManager_didFailWithError(const std::shared_ptr<WIWebImageManager>&,
                                                            const std::shared_ptr<NSError>&) {
    answered(true);
}

void WIWebImagePrefetcher::cancelPrefetching() {
    prefetchURLs_.clear();
    requestedCount_ = finishedCount_ = skippedCount_ = 0;
    WIWebImageManager::sharedManager()->cancelForDelegate(self<WIWebImagePrefetcher>());
}
