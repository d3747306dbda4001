#pragma once
// The content cache "TS.db": its path and its eight tables.
#include <string>
#include <vector>

// The message of a notice that something the reader did was not stored (a full disk, a
// damaged file).
inline constexpr const char* kNotStoredMessage = "未能保存到本机，请检查存储空间后重试";

// The home directory's "Documents/TS.db".
std::string TSDatabasePath();
// The CREATE TABLE statements in the order start-up runs them.
const std::vector<std::string>& TSDatabaseCreateStatements();
// Runs the eight CREATE TABLE statements in order on the file; a table that already exists
// makes its statement fail harmlessly. Answers the number of tables created. A file that cannot
// be opened or is no database is kept untouched; that is logged once and nothing is created.
int createTSDatabaseTables(const std::string& path);
inline int createTSDatabaseTables() { return createTSDatabaseTables(TSDatabasePath()); }
