#include "Class/Database/NewsStore.h"

#include "Class/Database/TSDatabase.h"
#include "Class/LDDB/LDDatabase.h"
#include "Class/LDDB/LDResultSet.h"
#include "platform/foundation/NSLog.h"

namespace {
Value dateText(const NewsBean& record) {
    return record.date() ? Value(record.date()->stringValue()) : Value();
}
}  // namespace

bool storeNewsRecord(const NewsBean& record, const std::string& newStyle) {
    auto db = LDDatabase::databaseWithPath(TSDatabasePath());
    if (!db->open()) return false;
    bool hasPictures = record.images() && !record.images()->empty();
    bool stored = false;
    if (auto rs = db->executeQuery("SELECT id FROM News WHERE newsID=? and newStyle=?", record.newsID(), newStyle)) {
        stored = rs->next();
        rs->close();
    }
    if (stored) {
        if (!db->executeUpdate(
                "UPDATE News SET title=?,description=?,content=?,date=?,image=?,videoMp4=?,link=?,images=? WHERE "
                "newsID=? and newStyle=?",
                record.title(), record.newsDescription(), record.content(), dateText(record), record.image(),
                record.videoMp4(), record.link(), Value(hasPictures), record.newsID(), newStyle))
            NSLog("UPDATE %@ failed!", newStyle);
        db->close();
        return false;
    }
    bool inserted = db->executeUpdate(
        "INSERT INTO News(newsID ,title ,description ,content ,date ,image ,videoMp4 ,link, newStyle, images "
        ",collection,nodeId) VALUES (?,?,?,?,?,?,?,?,?,?,?,?)",
        record.newsID(), record.title(), record.newsDescription(), record.content(), dateText(record), record.image(),
        record.videoMp4(), record.link(), newStyle, Value(hasPictures), Value(false),
        record.nodeId());
    if (!inserted) {
        NSLog("insert faild");
        NSLog("~~~~%@,%@,%@,%@,%@,%@", record.newsID(), record.title(), record.newsDescription(), record.content(),
              dateText(record).stringValue(), record.image());
    } else if (hasPictures) {
        for (const auto& picture : *record.images()) {
            Value url = picture->pictureUrl() ? Value(*picture->pictureUrl()) : Value();
            bool exists = false;
            if (auto rs = db->executeQuery("SELECT id FROM MorePictures WHERE newsID=? and urlString=?", record.newsID(), url)) {
                exists = rs->next();
                rs->close();
            }
            if (exists && !db->executeUpdate("DELETE FROM MorePictures WHERE newsID=? and urlString=?", record.newsID(), url))
                continue;
            if (!db->executeUpdate("INSERT INTO MorePictures(newsID ,urlString ,title ) VALUES (?,?,?)", record.newsID(),
                                   url, picture->title())) {
                NSLog("insert faild");
                NSLog("~~~~%@,%@,%@", record.newsID(), url.stringValue(), picture->title());
            }
        }
    }
    db->close();
    return inserted;
}

std::vector<std::shared_ptr<NewsBean>> storedNewsRecords(const std::string& newStyle) {
    std::vector<std::shared_ptr<NewsBean>> out;
    auto db = LDDatabase::databaseWithPath(TSDatabasePath());
    if (!db->open()) return out;
    if (auto rs = db->executeQuery("SELECT * FROM News where newStyle=? Order by date DESC", newStyle)) {
        while (rs->next()) {
            auto bean = std::make_shared<NewsBean>();
            bean->setNewsID(rs->stringForColumn("NewsID"));
            bean->setTitle(rs->stringForColumn("title"));
            bean->setDescription(rs->stringForColumn("description"));
            bean->setContent(rs->stringForColumn("content"));
            if (auto date = rs->stringForColumn("date")) bean->setDate(Value(*date));
            bean->setImage(rs->stringForColumn("image"));
            bean->setVideoMp4(rs->stringForColumn("videoMp4"));
            bean->setLink(rs->stringForColumn("link"));
            bean->setNodeId(rs->stringForColumn("nodeId"));
            out.push_back(std::move(bean));
        }
        rs->close();
    }
    db->close();
    return out;
}
