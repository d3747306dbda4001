#pragma once
// Content records in the "News" table of "TS.db" (and the carousels' "NewsPic", which has the same
// columns), one row per (newsID, newStyle): the list styles ("wangping" for the commentary list,
// "gentie" for articles opened from the follow-ups, and the news lists' own) each keep their own
// rows. A record's pictures are kept in "MorePictures".
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Class/Model/NewsBean.h"

class LDResultSet;

// Updates the record's row of that style in `table` (keeping its collection and isseen flags) or
// inserts one (neither flag set), then writes the record's pictures to "MorePictures" (a picture
// already kept for the record gets its new title). Answers true when a row was inserted.
// Failures are logged and otherwise ignored.
bool storeNewsRecord(const NewsBean& record, const std::string& newStyle, const std::string& table = "News");
// The stored records of one style, newest date first.
std::vector<std::shared_ptr<NewsBean>> storedNewsRecords(const std::string& newStyle);
// The record a stored row of "News" or "NewsPic" holds: its texts, date, node and read flag.
std::shared_ptr<NewsBean> newsRecordFromRow(LDResultSet& row);

// Whether any row of the article is marked as a favourite.
bool isNewsRecordCollected(const std::optional<std::string>& newsID);
// Marks every row of the record as a favourite or not. An article no list stored (a carousel
// item) that becomes a favourite gets a row of its own in style `favouriteStyle`, so the mark is
// kept. False (and a log line) when the mark could not be stored: the rows stay as they were.
bool setNewsRecordCollected(const NewsBean& record, bool collected, const std::string& favouriteStyle);
