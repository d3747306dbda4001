// Replies of the portal decoded as the JSON-RPC client decodes them and mapped into records as the
// list screens map them: any reply body gives a verdict of the posting and account checks that
// agree with one another, records for every element of its record list, and records kept for
// offline reading that read back with the title they were stored with.
#include <map>

#include "Class/Database/NewsStore.h"
#include "Class/Database/TSDatabase.h"
#include "Class/JSON/NSString_LJJSON.h"
#include "Class/Model/NewsBean.h"
#include "Class/Request/ReplyCheck.h"
#include "platform/foundation/NSBundle.h"
#include "platform/foundation/NSString.h"
#include "fuzz/FuzzSupport.h"

namespace {
// The reply as the client hands it on: a UTF-8 body that decodes to a JSON dictionary.
std::optional<Value> decodedReply(const std::string& body) {
    auto text = stringWithData(Bytes(body.begin(), body.end()), NSUTF8StringEncoding);
    if (!text) return std::nullopt;
    auto reply = JSONValue(*text);
    if (!reply || !reply->isDictionary()) return std::nullopt;
    return reply;
}

void checks(const Value& reply) {
    ReplyOutcome posting = checkPostingReply(reply), account = checkAccountReply(reply);
    FUZZ_CHECK(!posting.success || !reply["result"].isNull(), "a success without a result");
    FUZZ_CHECK(!posting.success || reply["error"].isNull(), "a success with an error");
    FUZZ_CHECK(!(posting.success && posting.refusal), "a success with a refusal");
    FUZZ_CHECK(!account.success || posting.success, "an account success that is no posting success");
    FUZZ_CHECK(!(account.success && account.refusal), "an account success with a refusal");
}

// The records of a list reply: "result" -> "record", or "result" as the list itself.
const ValueArray* recordsOf(const Value& reply) {
    const Value& result = reply["result"];
    if (const ValueArray* list = result["record"].asArray()) return list;
    return result.asArray();
}

void records(const Value& reply, const std::string& style) {
    const ValueArray* list = recordsOf(reply);
    if (!list) return;
    std::map<std::string, std::string> titles;   // the last title stored for each record
    for (const Value& element : *list) {
        auto bean = NewsBean::beanWithRecord(element);
        FUZZ_CHECK(bean && bean->images(), "a record without its picture list");
        if (const ValueArray* images = element["images"].asArray())
            FUZZ_CHECK(bean->images()->size() == images->size(), "pictures lost");
        (void)bean->dateValue();
        if (!bean->newsID()) continue;
        storeNewsRecord(*bean, style);
        titles[*bean->newsID()] = bean->title().value_or("");
    }
    for (const auto& stored : storedNewsRecords(style)) {
        FUZZ_CHECK(stored && stored->newsID(), "a stored record without its id");
        auto it = titles.find(*stored->newsID());
        if (it == titles.end()) continue;
        FUZZ_CHECK(stored->title().value_or("") == it->second,
                   "stored " + it->second + "\nread back " + stored->title().value_or(""));
    }
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static bool once = [] {
        fuzzsupport::useTemporaryHome();
        NSBundle::setMainBundleResourcePath("/nonexistent");
        return true;
    }();
    (void)once;
    FuzzedDataProvider fdp(data, size);
    std::string style = fdp.ConsumeBool() ? "hot" : fdp.ConsumeRandomLengthString(8);
    auto reply = decodedReply(fdp.ConsumeRemainingBytesAsString());
    if (!reply) return 0;
    checks(*reply);
    std::filesystem::remove(TSDatabasePath());
    createTSDatabaseTables();
    records(*reply, style);
    return 0;
}
