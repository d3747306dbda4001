/*
 * Wraps one prepared SQLite statement. close finalizes it and clears the handle, so the
 * destructor's close after an earlier close does nothing.
 */
#include "Class/LDDB/LDStatement.h"

#include "platform/foundation/NSString.h"

LDStatement::~LDStatement() { close(); }

void LDStatement::close() {
    if (statement_) sqlite3_finalize(statement_);
    statement_ = nullptr;
}

void LDStatement::reset() {
    if (statement_) sqlite3_reset(statement_);
}

std::string LDStatement::description() const {
    return NSObject::description() + stringWithFormat(" %ld hit(s) for query %@", useCount_, query_);
}
