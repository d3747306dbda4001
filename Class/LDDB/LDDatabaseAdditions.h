#pragma once
// Single-value queries (stringForQuery, intForQuery, ...) and schema questions (tableExists,
// getSchema, getTableSchema, columnExists) are members of LDDatabase, declared in LDDatabase.h
// and implemented in LDDatabaseAdditions.cpp.
#include "Class/LDDB/LDDatabase.h"
#include "Class/LDDB/LDResultSet.h"
