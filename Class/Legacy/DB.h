#pragma once
// Opens the older message store "MDA.db" in the documents directory (copied from the bundle
// first when missing).
#include <memory>
#include <string>

#include "platform/foundation/NSObject.h"

class LDDatabase;

class DB : public NSObject {
public:
    ~DB() override;
    // Prepares and opens the file (statement caching on). NO when it cannot be opened.
    bool initDatabase();
    // initDatabase, then the connection or nullptr.
    std::shared_ptr<LDDatabase> getDatabase();
    void closeDatabase();
    // The file's path: the documents directory's "MDA.db".
    static std::string databasePath();

private:
    std::shared_ptr<LDDatabase> database_;
};
