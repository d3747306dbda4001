#pragma once
// The analytics client's state holder: the record lists, the job being posted, the cache file
// and the queues.
//
// Every list and cache-file step runs on one serial queue, the create queue (`creatQueue`), in
// the order the steps were asked for: session start, events, session end, the cleaning after a
// post. Uploads run on the send queue and the online requests on a queue of their own, so none
// of them holds up the lists.
#include <atomic>
#include <cstdint>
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
    // The kept journal (its number, 0 for none) whose records were all in the lists when this
    // job's body was built: posted, they take it along.
    std::uint64_t keptJournal = 0;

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
    // (Never while the lists hold records that the cache file lacks: they would be lost.)
    void clearInstanceData();
    void clearInstanceAndJobData();
    void fillJobDataFromInstance();
    void fillJobData();
    void beginPerformJob();
    void removeInstanceDataInJobData();
    // After a successful post: the dates of the post, the kept journal the job carried gone, the
    // posted records out of the lists and the journal, and none of them left in the cache file.
    void markJobDone();
    // The body of the lists; nullopt when all five are empty.
    std::optional<ValueDictionary> toDictionary(bool withHeader) const;
    // Writes the lists to the cache file (removes the file when there is nothing to keep);
    // false when it could not be written (a full disk).
    bool jobToFile();
    // The lists hold records that the cache file lacks, as it could not take them: they are not
    // emptied for the file, and a session start does not read it (what it holds, they hold).
    bool listsAheadOfFile() const { return listsAheadOfFile_; }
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
    // The journal anew from the lists (this session's, or between sessions a kept one), after
    // records left them (a post, a clearing) or, without `recordsLeft`, changed their shape.
    void journalRewrite(bool recordsLeft = true);
    // The journal's handle is closed and its file goes (`remove`), or, for a process that is
    // being replaced, stays.
    void journalEnd(bool remove);
    // Session end: the lists to the cache file, and the journal goes. When the file cannot take
    // them (a full disk) the journal stays for them, kept like a dead run's, and the lists keep
    // carrying them; false then.
    bool sessionEndToFile();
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
    // When the cache file cannot take those records (a full disk), the journal is kept until
    // they are safe elsewhere, and this run's lists take them at the session start (see
    // keptJournalCarried). A run that ends first leaves it to the next start.
    void recoverLastRun(const std::optional<LastRunCrash>& crash);
    // As a process that ends: what this run carries for a kept journal or the cache file is
    // forgotten (the journal stays for the next start).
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
    // The journal anew from the lists: this session's, or, between sessions, a kept one. When
    // it cannot be written, a kept journal stays unless `recordsLeft` (records it holds may have
    // been posted since: it would bring them back); any other journal goes.
    void journalWriteAll(bool recordsLeft);
    // The journal goes, file and handle: it no longer says what the lists hold.
    void journalDrop();
    // The one place where a kept journal goes: a carrier that held all of its records (a job's
    // body, the cache file written from the lists, this session's journal written over it) has
    // them safe. `carrier` is the kept journal's number as the carrier noted it; a journal kept
    // since is not this carrier's to take along.
    void keptJournalCarried(std::uint64_t carrier);
    // The number of the kept journal whose records all are in the lists (0: none).
    std::uint64_t keptJournalInLists() const { return lastRunBody_ ? 0 : keptJournal_; }
    // After a post: the cache file holds none of the posted records. With sending at session end
    // it is written from the lists, otherwise what it held less the posted; when it cannot be
    // written it goes, and the lists carry what it held.
    void cacheFileWithoutPosted();
    int journalFd_ = -1;
    // A journal kept on disk (closed) for records that the cache file could not take and that
    // this run carries: a dead run's (in lastRunBody_ until a session start puts them in the
    // lists), or this run's own after a session end that could not write the cache file (in the
    // lists). Its number, given anew to each kept journal; 0 for none.
    std::uint64_t keptJournal_ = 0;
    std::uint64_t keptJournals_ = 0;   // numbers given so far
    std::optional<ValueDictionary> lastRunBody_;
    bool listsAheadOfFile_ = false;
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
