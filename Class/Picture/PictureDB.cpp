/*
 * Stores each day's picture sets and reads them back. Writing a set first checks whether a row
 * with its content id exists. It then either inserts the set row followed by its picture rows, or
 * updates the set row and replaces its picture rows in one transaction. Picture rows are written
 * only after the set row succeeded. Reading a day lists its sets in id order and queries each
 * set's pictures by its content id. Each call opens and closes its own connection.
 */
#include "Class/Picture/PictureDB.h"

#include "Class/Database/TSDatabase.h"
#include "Class/LDDB/LDDatabase.h"
#include "Class/LDDB/LDResultSet.h"
#include "platform/foundation/NSLog.h"

namespace {
// Each picture row carries the set's content id in newsID, and reads find the row again by that
// id.
const char* const kInsertPicture = "INSERT INTO MorePictures(newsID ,urlString ,title ) VALUES (?,?,?)";

std::shared_ptr<LDDatabase> openPictureStore() {
    auto db = LDDatabase::databaseWithPath(TSDatabasePath());
    db->open();   // a failed open leaves every statement failing, and logged
    return db;
}

// Inserts the set's picture rows on an open connection; false when one failed.
bool insertPictures(LDDatabase& db, const GroupPictureRecord& record, const char* failure) {
    bool ok = true;
    for (const auto& image : record.images) {
        // Null picture entries are skipped rather than stored.
        if (!image) continue;
        if (!db.executeUpdate(kInsertPicture, record.contentIndexId, image->url, image->title)) {
            NSLog("%@", failure);
            // The loop keeps going after a failure so the remaining pictures are still written;
            // the false result lets the update path roll back.
            ok = false;
        }
    }
    return ok;
}
}  // namespace

void PictureDB::insertPictureDBWithGroupPictureNSObject(const GroupPictureNSObject& reply, const std::string& day) {
    // A reply without a result stores nothing, and null records are skipped.
    if (!reply.result) return;
    for (const auto& record : reply.result->record)
        if (record) insertPictureDBWithGroupPictureRecord(*record, day);
}

std::shared_ptr<GroupPictureNSObject> PictureDB::getGroupPictureNSObjectByDate(const std::string& day) {
    auto reply = std::make_shared<GroupPictureNSObject>();
    // The result always exists, so a day with nothing stored yields an empty record list rather
    // than a null result.
    reply->result = std::make_shared<GroupPictureResult>();
    reply->result->record = getGroupPictureRecordArrByDate(day);
    return reply;
}

bool PictureDB::isExitGroupPictureRecord(const GroupPictureRecord& record) {
    auto db = openPictureStore();
    bool exists = false;
    if (auto rs = db->executeQuery("SELECT id FROM GroupPictureRecord WHERE contentIndexId=?", record.contentIndexId)) {
        // One matching row is enough. A failed query counts as absent, which makes the caller
        // insert.
        exists = rs->next();
        rs->close();
    }
    db->close();
    return exists;
}

void PictureDB::insertPictureDBWithGroupPictureRecord(const GroupPictureRecord& record, const std::string& day) {
    if (isExitGroupPictureRecord(record)) {
        updatePictureDBWithGroupPictureRecord(record, day);
        return;
    }
    auto db = openPictureStore();
    bool ok = db->executeUpdate("INSERT INTO GroupPictureRecord(contentIndexId, image ,title ,titleText ,date ) VALUES (?,?,?,?,?)",
                                record.contentIndexId, record.image, record.title, record.titleText, day);
    db->close();
    // On this insert path the picture rows are written through a new connection without a
    // transaction, so rows written before a failed one stay.
    if (ok) insertGroupPictureImagesWithGroupPictureRecord(record);
    else NSLog("INSERT GroupPictureRecord failed!");
}

void PictureDB::updatePictureDBWithGroupPictureRecord(const GroupPictureRecord& record, const std::string& day) {
    auto db = openPictureStore();
    // The day is overwritten too, so the set now belongs to this day instead of the one it was
    // stored under.
    bool ok = db->executeUpdate("UPDATE GroupPictureRecord SET image=?,title=?,titleText=?,date=?  WHERE contentIndexId=?",
                                record.image, record.title, record.titleText, day, record.contentIndexId);
    db->close();
    if (ok) updateGroupPictureImagesWithGroupPictureRecord(record);
    else NSLog("update GroupPictureRecord failed!");
}

std::vector<std::shared_ptr<GroupPictureRecord>> PictureDB::getGroupPictureRecordArrByDate(const std::string& day) {
    std::vector<std::shared_ptr<GroupPictureRecord>> sets;
    auto db = openPictureStore();
    if (auto rs = db->executeQuery("SELECT * FROM GroupPictureRecord where date=? Order by id ASC", day)) {
        while (rs->next()) {
            auto record = std::make_shared<GroupPictureRecord>();
            record->contentIndexId = rs->stringForColumn("contentIndexId");
            record->image = rs->stringForColumn("image");
            record->title = rs->stringForColumn("title");
            record->titleText = rs->stringForColumn("titleText");
            record->date = rs->stringForColumn("date");
            // Each set's pictures are read through a further connection while this one's result
            // set is still being stepped. A set without a content id looks up its pictures under
            // the empty id.
            record->images = getGroupPictureImagesByContentIndexId(record->contentIndexId.value_or(""));
            sets.push_back(std::move(record));
        }
        rs->close();
    }
    db->close();
    return sets;
}

void PictureDB::insertGroupPictureImagesWithGroupPictureRecord(const GroupPictureRecord& record) {
    auto db = openPictureStore();
    insertPictures(*db, record, "INSERT GroupPictureImages failed!");
    db->close();
}

void PictureDB::updateGroupPictureImagesWithGroupPictureRecord(const GroupPictureRecord& record) {
    auto db = openPictureStore();
    // The chain stops at the first failing step: if the transaction cannot begin, nothing is
    // deleted; if the delete fails, nothing is inserted. Commit runs only when every step
    // succeeded.
    bool ok = db->beginTransaction() &&
              db->executeUpdate("DELETE FROM MorePictures WHERE newsID=?", record.contentIndexId) &&
              insertPictures(*db, record, "update GroupPictureImages failed!");
    if (ok) ok = db->commit();
    if (!ok) {
        // Nothing half-done: the set keeps the pictures it had.
        if (db->inTransaction()) db->rollback();
        NSLog("update GroupPictureImages failed!");
    }
    db->close();
}

std::vector<std::shared_ptr<GroupPictureImages>> PictureDB::getGroupPictureImagesByContentIndexId(const std::string& contentIndexId) {
    std::vector<std::shared_ptr<GroupPictureImages>> images;
    auto db = openPictureStore();
    // Only the title and URL columns are read, in ascending id order.
    if (auto rs = db->executeQuery("SELECT * FROM MorePictures WHERE NewsID=? Order by id ASC", contentIndexId)) {
        while (rs->next()) {
            auto image = std::make_shared<GroupPictureImages>();
            image->title = rs->stringForColumn("title");
            image->url = rs->stringForColumn("urlString");
            images.push_back(std::move(image));
        }
        rs->close();
    }
    db->close();
    return images;
}
