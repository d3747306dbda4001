/*
 * Finds this device's shared identifier from the hundred named pasteboard slots and this
 * application's own dictionary in the preferences, then keeps the answer in a process-wide cache.
 * valueWithError does all the work under the cache's lock. It counts the ids the slots hold and
 * picks the most frequent, then compares that with the local copy. It claims a free slot when this
 * application has none, saves the dictionary when it changed and reports how the answer was found.
 * setOptOut and forgetCachedValue empty the cache, so the next call scans the slots again.
 */
#include "ZazerAgent/ZazerAgentSharedUDID.h"

#include <cstdio>
#include <map>
#include <mutex>
#include <random>

#include "ZazerAgent/ZAUtil.h"
#include "platform/device/DeviceFacts.h"
#include "platform/foundation/NSKeyedArchiver.h"
#include "platform/foundation/NSUserDefaults.h"
#include "platform/foundation/RunLoop.h"
#include "platform/uikit/UIPasteboard.h"

namespace {

// The keys are allocated and never destroyed, so they stay valid even for code that runs during
// static destruction.
const std::string& kKey = *new std::string("SharedUDID");
const std::string& kAppUID = *new std::string("SharedUDID_appUID");
const std::string& kCreated = *new std::string("SharedUDID_createdTS");
const std::string& kSlot = *new std::string("SharedUDID_slot");
const std::string& kOptOut = *new std::string("SharedUDID_optOutTS");
const std::string& kSlotPrefix = *new std::string("org.SharedUDID.slot.");
const std::string& kPasteboardType = *new std::string("org.SharedUDID");
constexpr int kSlots = 100;

struct Cache {
    std::mutex lock;
    std::optional<std::string> value;
    long code = 0;
};
Cache& cache() {
    static Cache& c = *new Cache;
    return c;
}

std::shared_ptr<NSError> makeError(long code, const std::string& description) {
    ValueDictionary info;
    info.set("description", description);
    return NSError::errorWithDomain(kSharedUDIDErrorDomain, code, Value(std::move(info)));
}

// A new identifier: the lowercased MD5 text of a fresh UUID, then eight hex digits from one shared
// random engine, whose draws the lock makes take turns across threads.
std::string freshSharedUDID() {
    std::string md5 = ZAUtil::md5Value(DeviceFacts::makeUUID());
    for (auto& c : md5) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    static std::mt19937 engine{std::random_device{}()};
    static std::mutex lock;
    std::uint32_t r;
    {
        std::lock_guard g(lock);
        r = engine();
    }
    char tail[16];
    std::snprintf(tail, sizeof tail, "%08x", static_cast<unsigned>(r % 4294967295u));
    return md5 + tail;
}

// Nothing comes back when the named pasteboard does not exist (it is not created here), holds no
// data of the SharedUDID type, or unarchives to something other than a dictionary.
std::optional<ValueDictionary> readSlot(const std::string& name) {
    auto board = UIPasteboard::pasteboardWithName(name, false);
    if (!board) return std::nullopt;
    auto data = board->dataForPasteboardType(kPasteboardType);
    if (!data) return std::nullopt;
    Value v = NSKeyedUnarchiver::unarchiveObjectWithData(*data);
    if (auto d = v.asDictionary()) return *d;
    return std::nullopt;
}

// Gives a reference to one shared empty Value when the key is absent, so callers read fields
// without checking first.
const Value& field(const ValueDictionary& d, const std::string& key) {
    static const Value& none = *new Value;
    auto v = d.get(key);
    return v ? *v : none;
}

}  // namespace

std::string ZazerAgentSharedUDID::value() { return valueWithError(nullptr); }

std::string ZazerAgentSharedUDID::valueWithError(std::shared_ptr<NSError>* error) {
    std::lock_guard g(cache().lock);
    // A cached answer is reported with code 0 whatever code the first call gave, the opt-out's
    // forty zeros included.
    if (cache().value) {
        if (error) *error = makeError(0, "SharedUDID in cache from first call");
        return *cache().value;
    }
    auto defaults = NSUserDefaults::standardUserDefaults();
    auto stored = defaults->dictionaryForKey(kKey);
    ValueDictionary local = stored.value_or(ValueDictionary{});
    std::string localId = field(local, kKey).stringValue();
    std::string slotName = field(local, kSlot).stringValue();
    std::optional<double> optOut = field(local, kOptOut).asDate();
    std::string appUID = field(local, kAppUID).stringValue();
    if (appUID.empty()) appUID = DeviceFacts::makeUUID();

    std::string freeSlot;
    std::map<std::string, int> counts;
    std::string mostReliable;
    int best = 0;
    // The id that first reaches the highest count wins: with slots holding A, B, B the counts go A
    // 1, B 1, B 2, and B is picked; a tie keeps the earlier id.
    for (int i = 0; i < kSlots; ++i) {
        std::string name = kSlotPrefix + std::to_string(i);
        auto slot = readSlot(name);
        std::string id = slot ? field(*slot, kKey).stringValue() : std::string();
        if (id.empty()) {
            if (freeSlot.empty()) freeSlot = name;
            continue;
        }
        if (++counts[id] > best) {
            best = counts[id];
            mostReliable = id;
        }
        // The slot carrying this application's app id becomes its slot; a local opt-out date is
        // then replaced by that slot's, which may have none.
        if (field(*slot, kAppUID).stringValue() == appUID) {
            slotName = name;
            if (optOut) optOut = field(*slot, kOptOut).asDate();
        }
    }

    bool discrepancy = false;
    bool save = false;
    // An existing local id is kept; disagreeing with the slots only raises the discrepancy code.
    if (!localId.empty()) {
        discrepancy = !mostReliable.empty() && mostReliable != localId;
    } else {
        localId = mostReliable.empty() ? freshSharedUDID() : mostReliable;
        // Only when no dictionary was stored at all are the id, app id and creation date written
        // into it.
        if (!stored) {
            local.set(kKey, localId);
            local.set(kAppUID, appUID);
            local.set(kCreated, Value::date(Clock::now()));
            save = true;
        }
    }
    // A slot is claimed only when one is free and this application has no slot name, or its
    // recorded slot is that first free one; the slot gets the whole dictionary, slot name
    // included.
    if (!freeSlot.empty() && (slotName.empty() || slotName == freeSlot)) {
        auto board = UIPasteboard::pasteboardWithName(freeSlot, true);
        if (board) {
            board->setPersistent(true);
            local.set(kSlot, freeSlot);
            if (auto archive = NSKeyedArchiver::archivedDataWithRootObject(Value(local)))
                board->setData(*archive, kPasteboardType);
            save = true;
        }
    }
    if (save) {
        defaults->setObject(Value(local), kKey);
        defaults->synchronize();
    }

    std::string answer;
    long code = 0;
    std::string description;
    if (optOut) {
        // An opt-out answers forty zeros with code 1, whatever id was found.
        answer = std::string(40, '0');
        code = 1;
        description = "Application with unique id " + appUID + " is opted-out from SharedUDID as of " +
                      Value::date(*optOut).description();
    } else {
        answer = localId;
        code = discrepancy ? 2 : 0;
        description = discrepancy ? "Found a discrepancy between stored SharedUDID (reliable) and redundant copies; "
                                    "one of the apps on the device is most likely corrupting the SharedUDID protocol"
                                  : "SharedUDID succesfully retrieved";
    }
    if (error) *error = makeError(code, description);
    cache().value = answer;
    cache().code = code;
    return answer;
}

// Only the preferences change here; the cache is dropped so the next value call reads the
// dictionary and the slots again.
void ZazerAgentSharedUDID::setOptOut(bool optOut) {
    auto defaults = NSUserDefaults::standardUserDefaults();
    ValueDictionary local = defaults->dictionaryForKey(kKey).value_or(ValueDictionary{});
    if (optOut)
        local.set(kOptOut, Value::date(Clock::now()));
    else
        local.remove(kOptOut);
    defaults->setObject(Value(local), kKey);
    defaults->synchronize();
    forgetCachedValue();
}

void ZazerAgentSharedUDID::forgetCachedValue() {
    std::lock_guard g(cache().lock);
    cache().value.reset();
    cache().code = 0;
}
