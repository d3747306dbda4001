#pragma once
// Content records in the "News" table of "TS.db", one row per (newsID, newStyle): the list
// styles ("wangping" for the commentary list, "gentie" for articles opened from the follow-ups,
// and the news lists' own) each keep their own rows.
#include <string>
#include <vector>

#include "Class/Model/NewsBean.h"

// Updates the record's row of that style (keeping its collection and isseen flags) or inserts
// one, with the record's pictures written to "MorePictures" for a new row. Answers true when a
// row was inserted. Failures are logged and otherwise ignored.
bool storeNewsRecord(const NewsBean& record, const std::string& newStyle);
// The stored records of one style, newest date first.
std::vector<std::shared_ptr<NewsBean>> storedNewsRecords(const std::string& newStyle);
