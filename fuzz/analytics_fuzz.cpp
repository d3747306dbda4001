// The analytics client's files as a device may hold them (any bytes). The cache file: session
// start reads it into the lists, the upload's text is made from them, the posted records leave the
// lists and the rest is written back; a crash record appended to the file itself is then its last
// error record. The shared device id's pasteboard slots (other applications write them): the id
// is still found.
#include <fstream>

#include "ZazerAgent/ZAUtil.h"
#include "ZazerAgent/ZazerAgentInternal.h"
#include "ZazerAgent/ZazerAgentSharedUDID.h"
#include "platform/uikit/UIPasteboard.h"
#include "platform/foundation/NSBundle.h"
#include "platform/foundation/NSUserDefaults.h"
#include "platform/foundation/PropertyList.h"
#include "fuzz/FuzzSupport.h"

namespace {
void sharedIdSlots(FuzzedDataProvider& fdp) {
    std::vector<std::string> used;
    while (fdp.remaining_bytes() > 0 && used.size() < 3) {
        std::string name = "org.SharedUDID.slot." + std::to_string(fdp.ConsumeIntegralInRange(0, 99));
        auto archive = fdp.ConsumeRandomLengthString(4096);
        auto board = UIPasteboard::pasteboardWithName(name, true);
        board->setData(Bytes(archive.begin(), archive.end()), "org.SharedUDID");
        used.push_back(name);
    }
    NSUserDefaults::standardUserDefaults()->removeObjectForKey("SharedUDID");
    ZazerAgentSharedUDID::forgetCachedValue();
    std::shared_ptr<NSError> error;
    FUZZ_CHECK(!ZazerAgentSharedUDID::valueWithError(&error).empty(), "no device id");
    for (int i = 0; i < 100; ++i) UIPasteboard::removePasteboardWithName("org.SharedUDID.slot." + std::to_string(i));
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static auto agent = [] {
        std::string home = fuzzsupport::useTemporaryHome();
        NSBundle::setMainBundleResourcePath(std::string(LANYU_SOURCE_DIR) + "/resources");
        UIPasteboard::setStorageDirectory(home + "/pasteboards");
        return std::make_shared<ZazerAgentInternal>();
    }();
    FuzzedDataProvider fdp(data, size);
    if (fdp.ConsumeBool()) {
        sharedIdSlots(fdp);
        return 0;
    }
    bool crashedThisVersion = fdp.ConsumeBool();
    auto file = fdp.ConsumeRemainingBytes<char>();
    std::string path = ZazerAgentInternal::cacheFilePath();
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    std::ofstream(path, std::ios::binary | std::ios::trunc).write(file.data(), std::streamsize(file.size()));

    auto defaults = NSUserDefaults::standardUserDefaults();
    if (crashedThisVersion) defaults->setObject(Value(ZAUtil::appVersionString()), "ZAAppVersion");
    else defaults->removeObjectForKey("ZAAppVersion");
    agent->clearInstanceAndJobData();
    agent->loadJobFromFileAndInstance();
    agent->fillJobData();
    // Whatever the file held, the records read from it can be posted (else none ever would be).
    auto posted = agent->job->toJsonWithHeader(ValueDictionary{});
    FUZZ_CHECK(!agent->job->hasTask() || posted.has_value(), Value(agent->job->toDictionary(false)).description());
    agent->removeInstanceDataInJobData();
    agent->clearJobData();
    agent->jobToFile();

    ValueDictionary record;
    record.set("context", "fuzz");
    ZazerAgentInternal::appendErrorToFile(record);
    auto written = ZazerAgentInternal::loadJobDataFromFile(true);
    const Value* body = written.get("body");
    FUZZ_CHECK(body && body->asDictionary(), "no body after appending a crash record");
    const Value* errors = body->asDictionary()->get("error");
    FUZZ_CHECK(errors && errors->asArray() && !errors->asArray()->empty() && errors->asArray()->back() == Value(record),
               Value(written).description());
    return 0;
}
