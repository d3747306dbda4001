// The pictures tab's content: picture sets keyed by how many days before the portal's today
// they were published (so moving the clock moves them), and the picture-news list.
#include <cmath>
#include <cstdio>

#include "platform/foundation/NSDate.h"
#include "platform/foundation/RunLoop.h"
#include "tools/demoportal/Content.h"

namespace demoportal {
namespace {

std::string pictureAddress(const std::string& file) { return "{{BASE}}/pictures/" + file; }

// "2014-3-7" as a date at 10:00 local time; nullopt for other text.
std::optional<double> dayDate(const std::string& text) {
    int y = 0, m = 0, d = 0, used = 0;
    if (std::sscanf(text.c_str(), "%d-%d-%d%n", &y, &m, &d, &used) != 3 || used != int(text.size())) return std::nullopt;
    if (m < 1 || m > 12 || d < 1 || d > NSCalendar::numberOfDaysInMonth(y, m)) return std::nullopt;
    return NSCalendar::currentCalendar().dateWithYear(y, m, d, 10);
}

Value setRecord(const Value& set, const std::string& id, double date, bool dropLast) {
    ValueArray images;
    const ValueArray* pictures = set["pictures"].asArray();
    std::size_t count = pictures ? pictures->size() : 0;
    if (dropLast && count > 1) --count;
    for (std::size_t i = 0; i < count; ++i) {
        const Value& p = (*pictures)[i];
        images.push_back(Value::dictionary({{"url", pictureAddress(p[0].stringValue())}, {"title", p[1]}}));
    }
    std::string lead = count ? (*pictures)[0][0].stringValue() : "";
    return Value::dictionary({
        {"contentIndexId", id},
        {"title", set["title"]},
        {"titleText", set["titleText"]},
        {"descriptionText", set["descriptionText"]},
        {"image", lead.empty() ? Value("") : Value(pictureAddress(lead))},
        {"link", "{{BASE}}/tupian/" + id + ".html"},
        {"date", std::to_string(static_cast<long long>(date))},
        {"images", Value(std::move(images))},
    });
}

}  // namespace

Value pictureDayRecords(const Content& content, const std::string& dateline, const std::string& variant) {
    auto date = dayDate(dateline);
    const Value& data = content.pictureSets;
    const ValueArray* sets = data["sets"].asArray();
    if (!date || !sets || sets->empty()) return Value(ValueArray{});
    auto calendar = NSCalendar::currentCalendar();
    long long daysAgo = static_cast<long long>(
        std::llround((calendar.startOfDayForDate(Clock::now()) - calendar.startOfDayForDate(*date)) / 86400.0));
    const Value& days = data["days"];
    // Nothing in the future, nothing too old, and a few empty days.
    if (daysAgo < 0 || daysAgo > days["last"].longLongValue() ||
        daysAgo % days["emptyEvery"].longLongValue() == days["emptyAt"].longLongValue())
        return Value(ValueArray{});
    std::string shrinking = data["shrinking"].stringValue();
    char stamp[16];
    std::snprintf(stamp, sizeof stamp, "%04d%02d%02d", calendar.year(*date), calendar.month(*date), calendar.day(*date));
    ValueArray records;
    std::size_t count = 2 + static_cast<std::size_t>(daysAgo % 3);
    for (std::size_t j = 0; j < count; ++j) {
        const Value& set = (*sets)[(static_cast<std::size_t>(daysAgo) * 3 + j) % sets->size()];
        bool shrinks = set["key"].stringValue() == shrinking;
        // The shrinking set has one id wherever it shows, so a client sees the same set lose a picture.
        std::string id = shrinks ? "tp-" + shrinking : "tp-" + std::string(stamp) + "-" + std::to_string(j);
        records.push_back(setRecord(set, id, *date, shrinks && variant == "shrink"));
    }
    // One set is published on two days: yesterday and three days ago.
    if (daysAgo == 1 || daysAgo == 3) {
        const Value& shared = data["shared"];
        records.push_back(setRecord(shared, shared["contentIndexId"].stringValue(), *date, false));
    }
    return Value(std::move(records));
}

ValueArray pictureNewsItems(const Content& content) {
    ValueArray items;
    const ValueArray* news = content.pictureSets["news"].asArray();
    if (!news) return items;
    double today = NSCalendar::currentCalendar().startOfDayForDate(Clock::now()) + 9 * 3600;
    for (const Value& n : *news) {
        // Each item's pictures have addresses of their own (the query names the item), as a
        // portal's published pictures do, though items share the sample files.
        std::string own = "?news=" + n["id"].stringValue();
        ValueArray images;
        if (const ValueArray* pictures = n["pictures"].asArray())
            for (const Value& p : *pictures)
                images.push_back(Value::dictionary({{"url", pictureAddress(p[0].stringValue()) + own}, {"title", p[1]}}));
        double date = today - 86400.0 * n["daysAgo"].doubleValue();
        items.push_back(Value::dictionary({
            {"contentIndexId", n["id"]},
            {"title", n["title"]},
            {"descriptionText", n["description"]},
            {"image", pictureAddress(n["image"].stringValue()) + own},
            {"link", "{{BASE}}/tupian/" + n["id"].stringValue() + ".html"},
            {"date", std::to_string(static_cast<long long>(date))},
            {"images", Value(std::move(images))},
        }));
    }
    return items;
}

}  // namespace demoportal
