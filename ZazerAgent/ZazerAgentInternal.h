#pragma once
// The analytics client's state holder: the record lists, the job being posted, the cache file
// and the queues.
//
// Every list and cache-file step runs on one serial queue, the create queue (`creatQueue`), in
// the order the steps were asked for: session start, events, session end, the cleaning after a
// post. Uploads run on the send queue and the online requests on a queue of their own, so none
// of them holds up the lists.
#include <atomic>
#include <functional>
#include <memory>
#include <optional>
#include <mutex>
#include <string>
#include <vector>

#include "platform/foundation/NSObject.h"
#include "platform/foundation/NSOperation.h"
#include "platform/foundation/Value.h"

class HXHTTPRequest;
class ZazerAgentInternal;

class ZAJob : public NSObject {
public:
    std::string status;
    ValueArray launches, terminates, events, errors, ekv;
    ValueDictionary header;
    std::weak_ptr<ZazerAgentInternal> agentInternal;   // not retained

    bool hasTask() const;
    // {"body": {...}} with the non-empty lists, plus "header" when asked.
    ValueDictionary toDictionary(bool withHeader) const;
    // Keeps the header; the JSON text of the dictionary with it.
    std::optional<std::string> toJsonWithHeader(const ValueDictionary& header);
    void clear();
};

class ZazerAgentInternal : public NSObject {
public:
    ZazerAgentInternal();
    ~ZazerAgentInternal() override;

    // --- queues
    // Runs the step on the create queue, after every step asked for before it.
    void onCreateQueue(std::function<void()> step);
    // Runs the step on the create queue and waits up to `limit` seconds for it; false when it
    // had not run by then.
    bool onCreateQueueWaiting(std::function<void()> step, double limit);
    // Waits until every step asked for so far has run (never call it from the create queue).
    void drainCreateQueue();
    bool isCreateQueue() const;
    // Whether the calling thread is the create queue's (async-signal-safe).
    static bool isCreateQueueThread();
    const std::shared_ptr<NSOperationQueue>& sendQueue() const { return sendQueue_; }
    const std::shared_ptr<NSOperationQueue>& onlineQueue() const { return onlineQueue_; }

    // --- lists (create queue only)
    ValueArray launches, terminates, events, errors, ekv;
    ValueDictionary ekvSession;   // session id -> the ekv list of that session
    ValueArray currentEkvArray;   // the ekv list of this session
    // Appends an ekv record to this session's list and keeps ekvSession's entry in step.
    void appendEkv(const ValueDictionary& record, const std::string& sessionId);
    double lastLaunchTime = 0;
    std::string lastSessionId;
    ValueDictionary error_support_info;

    std::shared_ptr<ZAJob> job;

    void clearJobData();
    void clearInstanceData();
    void clearInstanceAndJobData();
    void fillJobDataFromInstance();
    void fillJobData();
    void beginPerformJob();
    void removeInstanceDataInJobData();
    // After a successful post: the dates of the post, the posted records out of the lists, and
    // the cache file brought in line with what is left.
    void markJobDone();
    // The body of the lists; nullopt when all five are empty.
    std::optional<ValueDictionary> toDictionary(bool withHeader) const;
    // Writes the lists to the cache file (removes the file when there is nothing to keep).
    void jobToFile();
    // The cache file's dictionary (empty when absent or unreadable); `remove` deletes the file.
    static ValueDictionary loadJobDataFromFile(bool remove);
    void fillJobDataFromDictionary(const ValueDictionary& file);
    // Session start's reading of the cache file, with the crash-record version rules.
    void loadJobFromFileAndInstance();
    // Adds one crash record to the cache file itself (read, append, write).
    static void appendErrorToFile(const ValueDictionary& error);
    // Writes a body to the cache file, atomically and readable by this user alone (it holds the
    // titles the reader opened).
    static bool writeCacheFile(const ValueDictionary& body);

    // --- the session journal
    // While a session runs, every record the lists get, the session's page views and its pending
    // location also go to the journal file as they are made, one line each, so that a crash or a
    // kill loses nothing the session recorded. The session end writes the cache file and removes
    // the journal; a journal found at a start is what a run that died left behind.
    static std::string journalPath();
    // Session start: the journal anew from the lists, with the session's id, start, page views
    // and location.
    void journalBegin(const std::string& sessionId, double start, const ValueArray& pageViews,
                      const std::optional<ValueArray>& location);
    // One line ("launch", "event", "ekvrec", "page", "location"...) while the journal is open.
    void journalRecord(const char* kind, const Value& value);
    // The journal anew from the lists, after records left them (a post, a clearing).
    void journalRewrite();
    // Session end: the journal goes (`remove`), or, for a process that is being replaced, only
    // its file handle.
    void journalEnd(bool remove);
    bool journalOpen() const { return journalFd_ >= 0; }
    // What a run that died left behind: its journal (when this process has none open) becomes the
    // cache file's body, with a terminate record ending at `crashTime` (else at the journal's
    // last write); with a crash text, an error record of that session and time follows.
    // `sessionId` names the crashed session when the journal does not.
    struct LastRunCrash {
        double time = 0;
        std::string sessionId;
        std::string context;
    };
    // When the cache file cannot take those records (a full disk), the journal stays where it is
    // until they are in the cache file, and this run's lists take them at the session start; the
    // journal goes once they are safe elsewhere: a journal of this run written over it, the
    // cache file written from the lists, or a post. A run that ends first leaves it to the next
    // start.
    void recoverLastRun(const std::optional<LastRunCrash>& crash);
    // As a process that ends: what this run took from a kept journal is forgotten (the journal
    // stays for the next start).
    void forgetLastRun();

    // The header of the next upload (device facts and application facts).
    ValueDictionary header() const;
    // Builds the header and the posted text and hands them to an upload on the send queue.
    void commitJob();

    // The cache file: ".<bundle id>_zazer.plist" in the caches folder.
    static std::string cacheFilePath();
    // A file of the client's beside it: ".<bundle id><suffix>".
    static std::string clientFilePath(const std::string& suffix);

    std::atomic<bool> jobRunning{false};

    // Requests of the client in flight, so that the end of the process can cancel them.
    void requestStarted(const std::shared_ptr<HXHTTPRequest>& request);
    void requestEnded(const std::shared_ptr<HXHTTPRequest>& request);
    // At process exit: no new uploads, the requests in flight cancelled, the queues waited for
    // (at most a few seconds) and the create queue's thread ended, so that no request or thread
    // of the client outlives main; steps asked later run on the caller's thread.
    void shutdown();
    bool isShuttingDown() const { return shuttingDown_; }
    // Work handed to the create, send and online queues so far (a count that only grows).
    std::atomic<unsigned long long> operationsBegun{0};
    // Steps asked of the create queue that have not finished: one of them may still hand an
    // upload to the send queue.
    std::atomic<int> createStepsPending{0};

private:
    void journalWriteAll();
    // The journal goes, file and handle: it no longer says what the lists hold.
    void journalDrop();
    int journalFd_ = -1;
    // The journal file is a dead run's, kept because the cache file could not take its records;
    // they are in lastRunBody_ or, once the session start took them, in the lists.
    bool keptJournal_ = false;
    std::optional<ValueDictionary> lastRunBody_;
    std::string journalSession_;
    double journalStart_ = 0;
    ValueArray journalPages_;
    std::optional<ValueArray> journalLocation_;

    struct Queue;
    std::unique_ptr<Queue> queue_;
    std::shared_ptr<NSOperationQueue> sendQueue_;
    std::shared_ptr<NSOperationQueue> onlineQueue_;
    std::mutex requestsLock_;
    std::vector<std::shared_ptr<HXHTTPRequest>> requests_;
    std::atomic<bool> shuttingDown_{false};
};
