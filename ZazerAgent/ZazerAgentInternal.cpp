#include "ZazerAgent/ZazerAgentInternal.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <filesystem>
#include <future>
#include <thread>
#include <algorithm>

#include "HXHTTPRequest/HXHTTPRequest.h"
#include "ZazerAgent/ZARecords.h"
#include "ZazerAgent/ZAUtil.h"
#include "ZazerAgent/ZAWorker.h"
#include "ZazerAgent/ZazerAgent.h"
#include "platform/foundation/NSBundle.h"
#include "platform/foundation/NSFileManager.h"
#include "platform/foundation/NSLog.h"
#include "platform/foundation/NSPathUtilities.h"
#include "platform/foundation/NSString.h"
#include "platform/foundation/NSUserDefaults.h"
#include "platform/foundation/PropertyList.h"
#include "platform/foundation/RunLoop.h"

namespace {

thread_local bool tOnCreateQueue = false;

const char* const kListKeys[] = {"launch", "terminate", "event", "ekv", "error"};

void appendAll(ValueArray& to, const ValueArray& from) { to.insert(to.end(), from.begin(), from.end()); }

// Removes from `list` every entry equal to one in `posted`. The posted records were copied from
// the front of the list, which usually still starts with them: that prefix goes at once.
void removePosted(ValueArray& list, const ValueArray& posted) {
    if (posted.empty()) return;
    if (posted.size() <= list.size() && std::equal(posted.begin(), posted.end(), list.begin())) {
        list.erase(list.begin(), list.begin() + std::ptrdiff_t(posted.size()));
        return;
    }
    for (const auto& p : posted) {
        for (auto it = list.begin(); it != list.end();) {
            if (*it == p)
                it = list.erase(it);
            else
                ++it;
        }
    }
}

ValueDictionary bodyOf(const ValueArray& launches, const ValueArray& terminates, const ValueArray& events,
                       const ValueArray& ekv, const ValueArray& errors) {
    ValueDictionary body;
    const ValueArray* lists[] = {&launches, &terminates, &events, &ekv, &errors};
    for (int i = 0; i < 5; ++i)
        if (!lists[i]->empty()) body.set(kListKeys[i], *lists[i]);
    return body;
}

// A record is a dictionary; an entry of the ekv list maps session ids to lists of records.
bool soundEntry(std::string_view key, const Value& entry) {
    const ValueDictionary* d = entry.asDictionary();
    if (!d) return false;
    if (key != "ekv") return true;
    for (const auto& [session, records] : *d) {
        const ValueArray* list = records.asArray();
        if (!list) return false;
        for (const auto& r : *list)
            if (!r.isDictionary()) return false;
    }
    return true;
}

// A list of the cache file's body. A damaged file may hold entries of the wrong type, or records
// that the upload's JSON cannot carry (dates, data, reals that are not numbers): those are
// dropped, as the service cannot read them and one of them would keep every later upload from
// being made, and the file from ever going.
ValueArray listIn(const ValueDictionary& body, const char* key) {
    auto v = body.get(key);
    if (!v || !v->asArray()) return {};
    ValueArray out;
    for (const auto& record : *v->asArray()) {
        if (soundEntry(key, record) && ZAUtil::JSONRepresentation(Value(ValueArray{record})))
            out.push_back(record);
        else
            NSLog("Zazer: a record of the cache file cannot be posted and is dropped: %@", record.description());
    }
    return out;
}

// Opens a file of the client's, making it when absent, readable and writable by this user alone.
int openPrivate(const std::string& path, int flags) {
    int fd = ::open(path.c_str(), flags | O_CREAT | O_CLOEXEC, 0600);
    if (fd >= 0) ::fchmod(fd, 0600);
    return fd;
}

// Replaces a file of the client's atomically; the file keeps this user's permission alone (the
// atomic write keeps the permissions of the file it replaces).
bool writePrivately(const std::string& path, const std::string& text, std::string* why) {
    struct stat st {};
    bool existed = ::stat(path.c_str(), &st) == 0;
    int fd = openPrivate(path, O_WRONLY);
    if (fd >= 0) ::close(fd);
    std::shared_ptr<NSError> error;
    if (writeStringToFile(text, path, true, &error)) return true;
    if (!existed) ::unlink(path.c_str());
    if (why) *why = error ? error->localizedDescription() : "cannot write " + path;
    return false;
}

// The folder of the client's files, and a file there named ".<bundle id><suffix>".
std::string clientFile(const std::string& suffix) {
    auto caches = NSSearchPathForDirectoriesInDomains(NSCachesDirectory, NSUserDomainMask, true);
    std::string folder = caches.empty() ? NSTemporaryDirectory() : caches[0];
    return stringByAppendingPathComponent(folder, "." + NSBundle::mainBundle()->bundleIdentifier().value_or("") + suffix);
}

// One line of the journal: the kind, a tab, the compact JSON of the value.
std::string journalLine(const char* kind, const Value& value) {
    auto json = ZAUtil::JSONRepresentation(value);
    return json ? std::string(kind) + "\t" + *json + "\n" : std::string();
}

// What a journal holds, read back.
struct JournalContents {
    std::string sessionId;
    double start = 0;
    ValueArray launches, terminates, events, errors, ekv;
    ValueDictionary ekvSession;
    ValueArray pages;
    std::optional<ValueArray> location;
};

// Reads the journal's lines; a line that does not parse (the last one, cut by the crash) is left
// out.
JournalContents readJournal(const std::string& text) {
    JournalContents j;
    std::size_t at = 0;
    while (at < text.size()) {
        std::size_t end = text.find('\n', at);
        if (end == std::string::npos) break;   // cut short: never finished
        std::string line = text.substr(at, end - at);
        at = end + 1;
        auto tab = line.find('\t');
        if (tab == std::string::npos) continue;
        std::string kind = line.substr(0, tab);
        auto value = ZAUtil::JSONValue(std::string_view(line).substr(tab + 1));
        if (!value) continue;
        const ValueArray* pair = value->asArray();
        if (kind == "session" && pair && pair->size() == 2) {
            j.sessionId = (*pair)[0].stringValue();
            j.start = (*pair)[1].doubleValue();
        } else if (kind == "page" && pair) {
            j.pages.push_back(*value);
        } else if (kind == "location" && pair && pair->size() == 3) {
            j.location = *pair;
        } else if (kind == "ekvrec" && pair && pair->size() == 2 && (*pair)[1].isDictionary()) {
            std::string session = (*pair)[0].stringValue();
            if (!j.ekvSession.get(session)) j.ekvSession.set(session, Value(ValueArray{}));
            j.ekvSession.get(session)->asArray()->push_back((*pair)[1]);
        } else if (value->isDictionary()) {
            ValueArray* to = kind == "launch" ? &j.launches : kind == "terminate" ? &j.terminates
                           : kind == "event" ? &j.events : kind == "error" ? &j.errors : kind == "ekv" ? &j.ekv : nullptr;
            if (to) to->push_back(*value);
        }
    }
    return j;
}

}  // namespace

// ------------------------------------------------------------------------------------ ZAJob

bool ZAJob::hasTask() const {
    return !launches.empty() || !terminates.empty() || !events.empty() || !errors.empty() || !ekv.empty();
}

ValueDictionary ZAJob::toDictionary(bool withHeader) const {
    ValueDictionary d;
    if (withHeader) d.set("header", header);
    d.set("body", bodyOf(launches, terminates, events, ekv, errors));
    return d;
}

std::optional<std::string> ZAJob::toJsonWithHeader(const ValueDictionary& h) {
    header = h;
    return ZAUtil::JSONRepresentation(Value(toDictionary(true)));
}

void ZAJob::clear() {
    launches.clear();
    terminates.clear();
    events.clear();
    errors.clear();
    ekv.clear();
    keptJournal = 0;
}

// ------------------------------------------------------------------------ ZazerAgentInternal

// The create queue: one thread taking steps in order. (The platform's serial queues look at
// every waiting operation on each scheduling turn, which costs too much for a burst of ten
// thousand events.)
struct ZazerAgentInternal::Queue {
    std::mutex lock;
    std::condition_variable wake;
    std::deque<std::function<void()>> steps;
    bool stopping = false;
    std::thread worker;

    Queue() : worker([this] { run(); }) {}
    ~Queue() { stop(); }
    // The thread takes the steps already asked and ends; later steps run on the caller's thread.
    void stop() {
        {
            std::lock_guard g(lock);
            stopping = true;
        }
        wake.notify_all();
        if (worker.joinable() && worker.get_id() != std::this_thread::get_id()) worker.join();
    }
    void async(std::function<void()> step) {
        {
            std::lock_guard g(lock);
            if (!stopping) {
                steps.push_back(std::move(step));
                wake.notify_one();
                return;
            }
        }
        step();
    }
    void sync(const std::function<void()>& step) {
        std::promise<void> done;
        async([&] {
            step();
            done.set_value();
        });
        done.get_future().wait();
    }
    void run() {
        tOnCreateQueue = true;
        for (;;) {
            std::function<void()> step;
            {
                std::unique_lock l(lock);
                wake.wait(l, [&] { return stopping || !steps.empty(); });
                if (steps.empty()) return;
                step = std::move(steps.front());
                steps.pop_front();
            }
            step();
        }
    }
};

ZazerAgentInternal::ZazerAgentInternal()
    : queue_(std::make_unique<Queue>()),
      sendQueue_(std::make_shared<NSOperationQueue>()),
      onlineQueue_(std::make_shared<NSOperationQueue>()) {
    sendQueue_->setMaxConcurrentOperationCount(1);
    sendQueue_->setName("zazer.send");
    onlineQueue_->setMaxConcurrentOperationCount(1);
    onlineQueue_->setName("zazer.online");
    job = std::make_shared<ZAJob>();
    // The queues' threads are made now, before the exit step is registered (see shutdown).
    queue_->sync([] {});
    sendQueue_->addOperationWithBlock([] {});
    onlineQueue_->addOperationWithBlock([] {});
    sendQueue_->waitUntilAllOperationsAreFinished();
    onlineQueue_->waitUntilAllOperationsAreFinished();
}

ZazerAgentInternal::~ZazerAgentInternal() = default;

void ZazerAgentInternal::onCreateQueue(std::function<void()> step) {
    ++createStepsPending;
    ++operationsBegun;
    queue_->async([this, step = std::move(step)] {
        step();
        --createStepsPending;
    });
}

bool ZazerAgentInternal::onCreateQueueWaiting(std::function<void()> step, double limit) {
    if (tOnCreateQueue) {   // already in line: run it now
        step();
        return true;
    }
    auto done = std::make_shared<std::promise<void>>();
    auto future = done->get_future();
    onCreateQueue([step = std::move(step), done] {
        step();
        done->set_value();
    });
    return future.wait_for(std::chrono::duration<double>(limit)) == std::future_status::ready;
}

void ZazerAgentInternal::drainCreateQueue() {
    if (tOnCreateQueue) return;
    queue_->sync([] {});
}

bool ZazerAgentInternal::isCreateQueue() const { return tOnCreateQueue; }
bool ZazerAgentInternal::isCreateQueueThread() { return tOnCreateQueue; }

void ZazerAgentInternal::appendEkv(const ValueDictionary& record, const std::string& sessionId) {
    currentEkvArray.push_back(Value(record));
    ekvSession.set(sessionId, currentEkvArray);
}

void ZazerAgentInternal::clearJobData() { job->clear(); }

void ZazerAgentInternal::clearInstanceData() {
    launches.clear();
    terminates.clear();
    events.clear();
    errors.clear();
    ekv.clear();
    ekvSession.clear();
    currentEkvArray.clear();
    journalRewrite();
}

void ZazerAgentInternal::clearInstanceAndJobData() {
    clearInstanceData();
    clearJobData();
}

void ZazerAgentInternal::fillJobDataFromInstance() {
    // The job takes all of the lists, so all of a kept journal's records when they are there.
    job->keptJournal = keptJournalInLists();
    appendAll(job->launches, launches);
    appendAll(job->terminates, terminates);
    appendAll(job->events, events);
    appendAll(job->errors, errors);
    if (!ekvSession.empty()) {
        ekv.push_back(Value(ekvSession));
        ekvSession.clear();
        currentEkvArray.clear();
        journalRewrite(false);
    }
    appendAll(job->ekv, ekv);
}

void ZazerAgentInternal::fillJobData() {
    jobRunning = true;
    fillJobDataFromInstance();
}

void ZazerAgentInternal::beginPerformJob() {
    fillJobData();
    if (job->hasTask()) {
        commitJob();
    } else {
        clearJobData();
        jobRunning = false;
    }
}

void ZazerAgentInternal::removeInstanceDataInJobData() {
    ValueArray* mine[] = {&launches, &terminates, &events, &errors, &ekv};
    const ValueArray* posted[] = {&job->launches, &job->terminates, &job->events, &job->errors, &job->ekv};
    for (int i = 0; i < 5; ++i) {
        try {
            removePosted(*mine[i], *posted[i]);
        } catch (const std::exception& e) {
            NSLog("Exception occurred: %@, %@", std::string("removeInstanceDataInJobData"), std::string(e.what()));
        }
    }
    journalRewrite();
}

void ZazerAgentInternal::markJobDone() {
    auto defaults = NSUserDefaults::standardUserDefaults();
    defaults->setObject(Value(ZAUtil::dateString()), "lastPostDate");
    defaults->setDouble(Clock::now(), "lastPostInterval");
    defaults->synchronize();
    // The kept journal whose records the job carried has been posted with them.
    keptJournalCarried(job->keptJournal);
    removeInstanceDataInJobData();
    cacheFileWithoutPosted();
}

void ZazerAgentInternal::cacheFileWithoutPosted() {
    std::string path = cacheFilePath();
    std::error_code ec;
    if (ZazerAgent::reportPolicy() == 2) {
        // What remains to be posted: the lists, which hold all that the file does.
        if (jobToFile()) return;
        std::filesystem::remove(path, ec);
        listsAheadOfFile_ = true;
        return;
    }
    // The file a session end wrote while this post was under way: what it held less the posted.
    auto file = dictionaryWithContentsOfFile(path);
    if (!file) return;
    ValueArray left[5];
    const ValueArray* posted[] = {&job->launches, &job->terminates, &job->events, &job->ekv, &job->errors};
    bool empty = true;
    if (auto b = file->get("body"); b && b->asDictionary()) {
        for (int i = 0; i < 5; ++i) {
            left[i] = listIn(*b->asDictionary(), kListKeys[i]);
            removePosted(left[i], *posted[i]);
            empty = empty && left[i].empty();
        }
    }
    if (empty) {
        std::filesystem::remove(path, ec);
        return;
    }
    if (writeCacheFile(bodyOf(left[0], left[1], left[2], left[3], left[4]))) return;
    std::filesystem::remove(path, ec);
    ValueArray* lists[] = {&launches, &terminates, &events, &ekv, &errors};
    for (int i = 0; i < 5; ++i) appendAll(*lists[i], left[i]);
    listsAheadOfFile_ = true;
}

std::optional<ValueDictionary> ZazerAgentInternal::toDictionary(bool withHeader) const {
    if (launches.empty() && terminates.empty() && events.empty() && errors.empty() && ekv.empty()) return std::nullopt;
    ValueDictionary d;
    if (withHeader) d.set("header", header());
    d.set("body", bodyOf(launches, terminates, events, ekv, errors));
    return d;
}

std::string ZazerAgentInternal::cacheFilePath() { return clientFile("_zazer.plist"); }

std::string ZazerAgentInternal::clientFilePath(const std::string& suffix) { return clientFile(suffix); }

bool ZazerAgentInternal::writeCacheFile(const ValueDictionary& body) {
    std::string why;
    auto xml = propertyListToXML(Value(ValueDictionary{{"body", Value(body)}}), &why);
    if (xml && writePrivately(cacheFilePath(), *xml, &why)) return true;
    NSLog("Zazer: the cache file was not written: %@", why);
    return false;
}

bool ZazerAgentInternal::jobToFile() {
    auto d = toDictionary(false);
    if (!d) {
        std::error_code ec;
        std::filesystem::remove(cacheFilePath(), ec);
    } else {
        const Value* body = d->get("body");
        if (!writeCacheFile(body && body->asDictionary() ? *body->asDictionary() : ValueDictionary{})) return false;
    }
    listsAheadOfFile_ = false;
    // A kept journal's records in the lists are in the cache file now.
    keptJournalCarried(keptJournalInLists());
    return true;
}

ValueDictionary ZazerAgentInternal::loadJobDataFromFile(bool remove) {
    std::string path = cacheFilePath();
    auto d = dictionaryWithContentsOfFile(path);
    if (remove) {
        std::error_code ec;
        std::filesystem::remove(path, ec);
    }
    return d.value_or(ValueDictionary{});
}

void ZazerAgentInternal::fillJobDataFromDictionary(const ValueDictionary& file) {
    auto bodyValue = file.get("body");
    if (!bodyValue || !bodyValue->asDictionary()) return;
    const auto& body = *bodyValue->asDictionary();
    appendAll(launches, listIn(body, "launch"));
    appendAll(terminates, listIn(body, "terminate"));
    appendAll(events, listIn(body, "event"));
    appendAll(ekv, listIn(body, "ekv"));
}

void ZazerAgentInternal::loadJobFromFileAndInstance() {
    // With sending at session end the file stays until its contents are posted; otherwise
    // the records move back into memory and the file goes.
    bool sendAtEnd = ZazerAgent::reportPolicy() == 2;
    ValueDictionary file = loadJobDataFromFile(!sendAtEnd);
    // A file behind the lists holds nothing that they do not (or that was not posted).
    if (listsAheadOfFile_) file.clear();
    if (lastRunBody_) {
        // A dead run's records that the cache file could not take: they stand for its contents,
        // as they would once written there.
        file = ValueDictionary{{"body", Value(std::move(*lastRunBody_))}};
        lastRunBody_.reset();
        listsAheadOfFile_ = true;
    }
    fillJobDataFromDictionary(file);
    auto defaults = NSUserDefaults::standardUserDefaults();
    auto crashVersion = defaults->stringForKey("ZAAppVersion");
    if (crashVersion) {
        if (caseInsensitiveCompare(*crashVersion, ZAUtil::appVersionString()) == NSOrderedSame) {
            if (auto body = file.get("body"); body && body->asDictionary())
                appendAll(errors, listIn(*body->asDictionary(), "error"));
            defaults->removeObjectForKey("ZAAppVersion");
            defaults->synchronize();
        }
    } else {
        errors.clear();
    }
}

void ZazerAgentInternal::appendErrorToFile(const ValueDictionary& error) {
    ValueDictionary file = loadJobDataFromFile(false);
    ValueDictionary body;
    if (auto b = file.get("body"); b && b->asDictionary()) body = *b->asDictionary();
    ValueArray errs = listIn(body, "error");
    errs.push_back(Value(error));
    body.set("error", errs);
    writeCacheFile(body);
}

// ------------------------------------------------------------------------------ the journal

std::string ZazerAgentInternal::journalPath() { return clientFile("_zazer.journal"); }

void ZazerAgentInternal::journalBegin(const std::string& sessionId, double start, const ValueArray& pageViews,
                                      const std::optional<ValueArray>& location) {
    journalEnd(false);
    journalSession_ = sessionId;
    journalStart_ = start;
    journalPages_ = pageViews;
    journalLocation_ = location;
    journalWriteAll(false);
}

void ZazerAgentInternal::journalRecord(const char* kind, const Value& value) {
    if (journalSession_.empty()) return;
    std::string k = kind;
    if (k == "page") journalPages_.push_back(value);
    if (k == "location" && value.asArray()) journalLocation_ = *value.asArray();
    // (Kept while the journal cannot be written: the next rewrite carries them.)
    if (journalFd_ < 0) return;
    std::string line = journalLine(kind, value);
    if (line.empty()) return;
    // One write a line: a crash leaves whole lines, and at most the last one cut. A line that a
    // full disk cut is taken back, so that the next one does not run on from it.
    off_t end = ::lseek(journalFd_, 0, SEEK_END);
    ssize_t written = ::write(journalFd_, line.data(), line.size());
    if (written == ssize_t(line.size())) return;
    int error = written < 0 ? errno : ENOSPC;
    if (written > 0 && end >= 0 && ::ftruncate(journalFd_, end) != 0) journalDrop();
    NSLog("Zazer: the journal was not written: %@", std::string(std::strerror(error)));
}

void ZazerAgentInternal::journalRewrite(bool recordsLeft) {
    // Also after a rewrite that failed: the journal comes back once the disk has room.
    if (!journalSession_.empty() || keptJournalInLists()) journalWriteAll(recordsLeft);
}

void ZazerAgentInternal::journalDrop() {
    if (journalFd_ >= 0) ::close(journalFd_);
    journalFd_ = -1;
    keptJournal_ = 0;
    ::unlink(journalPath().c_str());
}

void ZazerAgentInternal::keptJournalCarried(std::uint64_t carrier) {
    if (carrier == 0 || carrier != keptJournal_) return;
    keptJournal_ = 0;
    // (This session's journal written over it stays.)
    if (journalFd_ < 0) ::unlink(journalPath().c_str());
}

void ZazerAgentInternal::journalWriteAll(bool recordsLeft) {
    std::string text = journalLine("session", Value::array({Value(journalSession_), Value(journalStart_)}));
    const std::pair<const char*, const ValueArray*> lists[] = {
        {"launch", &launches}, {"terminate", &terminates}, {"event", &events}, {"error", &errors}, {"ekv", &ekv}};
    for (const auto& [kind, list] : lists)
        for (const auto& record : *list) text += journalLine(kind, record);
    for (const auto& [session, records] : ekvSession)
        if (const ValueArray* list = records.asArray())
            for (const auto& record : *list) text += journalLine("ekvrec", Value::array({Value(session), record}));
    for (const auto& page : journalPages_) text += journalLine("page", page);
    if (journalLocation_) text += journalLine("location", Value(*journalLocation_));
    std::string path = journalPath(), why;
    if (!writePrivately(path, text, &why)) {
        NSLog("Zazer: the journal was not written: %@", why);
        // A kept journal holds records that are on disk nowhere else: it stays, as long as none
        // of them was posted.
        if (keptJournal_ && !recordsLeft) return;
        // The journal left in place holds what the lists no longer hold (records posted since):
        // recovered after a crash, they would be posted again. Better none until the next rewrite.
        journalDrop();
        return;
    }
    if (journalFd_ >= 0) ::close(journalFd_);
    journalFd_ = -1;
    // Between sessions a kept journal was written anew, and stays kept.
    if (journalSession_.empty()) return;
    journalFd_ = openPrivate(path, O_WRONLY | O_APPEND);
    // This session's journal, written over a kept one, holds its records too.
    keptJournalCarried(keptJournalInLists());
}

bool ZazerAgentInternal::sessionEndToFile() {
    if (jobToFile()) {
        journalEnd(true);
        return true;
    }
    // A full disk: this session's journal stays for its records, kept until they are safe
    // elsewhere (a journal kept before stays as it is: its records are still in the lists).
    bool live = journalFd_ >= 0;
    journalEnd(false);
    if (live) keptJournal_ = ++keptJournals_;
    listsAheadOfFile_ = true;
    return false;
}

void ZazerAgentInternal::journalEnd(bool remove) {
    if (journalFd_ >= 0) {
        ::close(journalFd_);
        journalFd_ = -1;
        if (remove) ::unlink(journalPath().c_str());
    }
    journalSession_.clear();
    journalStart_ = 0;
    journalPages_.clear();
    journalLocation_.reset();
}

void ZazerAgentInternal::recoverLastRun(const std::optional<LastRunCrash>& crash) {
    std::string path = journalPath();
    std::optional<std::string> text;
    struct stat st {};
    // A kept journal has been read already: its records are in lastRunBody_ or the lists.
    if (journalFd_ < 0 && !keptJournal_ && ::stat(path.c_str(), &st) == 0) {
        std::shared_ptr<NSError> error;
        auto data = dataWithContentsOfFile(path, &error);
        text = data ? std::string(data->begin(), data->end()) : std::string();
    }
    if (!text && !crash) return;
    bool pending = lastRunBody_.has_value();
    ValueDictionary body;
    std::string sessionId = crash ? crash->sessionId : std::string();
    if (text) {
        // The journal held everything the run had not posted: it replaces the cache file's
        // records, which were in the run's lists too.
        JournalContents j = readJournal(*text);
        if (!j.ekvSession.empty()) j.ekv.push_back(Value(j.ekvSession));
        double end = crash && crash->time > 0 ? crash->time : double(st.st_mtim.tv_sec);
        if (!j.sessionId.empty()) {
            ZATerminate terminate;
            terminate.setTs(end);
            terminate.session_id = j.sessionId;
            double duration = std::max(0.0, std::floor(end) - std::floor(j.start));
            terminate.duration = duration > 7200 ? 60 : duration;
            terminate.pageViews = j.pages;
            if (j.location) {
                terminate.latitude = (*j.location)[0].doubleValue();
                terminate.longitude = (*j.location)[1].doubleValue();
                terminate.gps_time = (*j.location)[2].longLongValue();
            }
            j.terminates.push_back(Value(terminate.attributes()));
            if (sessionId.empty()) sessionId = j.sessionId;
        }
        body = bodyOf(j.launches, j.terminates, j.events, j.ekv, j.errors);
    } else if (lastRunBody_) {
        body = *lastRunBody_;
    } else {
        ValueDictionary file = loadJobDataFromFile(false);
        if (auto b = file.get("body"); b && b->asDictionary())
            for (const char* key : kListKeys)
                if (auto list = listIn(*b->asDictionary(), key); !list.empty()) body.set(key, list);
    }
    if (crash) {
        ZAError error;
        error.setTs(crash->time > 0 ? crash->time : Clock::now());
        error.session_id = sessionId;
        error.context = crash->context;
        ValueArray errs;
        if (const Value* e = body.get("error"); e && e->asArray()) errs = *e->asArray();
        errs.push_back(Value(error.attributes()));
        body.set("error", errs);
    }
    if (body.empty()) {
        std::error_code ec;
        std::filesystem::remove(cacheFilePath(), ec);
    } else if (!writeCacheFile(body)) {
        // A full disk: the journal is kept until its records are safe elsewhere, and this run
        // carries them meanwhile.
        if (text) keptJournal_ = ++keptJournals_;
        lastRunBody_ = std::move(body);
        return;
    }
    lastRunBody_.reset();
    // The journal read now, or the one kept for what this run carried, is in the cache file.
    if (text) ::unlink(path.c_str());
    else if (pending) keptJournalCarried(keptJournal_);
}

void ZazerAgentInternal::forgetLastRun() {
    keptJournal_ = 0;
    lastRunBody_.reset();
    listsAheadOfFile_ = false;
}

ValueDictionary ZazerAgentInternal::header() const {
    ValueDictionary h;
    h.set("appkey", ZazerAgent::appKey());
    h.set("channel", ZazerAgent::channelId());
    h.set("sdk_type", ZAUtil::sdkTypeString());
    h.set("os", ZAUtil::osString());
    h.set("os_version", ZAUtil::osVersionString());
    h.set("sdk_version", ZAUtil::sdkVersionString());
    h.set("app_version", ZAUtil::appVersionString());
    h.set("sv", ZAUtil::appShortVersionString());
    h.set("device_model", ZAUtil::deviceModelString());
    h.set("mc", ZAUtil::returnCheck(ZAUtil::deviceMacAddressString()));
    h.set("device_id", ZAUtil::sharedUDIDString());
    h.set("resolution", ZAUtil::resolutionString());
    h.set("access", ZAUtil::accessString());
    h.set("is_jailbroken", ZAUtil::deviceJailBreakString());
    h.set("carrier", ZAUtil::carrierString());
    h.set("country", ZAUtil::countryString());
    h.set("timezone", ZAUtil::timezoneString());
    h.set("language", ZAUtil::languageString());
    h.set("package_name", ZAUtil::appPackageNameString());
    h.set("display_name", ZAUtil::appDisplayNameString());
    if (!ZazerAgent::wrapperType().empty()) {
        h.set("wrapper_type", ZazerAgent::wrapperType());
        h.set("wrapper_version", ZazerAgent::wrapperVersion());
    }
    if (auto idfa = ZAUtil::deviceIDAdverString(); !idfa.empty()) h.set("idfa", idfa);
    if (auto idfv = ZAUtil::deviceIDVendorString(); !idfv.empty()) h.set("idfv", idfv);
    return h;
}

void ZazerAgentInternal::requestStarted(const std::shared_ptr<HXHTTPRequest>& request) {
    std::lock_guard g(requestsLock_);
    requests_.push_back(request);
    if (shuttingDown_) request->cancel();
}

void ZazerAgentInternal::requestEnded(const std::shared_ptr<HXHTTPRequest>& request) {
    std::lock_guard g(requestsLock_);
    requests_.erase(std::remove(requests_.begin(), requests_.end(), request), requests_.end());
}

void ZazerAgentInternal::shutdown() {
    shuttingDown_ = true;
    {
        std::lock_guard g(requestsLock_);
        for (auto& r : requests_) r->cancel();
    }
    double until = double(std::chrono::duration_cast<std::chrono::milliseconds>(
                              std::chrono::steady_clock::now().time_since_epoch()).count()) / 1000.0 + 3.0;
    auto now = [] {
        return double(std::chrono::duration_cast<std::chrono::milliseconds>(
                          std::chrono::steady_clock::now().time_since_epoch()).count()) / 1000.0;
    };
    while (now() < until && (sendQueue_->operationCount() > 0 || onlineQueue_->operationCount() > 0)) {
        {
            std::lock_guard g(requestsLock_);
            for (auto& r : requests_) r->cancel();
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    onCreateQueueWaiting([] {}, std::max(0.0, until - now()));
    queue_->stop();
}

void ZazerAgentInternal::commitJob() {
    if (shuttingDown_) {
        clearJobData();
        jobRunning = false;
        return;
    }
    auto json = job->toJsonWithHeader(header());
    if (!json) {
        clearJobData();
        jobRunning = false;
        return;
    }
    ZazerAgent::log("(Request  Applog) content=" + *json);
    auto worker = std::make_shared<ZAWorker>();
    worker->json = "content=" + ZAUtil::urlEncode(*json);
    worker->agentInternal = std::static_pointer_cast<ZazerAgentInternal>(shared_from_this());
    ++operationsBegun;
    sendQueue_->addOperation(worker);
}
