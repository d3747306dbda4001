#pragma once
// The portal's content: the data files, read at start, and what requests change in memory
// (new comments, votes, accounts and check codes). Every member below `lock` is guarded by it.
#include <list>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "platform/foundation/Value.h"
#include "tools/demoportal/Pictures.h"
#include "tools/demoportal/Service.h"

namespace demoportal {

struct Content {
    // Reads every data file of the folder; false with the file and the reason on the first failure.
    bool load(const std::string& folder, std::string* error);

    std::string folder;
    Value news;       // news.json: "lists", "carousel", "articles", "aqi"
    Value pictures;   // pictures.json: "pictures"
    Value pictureSets;   // picturesets.json: the pictures tab's sets by day and the picture-news list
    Value boxes;      // geocode/boxes.json
    Value analytics;  // analytics.json: the configuration and update replies and their variants
    Value videos;     // videos.json: the video lists' items by channel ("shipin", "jiefang")
    Value xinghe;     // xinghe.json: the open interface's "clients" and "accounts"
    std::map<std::string, std::string> weather;   // pinyin -> document (blank text between elements removed)
    std::map<std::string, std::string> geocode;   // reply name -> document

    std::mutex lock;
    Value comments;   // comments.json: "comments", "counts", "followups"
    Value polls;      // polls.json: "polls"
    Value accounts;   // accounts.json: "accounts", "checkCode"
    std::set<std::string> voted;                   // poll ids voted on
    std::map<std::string, std::string> codesSent;  // phone -> check code
    int nextId = 9000;

    // The drawn pictures, newest use last: key "file WxH" -> bytes. Bounded by kPictureCacheBytes.
    static constexpr std::size_t kPictureCacheBytes = 8 * 1024 * 1024;
    std::list<std::pair<std::string, std::string>> pictureCache;
    std::size_t pictureCacheBytes = 0;
    PictureDrawer drawer;

    // The sample movies made so far: name -> MP4 bytes (guarded by movieLock, not lock).
    std::mutex movieLock;
    std::map<std::string, std::string> movies;
};

// Reads a JSON file into a value; false with the reason when it cannot.
bool readJSONFile(const std::string& path, Value& out, std::string* error);

void registerNewsServices(Services& services, Content& content);
void registerBlogService(Services& services, Content& content);
void registerPictureService(Services& services, Content& content);
void registerMapServices(Services& services, Content& content);
void registerAnalyticsServices(Services& services, Content& content);
// Whether a password matches a stored "pbkdf2-sha256$ROUNDS$SALT$HEX" hash.
bool accountPasswordMatches(const std::string& stored, const std::string& password);
void registerVideoServices(Services& services, Content& content);
// The pictures tab's "getContentList" answers (channel "tupian"): the sets of the day "dateline"
// ("2014-3-7", counted back from the portal's today), or the picture-news list.
Value pictureDayRecords(const Content& content, const std::string& dateline, const std::string& variant);
ValueArray pictureNewsItems(const Content& content);
void registerXingheServices(Services& services, Content& content);

// Whether a password matches a stored "pbkdf2-sha256$ROUNDS$SALT$HEX" hash.
bool passwordMatches(const std::string& stored, const std::string& password);

}  // namespace demoportal
