/*
 * Fakes two peer applications in the same process by registering URL-scheme handlers through
 * install. Chirp's handler reads the record that the application left on a pasteboard under the id
 * taken from the URL, consuming it. It copies the record to "chirp_inbox", leaves its own answer
 * under the same id, and returns by opening "<id>://oauth?ret=0". Xinghe's handler reads
 * callback_uri and either answers at once (cancel, error) or posts the configured reader's
 * credentials to the sso_token endpoint and returns the token or an error on the callback. The
 * pasteboards are the only shared state, and the system version decides which one carries records.
 */
#include "tools/peers/Peers.h"

#include <cstdio>
#include <cstdlib>

#include "JJApi/AppCommunicate.h"
#include "JXCodec/JSONDecoder.h"
#include "platform/foundation/NSString.h"
#include "platform/uikit/NSURLConnection.h"
#include "platform/uikit/UIApplication.h"
#include "platform/uikit/UIPasteboard.h"

namespace peers {

namespace {

// The exchange record as Chirp keeps it: from system version 7 on the general pasteboard, before
// on "chirp_data" (with the data apart on "chirp_file"), under "content", as a binary property
// list keyed by the application id. Written here by the contract, not through the reader's own
// client, so that a client that strays from it finds no answer.
bool systemSevenOrLater() { return std::strtod(UIDevice::currentDevice()->systemVersion().c_str(), nullptr) > 6.9; }

// The version string is read as a number above 6.9, so "7.0" uses the general pasteboard and "6.1"
// the named "chirp_data" board, created if absent. takeRecord and leaveRecord both go through
// this, so they read and write the same board.
std::shared_ptr<UIPasteboard> dataPasteboard() {
    return systemSevenOrLater() ? UIPasteboard::generalPasteboard() : UIPasteboard::pasteboardWithName("chirp_data", true);
}

// Clears "content" before parsing, so a record is consumed even when it turns out malformed. Only
// a dictionary at the top level, holding a dictionary under id, yields a record.
std::optional<ValueDictionary> takeRecord(const std::string& id) {
    auto board = dataPasteboard();
    auto data = board->dataForPasteboardType("content");
    board->setData(Bytes{}, "content");
    auto all = ChirpApiUtil::propertyListFromData(data);
    const Value* entry = all && all->isDictionary() ? all->asDictionary()->get(id) : nullptr;
    if (!entry || !entry->isDictionary()) return std::nullopt;
    return *entry->asDictionary();
}

// Replaces the whole content with a dictionary holding only this id. If serialization fails,
// nothing is written. On older systems "chirp_file" is emptied as well.
void leaveRecord(const std::string& id, const ValueDictionary& record) {
    ValueDictionary all;
    all.set(id, Value(record));
    if (auto data = ChirpApiUtil::dataFromPropertyList(Value(all))) dataPasteboard()->setData(*data, "content");
    if (!systemSevenOrLater())
        if (auto file = UIPasteboard::pasteboardWithName("chirp_file", true)) file->setData(Bytes{}, "content");
}

std::optional<std::string> param(const std::string& url, const std::string& name) {
    for (const auto& pair : componentsSeparatedByString(url.substr(url.find('?') == std::string::npos ? url.size() : url.find('?') + 1), "&")) {
        auto eq = pair.find('=');
        if (eq != std::string::npos && pair.substr(0, eq) == name)
            return stringByReplacingPercentEscapesUsingEncoding(pair.substr(eq + 1), NSUTF8StringEncoding).value_or(pair.substr(eq + 1));
    }
    return std::nullopt;
}

void installChirp(const std::string& mode, const Config& config) {
    // "chirp" is registered with no handler; only "jiujiu" URLs are answered.
    UIApplication::registerURLScheme("chirp", config.chirpBundleId);
    UIApplication::registerURLScheme("jiujiu", config.chirpBundleId, [mode, config](const std::shared_ptr<NSURL>& url) {
        // "jiujiu://app/<id>/sendreq/?"
        std::string text = url->absoluteString();
        auto at = text.find("app/");
        if (at == std::string::npos) return;
        std::string id = text.substr(at + 4, text.find('/', at + 4) - at - 4);
        if (auto received = takeRecord(id)) {
            auto inbox = UIPasteboard::pasteboardWithName("chirp_inbox", true);
            inbox->setPersistent(true);
            if (auto data = ChirpApiUtil::dataFromPropertyList(Value(*received))) inbox->setData(*data, "content");
            const Value* command = received->get("command");
            std::printf("chirp: took command %s from %s\n", command ? command->stringValue().c_str() : "", id.c_str());
        }
        // An answer is left and the return made even when no record was taken.
        ValueDictionary answer;
        if (mode == "show") {
            answer = {{"command", "1010"}, {"returnFromApp", "0"}, {"result", "0"}, {"title", "啾啾消息"},
                      {"description", "来自啾啾的一条消息"}, {"objectType", "7"}, {"extInfo", "chirp-ext-1"}};
        } else {
            // Refuse differs from the default mode only in result "-2".
            answer = {{"command", "2020"}, {"returnFromApp", "1"}, {"result", mode == "refuse" ? "-2" : "0"}};
        }
        leaveRecord(id, answer);
        // Flushes so the log line is out before control goes back to the application.
        std::fflush(stdout);
        UIApplication::sharedApplication()->returnFromPeer(NSURL::URLWithString(id + "://oauth?ret=0"), config.chirpBundleId);
    });
}

void installXinghe(const std::string& mode, const Config& config) {
    auto handler = [mode, config](const std::shared_ptr<NSURL>& url) {
        std::string text = url->absoluteString();
        // Without callback_uri there is nowhere to answer, so the handler returns doing nothing.
        std::string callback = param(text, "callback_uri").value_or("");
        auto answer = [config](const std::string& address) {
            UIApplication::sharedApplication()->returnFromPeer(NSURL::URLWithString(address), config.xingheBundleId);
        };
        if (callback.empty()) return;
        if (mode == "cancel") return answer(callback + "?sso_error_user_cancelled=1");
        if (mode == "error") return answer(callback + "?error=expired_token&error_code=21327&error_description=expired%20token");
        auto request = NSMutableURLRequest::requestWithURL(NSURL::URLWithString(config.xingheHost + "/2/oauth2/sso_token"));
        request->setHTTPMethod("POST");
        request->setValue_forHTTPHeaderField(std::string("application/x-www-form-urlencoded"), "Content-Type");
        // Forwards the client_id from the incoming URL, with user and password from config, each
        // escaped as a form component.
        std::string body = "client_id=" + queryComponentEscape(param(text, "client_id").value_or("")) + "&username=" +
                           queryComponentEscape(config.xingheUser) + "&password=" + queryComponentEscape(config.xinghePassword);
        request->setHTTPBody(Bytes(body.begin(), body.end()));
        NSURLConnection::sendAsynchronousRequest(request, [callback, answer](const std::shared_ptr<NSURLResponse>&, const Bytes& data,
                                                                            const std::shared_ptr<NSError>& error) {
            // A transport error or a body that decodes to no "access_token" string gives the
            // server_error answer.
            Value reply = error ? Value() : JXPlainValue(JXCodecDeserializing::objectFromJSONData(data));
            if (!reply["access_token"].isString()) return answer(callback + "?error=server_error&error_code=21301&error_description=no%20sign-in");
            answer(callback + "?access_token=" + queryComponentEscape(reply["access_token"].stringValue()) +
                   "&remind_in=3600&expires_in=3600&uid=" + queryComponentEscape(reply["uid"].stringValue()));
        });
    };
    UIApplication::registerURLScheme("xingheweibosso", config.xingheBundleId, handler);
    // The second scheme is registered only on the pad idiom, with the same handler.
    if (UIDevice::currentDevice()->userInterfaceIdiom() == UIUserInterfaceIdiomPad)
        UIApplication::registerURLScheme("xingheweibohdsso", config.xingheBundleId, handler);
}

}  // namespace

// Each comma-separated item is name or name:mode. Items are installed in order, so on the first
// bad item the message is returned with the earlier peers already installed.
std::string install(const std::string& list, const Config& config) {
    for (const auto& item : componentsSeparatedByString(list, ",")) {
        auto colon = item.find(':');
        std::string name = item.substr(0, colon), mode = colon == std::string::npos ? "" : item.substr(colon + 1);
        if (name == "chirp" && (mode.empty() || mode == "refuse" || mode == "show")) {
            installChirp(mode, config);
        } else if (name == "xinghe" && (mode.empty() || mode == "cancel" || mode == "error")) {
            installXinghe(mode, config);
        } else {
            return "unknown peer \"" + item + "\" (chirp, chirp:refuse, chirp:show, xinghe, xinghe:cancel, xinghe:error)";
        }
    }
    return "";
}

}  // namespace peers
