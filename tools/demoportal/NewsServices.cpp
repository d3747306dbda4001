// The news, comment, vote and push services of the api host.
#include <algorithm>
#include <cmath>
#include <set>
#include <sstream>

#include "tools/demoportal/Content.h"

namespace demoportal {

namespace {

constexpr const char* kNewDatetime = "2026-03-02 12:00";   // new comments carry a fixed date
constexpr long long kContentNow = 1772438400;              // the content's own "now": 2026-03-02 08:00 UTC

// One page of a list by "perPageCount" and "currentPage" (all of it when "paging" is false).
Value page(const ValueArray& items, const Value& params) {
    ValueArray out;
    // Defaults are 10 per page, page 1, and paging on unless "paging" is given and false.
    long long perPage = params["perPageCount"].isNull() ? 10 : params["perPageCount"].longLongValue();
    long long current = params["currentPage"].isNull() ? 1 : params["currentPage"].longLongValue();
    bool paging = params["paging"].isNull() || params["paging"].boolValue();
    if (!paging) {
        out = items;
    } else if (perPage > 0 && current > 0 && static_cast<unsigned long long>(current - 1) * perPage < items.size()) {
        std::size_t from = static_cast<std::size_t>((current - 1) * perPage);
        std::size_t to = std::min(items.size(), from + static_cast<std::size_t>(perPage));
        out.assign(items.begin() + static_cast<long>(from), items.begin() + static_cast<long>(to));
    }
    return Value::dictionary({{"record", Value(std::move(out))}, {"totalCount", static_cast<long long>(items.size())}});
}

// "a,b": the whole-city items (county 0) and those of the districts named.
ValueArray byCounty(const ValueArray& items, const std::string& county) {
    // "3,5" keeps items of county 0, 3 or 5; empty parts are skipped, and a text with no ids at
    // all (such as "" or ",") returns every item unfiltered.
    std::set<long long> chosen;
    std::stringstream in(county);
    for (std::string part; std::getline(in, part, ',');)
        if (!part.empty()) chosen.insert(stringLongLongValue(part));
    if (chosen.empty()) return items;
    ValueArray out;
    for (const Value& item : items) {
        long long c = item["county"].longLongValue();
        if (c == 0 || chosen.count(c)) out.push_back(item);
    }
    return out;
}

// Searches each list group, then each carousel group, then the articles; the first item whose
// contentIndexId matches wins, and null means no match.
const Value* findContent(const Content& content, const std::string& id) {
    auto search = [&](const Value& list) -> const Value* {
        for (const Value& item : arrayOf(list))
            if (item["contentIndexId"].stringValue() == id) return &item;
        return nullptr;
    };
    for (const char* group : {"lists", "carousel"})
        if (const ValueDictionary* d = content.news[group].asDictionary())
            for (const auto& [name, list] : *d)
                if (const Value* found = search(list)) return found;
    return search(content.news["articles"]);
}

Value textResult(const char* text) { return Value(text); }

}  // namespace

// Comment and vote handlers hold c->lock while they read or replace comments, polls, nextId and
// voted; the news handlers read without it.
void registerNewsServices(Services& services, Content& content) {
    Content* c = &content;
    services.addMethods("api", "/news/service/iphone/jsonrpc", {
        {"getContentList", [c](const Request& r, std::string&) -> Value {
             std::string channel = textParam(r.params, "channel");
             if (textParam(r.params, "top") == "1") return page(arrayOf(c->news["carousel"][channel]), r.params);
             if (channel == "tupian") {
                 std::string day = textParam(r.params, "dateline");
                 // A dateline returns that day's records with a fixed page of 1 and no totalCount.
                 if (!day.empty()) return Value::dictionary({{"record", pictureDayRecords(*c, day, r.variant)}, {"page", 1}});
                 return page(pictureNewsItems(*c), r.params);
             }
             ValueArray items = arrayOf(c->news["lists"][channel]);
             if (items.empty()) items = arrayOf(c->videos[channel]);
             // The county filter applies only when the parameter is present.
             if (!r.params["county"].isNull()) items = byCounty(items, textParam(r.params, "county"));
             return page(items, r.params);
         }},
        {"getContentById", [c](const Request& r, std::string&) -> Value {
             const Value* found = findContent(*c, textParam(r.params, "contentIndexId"));
             // Unknown ids answer a null value, not an error.
             return found ? *found : Value();
         }},
        {"getAqi", [c](const Request& r, std::string&) -> Value {
             return c->news["aqi"][textParam(r.params, "area")];
         }},
    });

    services.addMethods("api", "/comment/service/jsonrpc", {
        {"getCommentCount", [c](const Request& r, std::string&) -> Value {
             std::lock_guard<std::mutex> guard(c->lock);
             std::string id = textParam(r.params, "contentIndexId");
             // A stored count overrides counting, so a stored "12" is returned even when the list
             // holds a single comment for the id.
             const Value& count = c->comments["counts"][id];
             if (!count.isNull()) return count;
             long long n = 0;
             for (const Value& e : arrayOf(c->comments["comments"])) n += e["contentIndexId"].stringValue() == id;
             // A counted total is returned as text, like stored counts usually are.
             return Value(std::to_string(n));
         }},
        {"getCommentList", [c](const Request& r, std::string&) -> Value {
             std::lock_guard<std::mutex> guard(c->lock);
             std::string id = textParam(r.params, "contentIndexId");
             ValueArray mine;
             for (const Value& e : arrayOf(c->comments["comments"]))
                 if (e["contentIndexId"].stringValue() == id) mine.push_back(e);
             // Comments come out in stored order, which is newest first because each new comment
             // is inserted at the front.
             return page(mine, r.params);
         }},
        {"getLastComment", [c](const Request& r, std::string&) -> Value {
             std::lock_guard<std::mutex> guard(c->lock);
             return page(arrayOf(c->comments["followups"]), r.params);
         }},
        {"comment", [c](const Request& r, std::string& note) -> Value {
             std::string id = textParam(r.params, "contentIndexId");
             std::string text = textParam(r.params, "content");
             // Validation happens before the lock; a text of only spaces, tabs or line breaks
             // counts as empty.
             if (id.empty()) return textResult("评论的文章不存在");
             if (text.find_first_not_of(" \t\r\n") == std::string::npos) return textResult("评论不能为空");
             // The article lookup reads only news, so it runs outside the lock; it supplies the
             // follow-up title.
             const Value* article = findContent(*c, id);
             std::lock_guard<std::mutex> guard(c->lock);
             // nextId is shared by every caller, so it is read and bumped under the lock to keep
             // ids unique.
             std::string commentId = std::to_string(c->nextId++);
             ValueDictionary added;
             added.set("id", commentId);
             added.set("contentIndexId", id);
             added.set("username", textParam(r.params, "username"));
             added.set("nickname", textParam(r.params, "nickname"));
             added.set("content", text);
             added.set("datetime", kNewDatetime);
             added.set("image", Value());
             // The list is copied, extended and stored back whole, so the change appears only once
             // set is called.
             ValueArray list = arrayOf(c->comments["comments"]);
             list.insert(list.begin(), Value(added));
             c->comments.set("comments", Value(std::move(list)));
             // The follow-ups list shows it too, newest first.
             ValueDictionary followup;
             for (const char* key : {"id", "contentIndexId", "nickname", "username"}) followup.set(key, *added.get(key));
             // An id that matches no article still gets its comment stored, with an empty title.
             followup.set("title", article ? (*article)["title"] : Value(""));
             followup.set("content", text);
             followup.set("onlineDatetime", std::string(kNewDatetime) + ":00");
             followup.set("createDatetime", std::string(kNewDatetime) + ":00");
             ValueArray followups = arrayOf(c->comments["followups"]);
             followups.insert(followups.begin(), Value(std::move(followup)));
             c->comments.set("followups", Value(std::move(followups)));
             // The count keeps its form: a text stays a text.
             Value counts = c->comments["counts"];
             // "12" becomes "13" and 12 becomes 13. An id with no stored count gets none, so
             // getCommentCount falls back to counting the list, which already includes this
             // comment.
             const Value& old = counts[id];
             if (old.isNumber()) {
                 counts.set(id, old.longLongValue() + 1);
             } else if (!old.isNull()) {
                 counts.set(id, std::to_string(old.longLongValue() + 1));
             }
             c->comments.set("counts", counts);
             // The note carries the new comment's id.
             note = "comment " + commentId;
             return textResult("评论成功");
         }},
    });

    services.addMethods("api", "/vote/service/jsonrpc", {
        {"getVoteList", [c](const Request& r, std::string&) -> Value {
             std::lock_guard<std::mutex> guard(c->lock);
             return page(arrayOf(c->polls["polls"]), r.params);
         }},
        {"vote", [c](const Request& r, std::string&) -> Value {
             // A refusal is an error reply; the options are the 1-based positions as texts.
             auto refuse = [](const char* text) { return MethodError{text}; };
             std::string id = textParam(r.params, "voteId");
             std::lock_guard<std::mutex> guard(c->lock);
             ValueArray polls = arrayOf(c->polls["polls"]);
             auto poll = std::find_if(polls.begin(), polls.end(), [&](const Value& p) { return p["id"].stringValue() == id; });
             // Checks run in order: missing poll, already voted, ended, then several choices in
             // single-choice mode (mode 0).
             if (poll == polls.end()) throw refuse("投票不存在");
             // voted is keyed only by the poll id, so after one vote from anyone, every later vote
             // on that poll is refused.
             if (c->voted.count(id)) throw refuse("已投过");
             if ((*poll)["endTime"].longLongValue() < kContentNow) throw refuse("投票已结束");
             std::set<long long> chosen;
             // Options ["1","3"] raise the first and third entries.
             for (const Value& o : arrayOf(r.params["options"])) chosen.insert(stringLongLongValue(o.stringValue()));
             if ((*poll)["mode"].intValue() == 0 && chosen.size() > 1) throw refuse("只能选择一项");
             ValueArray options = arrayOf((*poll)["options"]);
             double total = 0;
             int raised = 0;
             // Positions outside 1..size are ignored. Work happens on a copy, so a refusal
             // afterwards leaves the stored poll unchanged.
             for (std::size_t i = 0; i < options.size(); ++i) {
                 Value& o = options[i];
                 if (chosen.count(static_cast<long long>(i + 1))) {
                     o.set("count", o["count"].longLongValue() + 1);
                     ++raised;
                 }
                 total += o["count"].doubleValue();
             }
             if (raised == 0) throw refuse("至少选择一项");
             // Percentages round to one decimal: counts 1 and 2 (total 3) give 33.3 and 66.7.
             for (Value& o : options) o.set("percent", total > 0 ? std::round(1000.0 * o["count"].doubleValue() / total) / 10 : 0.0);
             poll->set("options", Value(std::move(options)));
             c->polls.set("polls", Value(std::move(polls)));
             // The poll is marked voted only after the new counts are stored.
             c->voted.insert(id);
             return Value::dictionary({{"message", "投票成功"}});
         }},
    });

    services.addMethods("api", "/push/apns/service/jsonrpc", {
        {"addDeviceToken", [](const Request& r, std::string& note) -> Value {
             note = "status " + textParam(r.params, "status");
             return Value(true);
         }},
        {"addUserFeedBack", [](const Request& r, std::string&) -> Value {
             // Unlike comments, feedback of only whitespace is accepted; only an empty text is
             // refused.
             if (textParam(r.params, "content").empty()) throw MethodError{"反馈内容不能为空"};
             return Value(true);
         }},
    });
}

}  // namespace demoportal
