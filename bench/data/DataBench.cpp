// Side-by-side figures for the data road:
//  1. parsing and writing a 1 MB portal-like JSON reply: the codec, and the JX decoder, against nlohmann::json;
//  2. a 100-row list refresh the way the list screens store it (per row: open, select the row,
//     update or insert it, close) through LDDatabase against the same statements on the raw
//     SQLite C API.
#include <sqlite3.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "bench/BenchShort.h"
#include "Class/JSON/LJJSON.h"
#include "JXCodec/JSONDecoder.h"
#include "Class/LDDB/LDDatabaseAdditions.h"

namespace {

using Clock = std::chrono::steady_clock;

// Median time of `rounds` runs of fn, in milliseconds.
double medianMs(int rounds, const std::function<void()>& fn) {
    // Each run is timed alone and pushed, so the median below ignores one slow outlier; rounds
    // must be at least 1 for the index below to exist.
    std::vector<double> times;
    for (int i = 0; i < rounds; ++i) {
        auto t0 = Clock::now();
        fn();
        times.push_back(std::chrono::duration<double, std::milli>(Clock::now() - t0).count());
    }
    // After sorting, index size/2 is the middle run for odd counts; for an even count it picks the
    // upper of the two middle runs (4 runs give index 2).
    std::sort(times.begin(), times.end());
    return times[times.size() / 2];
}

// Appends unit `times` times; times 0 gives an empty string.
std::string repeatText(const std::string& unit, std::size_t times) {
    std::string out;
    for (std::size_t i = 0; i < times; ++i) out += unit;
    return out;
}

// A "getContentList" reply of about `bytes` bytes: records with Chinese texts, an HTML body
// with escapes, picture lists, numbers and nulls.
std::string portalReply(std::size_t bytes) {
    // Records are added whole until the text reaches `bytes`, so the reply overshoots by up to one
    // record plus the wrapper; n counts the records and becomes "total".
    std::string records;
    int n = 0;
    // The doubled backslashes leave \" and \n escapes in the JSON text, so the parsers must
    // unescape them inside the HTML body.
    const std::string body = repeatText("<p>岚屿网讯 记者从上海市有关部门获悉，\\\"浦东新区\\\"今日发布新举措。</p>\\n", 24);
    while (records.size() < bytes) {
        // A comma goes before every record but the first.
        if (n) records += ",";
        // Ids start at 1000000, so each record's id, image and link are distinct.
        std::string id = std::to_string(1000000 + n);
        records += "{\"contentIndexId\":\"" + id + "\",\"title\":\"上海市民生新闻第" + id +
                   "号：城市更新与交通出行\",\"titleText\":null,\"descriptionText\":\"\\n本市今日召开新闻发布会，介绍最新进展。" +
                   "\",\"contentText\":\"" + body + "\",\"image\":\"http://img.example/news/" + id +
                   ".jpg\",\"images\":[{\"title\":\"图一\",\"url\":\"http://img.example/p/" + id +
                   "-1.jpg\"},{\"title\":null,\"url\":\"http://img.example/p/" + id +
                   "-2.jpg\"}],\"date\":" + std::to_string(1386835200 + n * 60) +
                   ",\"editor\":null,\"author\":\"本网记者\",\"video\":\"\",\"videoMp4\":\"\",\"link\":\"http://www.example/" +
                   id + ".html\",\"nodeId\":\"12\",\"score\":4.75,\"hot\":true}";
        ++n;
    }
    // The wrapper nests the records under result.record, which the record count printed later
    // reads back.
    return "{\"result\":{\"total\":" + std::to_string(n) + ",\"record\":[" + records + "]},\"id\":1}";
}

void jsonBench() {
    // 1 << 20 is 1,048,576 bytes.
    const std::string text = portalReply(1 << 20);
    const int rounds = benchRounds(30, 3);
    std::optional<Value> parsed;
    // Both parsers read the same string each round; only the last round's result is kept for the
    // write timing.
    double ours = medianMs(rounds, [&] { parsed = JSONValue(text); });
    nlohmann::json theirs;
    double ref = medianMs(rounds, [&] { theirs = nlohmann::json::parse(text); });
    if (!parsed) std::printf("codec failed to parse the reply\n");

    std::optional<std::string> written;
    // Writing starts from the codec's own parse so both writers serialise the same content.
    double oursWrite = medianMs(rounds, [&] { written = JSONRepresentation(*parsed); });
    std::string dumped;
    double refWrite = medianMs(rounds, [&] { dumped = theirs.dump(); });

    // mb is the reply size in binary megabytes; MB/s below is mb / ms * 1000, so 1.0 MB in 5 ms
    // prints 200.0.
    double mb = double(text.size()) / (1 << 20);
    std::printf("JSON reply: %.2f MB, %zu records\n", mb, (*parsed)["result"]["record"].count());
    // A ratio above 1 means the codec took longer than nlohmann.
    std::printf("  parse  codec %8.2f ms (%6.1f MB/s)   nlohmann %8.2f ms (%6.1f MB/s)   codec/nlohmann time %.2fx\n",
                ours, mb / ours * 1000, ref, mb / ref * 1000, ours / ref);
    std::printf("  write  codec %8.2f ms (%6.1f MB/s)   nlohmann %8.2f ms (%6.1f MB/s)   codec/nlohmann time %.2fx\n",
                oursWrite, mb / oursWrite * 1000, refWrite, mb / refWrite * 1000, oursWrite / refWrite);

    // The JX decoder (the Xinghe Weibo client's) on the same reply, one decoder kept as a client would.
    auto decoder = JSONDecoder::decoder();
    Value jx;
    // The same decoder object serves every round, so its setup is not in the timing.
    double jxMs = medianMs(rounds, [&] { jx = decoder->objectWithUTF8String(text.data(), text.size()); });
    if (jx.isNull()) std::printf("JX failed to parse the reply\n");
    std::printf("  parse  JX    %8.2f ms (%6.1f MB/s)   nlohmann %8.2f ms (%6.1f MB/s)   JX/nlohmann time %.2fx\n", jxMs,
                mb / jxMs * 1000, ref, mb / ref * 1000, jxMs / ref);
}

// One list row as stored; images becomes the bool column of the same name.
struct Row {
    std::string newsID, title, description, content, date, image, videoMp4, link;
    bool images;
};

// Ids start at 500000; content is 200 repeats of the same two characters; even rows have images
// set; videoMp4 stays empty.
std::vector<Row> listRows(int n) {
    std::vector<Row> rows;
    for (int i = 0; i < n; ++i) {
        std::string id = std::to_string(500000 + i);
        rows.push_back({id, "标题" + id, "摘要内容" + id, repeatText("正文", 200), std::to_string(1386835200 + i),
                        "http://img.example/" + id + ".jpg", "", "http://www.example/" + id + ".html", i % 2 == 0});
    }
    return rows;
}

// id INTEGER PRIMARY KEY makes id the rowid, which SQLite fills on insert because the insert below
// leaves it out.
const char* kCreate =
    "CREATE TABLE News(id INTEGER PRIMARY KEY,newsID text,title text,description text,content text,date text,image "
    "text,videoMp4 text,link text,newStyle text,images bool,collection bool,nodeId text,isseen bool)";
// A row counts as stored only when both newsID and newStyle match; both refresh paths pass
// "shanghai".
const char* kSelect = "SELECT id FROM News WHERE newsID=? and newStyle=?";
const char* kUpdate =
    "UPDATE News SET title=?,description=?,content=?,date=?,image=?,videoMp4=?,link=?,images=? WHERE newsID=? and "
    "newStyle=?";
// Twelve placeholders; nodeId and id are left out, so nodeId stays null.
const char* kInsert =
    "INSERT INTO News(newsID ,title ,description ,content ,date ,image ,videoMp4 ,link, newStyle, images "
    ",collection,isseen) VALUES (?,?,?,?,?,?,?,?,?,?,?,?)";

// Opens and closes a database per row, as the list screens do; a failed open abandons the
// remaining rows.
void refreshThroughLayer(const std::string& path, const std::vector<Row>& rows) {
    for (const Row& r : rows) {
        auto db = LDDatabase::databaseWithPath(path);
        if (!db->open()) return;
        auto rs = db->executeQuery(kSelect, r.newsID, "shanghai");
        bool stored = false;
        while (rs && rs->next()) stored = rs->boolForColumn("id");
        if (stored)
            db->executeUpdate(kUpdate, r.title, r.description, r.content, r.date, r.image, r.videoMp4, r.link,
                              r.images, r.newsID, "shanghai");
        else
            db->executeUpdate(kInsert, r.newsID, r.title, r.description, r.content, r.date, r.image, r.videoMp4,
                              r.link, "shanghai", r.images, false, false);
        db->close();
    }
}

void bindText(sqlite3_stmt* s, int i, const std::string& t) {
    // SQLITE_TRANSIENT makes SQLite copy the bytes, which the temporary strings built from
    // literals such as "shanghai" need, since they die when the call returns; the explicit length
    // means no terminator is read.
    sqlite3_bind_text(s, i, t.data(), int(t.size()), SQLITE_TRANSIENT);
}

void refreshThroughCApi(const std::string& path, const std::vector<Row>& rows) {
    for (const Row& r : rows) {
        sqlite3* db = nullptr;
        // Mirrors the layer path: one connection per row, and a failed open stops the whole
        // refresh.
        if (sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr) != SQLITE_OK) return;
        sqlite3_stmt* s = nullptr;
        sqlite3_prepare_v2(db, kSelect, -1, &s, nullptr);
        bindText(s, 1, r.newsID);
        bindText(s, 2, "shanghai");
        bool stored = false;
        while (sqlite3_step(s) == SQLITE_ROW) stored = sqlite3_column_int(s, 0) != 0;
        // The select is finalized before s is reused for the update or insert.
        sqlite3_finalize(s);
        if (stored) {
            sqlite3_prepare_v2(db, kUpdate, -1, &s, nullptr);
            bindText(s, 1, r.title);
            bindText(s, 2, r.description);
            bindText(s, 3, r.content);
            bindText(s, 4, r.date);
            bindText(s, 5, r.image);
            bindText(s, 6, r.videoMp4);
            bindText(s, 7, r.link);
            // The bool binds as 0 or 1.
            sqlite3_bind_int(s, 8, r.images);
            bindText(s, 9, r.newsID);
            bindText(s, 10, "shanghai");
        } else {
            sqlite3_prepare_v2(db, kInsert, -1, &s, nullptr);
            bindText(s, 1, r.newsID);
            bindText(s, 2, r.title);
            bindText(s, 3, r.description);
            bindText(s, 4, r.content);
            bindText(s, 5, r.date);
            bindText(s, 6, r.image);
            bindText(s, 7, r.videoMp4);
            bindText(s, 8, r.link);
            bindText(s, 9, "shanghai");
            sqlite3_bind_int(s, 10, r.images);
            // collection and isseen are stored as 0, as the layer path passes false for both.
            sqlite3_bind_int(s, 11, 0);
            sqlite3_bind_int(s, 12, 0);
        }
        // One step runs the update or insert; the result is not read.
        sqlite3_step(s);
        sqlite3_finalize(s);
        sqlite3_close(db);
    }
}

// The folder name carries the process id, so two runs at once use separate files.
void sqliteBench(const std::filesystem::path& base, const char* where) {
    namespace fs = std::filesystem;
    fs::path dir = base / ("data-bench-" + std::to_string(::getpid()));
    fs::create_directories(dir);
    const auto rows = listRows(100);
    // The two run in turn, on fresh files, so that disk and cache noise falls on both alike.
    auto fresh = [&](const char* name) {
        // Each call deletes the old file and recreates the table, so every repeat starts from an
        // empty News table.
        std::string path = (dir / name).string();
        fs::remove(path);
        sqlite3* db = nullptr;
        sqlite3_open(path.c_str(), &db);
        sqlite3_exec(db, kCreate, nullptr, nullptr, nullptr);
        sqlite3_close(db);
        return path;
    };
    // Times one call in milliseconds, with no repeat.
    auto timed = [](auto&& fn) {
        auto t0 = Clock::now();
        fn();
        return std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
    };
    std::vector<double> layerInsert, rawInsert, layerUpdate, rawUpdate;
    // Eight repeats: each first inserts all 100 rows into empty files, then runs four update
    // rounds, giving 8 insert and 32 update samples per path.
    for (int rep = 0; rep < 8; ++rep) {
        std::string layerPath = fresh("layer.db"), rawPath = fresh("raw.db");
        // Which of the two goes first changes every round.
        auto both = [&](auto layerRun, auto rawRun) {
            // Odd repeats run the C API first, even ones the layer.
            if (rep % 2) {
                rawRun();
                layerRun();
            } else {
                layerRun();
                rawRun();
            }
        };
        both([&] { layerInsert.push_back(timed([&] { refreshThroughLayer(layerPath, rows); })); },
             [&] { rawInsert.push_back(timed([&] { refreshThroughCApi(rawPath, rows); })); });
        auto changed = rows;
        for (int round = 1; round <= 4; ++round) {   // each round stores new titles
            // The suffix rep*10+round (rep 3, round 2 gives "-32") differs every round, so each
            // update writes new titles.
            for (auto& r : changed) r.title = "标题" + r.newsID + "-" + std::to_string(rep * 10 + round);
            both([&] { layerUpdate.push_back(timed([&] { refreshThroughLayer(layerPath, changed); })); },
                 [&] { rawUpdate.push_back(timed([&] { refreshThroughCApi(rawPath, changed); })); });
        }
    }
    // The best of the interleaved rounds: what each costs when the machine does not get in the way.
    auto best = [](const std::vector<double>& v) { return *std::min_element(v.begin(), v.end()); };
    // The minimum of each sample list.
    std::pair<double, double> layer{best(layerInsert), best(layerUpdate)};
    std::pair<double, double> raw{best(rawInsert), best(rawUpdate)};
    // The files are removed before printing, whatever the figures.
    fs::remove_all(dir);
    std::printf("List refresh of 100 rows, database in %s (per row: open, select, update or insert, close):\n",
                where);
    // A ratio above 1 means LDDatabase took longer than the C API.
    std::printf("  inserts (best)    LDDatabase %8.2f ms   C API %8.2f ms   ratio %.2fx\n", layer.first, raw.first,
                layer.first / raw.first);
    std::printf("  updates (best)    LDDatabase %8.2f ms   C API %8.2f ms   ratio %.2fx\n", layer.second, raw.second,
                layer.second / raw.second);
}

}  // namespace

int main() {
    std::printf("SQLite %s\n", sqlite3_libversion());
    jsonBench();
    // The temporary folder is always measured; the memory-backed run follows only where /dev/shm
    // exists.
    sqliteBench(std::filesystem::temp_directory_path(), "the temporary folder (disk syncs included)");
    if (std::filesystem::is_directory("/dev/shm")) sqliteBench("/dev/shm", "memory (/dev/shm: the layer's own cost)");
    return 0;
}
