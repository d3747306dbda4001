/*
 * Builds the path of the content cache and creates its tables. TSDatabasePath joins the home
 * directory with "Documents/TS.db". createTSDatabaseTables opens that file through LDDatabase,
 * checks the connection, runs each statement from TSDatabaseCreateStatements in order, and closes
 * the handle on every exit taken after a successful open. The number it answers is how many
 * statements succeeded, so it drops to 0 once all the tables exist.
 */
#include "Class/Database/TSDatabase.h"

#include "Class/LDDB/LDDatabase.h"
#include "platform/foundation/NSLog.h"
#include "platform/foundation/NSPathUtilities.h"

std::string TSDatabasePath() { return stringByAppendingPathComponent(NSHomeDirectory(), "Documents/TS.db"); }

const std::vector<std::string>& TSDatabaseCreateStatements() {
    // A function-local static is built once, on the first call, and the returned reference stays
    // valid for the rest of the run. News and NewsPic share one column list; NewsFirst lacks
    // nodeId and isseen.
    static const std::vector<std::string> statements = {
        "CREATE TABLE News(id INTEGER PRIMARY KEY,newsID text,title text,description text,content text,date "
        "text,image text,videoMp4 text,link text,newStyle text,images bool,collection bool,nodeId text,isseen bool)",
        "CREATE TABLE NewsPic(id INTEGER PRIMARY KEY,newsID text,title text,description text,content text,date "
        "text,image text,videoMp4 text,link text,newStyle text,images bool,collection bool,nodeId text,isseen bool)",
        "CREATE TABLE NewsFirst(id INTEGER PRIMARY KEY,newsID text,title text,description text,content text,date "
        "text,image text,videoMp4 text,link text,newStyle text,images bool,collection bool)",
        "CREATE TABLE Comments(id INTEGER PRIMARY KEY,CommentID text,contentIndexId text,content text,datetime "
        "text,username text,nickname text,image text,title text,onlineDatetime text)",
        "CREATE TABLE Opinions(id INTEGER PRIMARY KEY,optionId text,title text,startDatetime text,endDatetime "
        "text,mode text ,finished short)",
        "CREATE TABLE Polls(id INTEGER PRIMARY KEY,optionId text,content text,count text,percent text,pollId short)",
        "CREATE TABLE MorePictures(id INTEGER PRIMARY KEY,newsID text,urlString text,title text,detail text,date "
        "text)",
        "CREATE TABLE GroupPictureRecord(id INTEGER PRIMARY KEY,contentIndexId text,image text,title text,titleText "
        "text,date text)",
    };
    return statements;
}

int createTSDatabaseTables(const std::string& path) {
    auto db = LDDatabase::databaseWithPath(path);
    // A file that is no database (or cannot be opened) is left as it is, with one log line.
    if (!db->open()) {
        NSLog("The content cache %@ could not be opened; the file is kept as it is", path);
        return 0;
    }
    // The file did open here, so this path closes the handle before returning, unlike the failed
    // open above.
    if (!db->goodConnection()) {
        NSLog("The content cache %@ could not be prepared (%d: %@); the file is kept as it is", path,
              db->lastErrorCode(), db->lastErrorMessage());
        db->close();
        return 0;
    }
    int created = 0;
    // Every start runs all eight; once the tables exist each fails harmlessly.
    for (const auto& statement : TSDatabaseCreateStatements())
        if (db->executeUpdate(statement)) ++created;
    db->close();
    // On an empty file this answers 8. When every table already exists it answers 0. When some
    // exist and no other statement fails, it answers the number of tables that were missing.
    return created;
}
