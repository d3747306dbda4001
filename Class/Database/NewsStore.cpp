/*
 * Stores and reads content records in the database at TSDatabasePath(). Each function opens its
 * own connection, runs statements with bound values and closes the connection, and answers false
 * or empty when the database does not open. A record row is found by newsID and style, but a
 * picture row is found by newsID and address only, so all styles of an article share its pictures.
 * Table names are pasted into the SQL; only values are bound.
 */
#include "Class/Database/NewsStore.h"

#include "Class/Database/TSDatabase.h"
#include "Class/LDDB/LDDatabase.h"
#include "Class/LDDB/LDResultSet.h"
#include "platform/foundation/NSLog.h"

namespace {
Value dateText(const NewsBean& record) {
    // A record without a date yields an empty Value for the date column.
    return record.date() ? Value(record.date()->stringValue()) : Value();
}
}  // namespace

bool storeNewsRecord(const NewsBean& record, const std::string& newStyle, const std::string& table) {
    auto db = LDDatabase::databaseWithPath(TSDatabasePath());
    if (!db->open()) return false;
    // The images column keeps only this flag, true when the list holds at least one picture; the
    // pictures themselves go to MorePictures.
    bool hasPictures = record.images() && !record.images()->empty();
    bool stored = false;
    if (auto rs = db->executeQuery("SELECT id FROM " + table + " WHERE newsID=? and newStyle=?", record.newsID(), newStyle)) {
        stored = rs->next();
        rs->close();
    }
    bool inserted = false;
    // An update answers false even when it succeeds, so the result tells callers only whether the
    // record is new.
    if (stored) {
        if (!db->executeUpdate("UPDATE " + table +
                                   " SET title=?,description=?,content=?,date=?,image=?,videoMp4=?,link=?,images=? WHERE "
                                   "newsID=? and newStyle=?",
                               record.title(), record.newsDescription(), record.content(), dateText(record), record.image(),
                               record.videoMp4(), record.link(), Value(hasPictures), record.newsID(), newStyle))
            NSLog("UPDATE %@ failed!", newStyle);
    } else {
        inserted = db->executeUpdate(
            "INSERT INTO " + table +
                "(newsID ,title ,description ,content ,date ,image ,videoMp4 ,link, newStyle, images "
                ",collection,nodeId,isseen) VALUES (?,?,?,?,?,?,?,?,?,?,?,?,?)",
            record.newsID(), record.title(), record.newsDescription(), record.content(), dateText(record), record.image(),
            record.videoMp4(), record.link(), newStyle, Value(hasPictures), Value(false), record.nodeId(), Value(false));
        if (!inserted) {
            NSLog("insert faild");
            NSLog("~~~~%@,%@,%@,%@,%@,%@", record.newsID(), record.title(), record.newsDescription(), record.content(),
                  dateText(record).stringValue(), record.image());
        }
    }
    // Pictures are written even when the record's own row failed; a missing address or title is
    // stored as an empty string.
    if (hasPictures) {
        for (const auto& picture : *record.images()) {
            std::string url = picture->pictureUrl().value_or("");
            std::string title = picture->title().value_or("");
            bool exists = false;
            if (auto rs = db->executeQuery("SELECT id FROM MorePictures WHERE newsID=? and urlString=?", record.newsID(), url)) {
                exists = rs->next();
                rs->close();
            }
            if (exists) {
                if (!db->executeUpdate("UPDATE MorePictures SET title=? WHERE newsID=? and urlString=?", title,
                                       record.newsID(), url))
                    NSLog("UPDATE MorePictures failed");
            } else if (!db->executeUpdate("INSERT INTO MorePictures(newsID ,urlString ,title ) VALUES (?,?,?)",
                                          record.newsID(), url, title)) {
                NSLog("insert faild");
                NSLog("~~~~%@,%@,%@", record.newsID(), url, title);
            }
        }
    }
    db->close();
    return inserted;
}

// The images and collection columns are not read back.
std::shared_ptr<NewsBean> newsRecordFromRow(LDResultSet& row) {
    auto bean = std::make_shared<NewsBean>();
    bean->setNewsID(row.stringForColumn("newsID"));
    bean->setTitle(row.stringForColumn("title"));
    bean->setDescription(row.stringForColumn("description"));
    bean->setContent(row.stringForColumn("content"));
    // The date is kept as the stored text; a column without a value leaves the bean's date unset.
    if (auto date = row.stringForColumn("date")) bean->setDate(Value(*date));
    bean->setImage(row.stringForColumn("image"));
    bean->setVideoMp4(row.stringForColumn("videoMp4"));
    bean->setLink(row.stringForColumn("link"));
    bean->setNodeId(row.stringForColumn("nodeId"));
    bean->setIsSeen(row.boolForColumn("isseen"));
    return bean;
}

std::vector<std::shared_ptr<NewsBean>> storedNewsRecords(const std::string& newStyle) {
    std::vector<std::shared_ptr<NewsBean>> out;
    auto db = LDDatabase::databaseWithPath(TSDatabasePath());
    if (!db->open()) return out;
    // The date column holds the text written by storeNewsRecord, so the order is that of the text.
    if (auto rs = db->executeQuery("SELECT * FROM News where newStyle=? Order by date DESC", newStyle)) {
        while (rs->next()) out.push_back(newsRecordFromRow(*rs));
        rs->close();
    }
    db->close();
    return out;
}

bool isNewsRecordCollected(const std::optional<std::string>& newsID) {
    auto db = LDDatabase::databaseWithPath(TSDatabasePath());
    if (!db->open()) return false;
    bool collected = false;
    // The answer is the flag of the last row read; no row or a failed query answers false.
    if (auto rs = db->executeQuery("SELECT collection FROM News where newsId=?", newsID)) {
        while (rs->next()) collected = rs->boolForColumn("collection");
        rs->close();
    }
    db->close();
    return collected;
}

bool setNewsRecordCollected(const NewsBean& record, bool collected, const std::string& favouriteStyle) {
    auto db = LDDatabase::databaseWithPath(TSDatabasePath());
    if (!db->open()) {
        NSLog("The favourite mark of %@ was not stored: %@", record.newsID(), db->lastErrorMessage());
        return false;
    }
    bool stored = db->executeUpdate("UPDATE News SET collection = ? WHERE newsID= ?", Value(collected), record.newsID());
    // changes() counts the rows the UPDATE touched. Zero means no list stored the article, so
    // marking it inserts a row of style favouriteStyle, while unmarking such an article succeeds
    // with nothing written.
    if (stored && collected && db->changes() == 0)
        stored = db->executeUpdate(
            "INSERT INTO News (newsID,title,description,content,date,image,videoMp4,link,newStyle,images,collection,"
            "nodeId,isseen) VALUES (?,?,?,?,?,?,?,?,?,?,?,?,?)",
            record.newsID(), record.title(), record.newsDescription(), record.content(), dateText(record), record.image(),
            record.videoMp4(), record.link(), favouriteStyle, Value(false), Value(true), record.nodeId(),
            Value(record.isSeen()));
    if (!stored) NSLog("The favourite mark of %@ was not stored: %@", record.newsID(), db->lastErrorMessage());
    db->close();
    return stored;
}
