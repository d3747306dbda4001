/*
 * Callers hand the whole list to prefetchURLs, which replaces any earlier pass. The manager's
 * answers then drive the rest of the list, and the counters report how far it got.
 */
#pragma once
// Loads a list of picture addresses ahead of time through the manager, a few at a time, at low
// priority, and logs its progress.
#include <memory>
#include <vector>

#include "Class/Components/WebImage/WIWebImageManager.h"

class WIWebImagePrefetcher : public NSObject, public WIWebImageManagerDelegate {
public:
    static std::shared_ptr<WIWebImagePrefetcher> sharedImagePrefetcher();   // 3 at a time

    void prefetchURLs(std::vector<std::shared_ptr<NSURL>> urls);
    void cancelPrefetching();

    int maxConcurrentDownloads() const { return maxConcurrentDownloads_; }
    // Read only when prefetchURLs starts a pass; later starts come one per answer.
    void setMaxConcurrentDownloads(int n) { maxConcurrentDownloads_ = n; }
    const std::vector<std::shared_ptr<NSURL>>& prefetchURLs() const { return prefetchURLs_; }
    int requestedCount() const { return requestedCount_; }
    int finishedCount() const { return finishedCount_; }
    int skippedCount() const { return skippedCount_; }

    void webImageManager_didFinishWithImage(const std::shared_ptr<WIWebImageManager>& manager,
                                            const UIImagePtr& image) override;
    void webImageManager_didFailWithError(const std::shared_ptr<WIWebImageManager>& manager,
                                          const std::shared_ptr<NSError>& error) override;

private:
    void startPrefetchingAtIndex(std::size_t index);
    void answered(bool failed);

    int maxConcurrentDownloads_ = 3;
    std::vector<std::shared_ptr<NSURL>> prefetchURLs_;
    // Requested counts addresses handed to the manager, finished counts answers of either kind,
    // and skipped counts failed answers.
    int requestedCount_ = 0, finishedCount_ = 0, skippedCount_ = 0;
    // Set when a pass starts; the summary log reports the time elapsed since then.
    double startedTime_ = 0;
};
