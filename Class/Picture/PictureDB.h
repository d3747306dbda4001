#pragma once
// The picture sets of each day in "TS.db": one "GroupPictureRecord" row per set (keyed by its
// content id, under the day text it was last stored for) and one "MorePictures" row per picture
// (keyed by the set's content id). Every operation opens its own connection and closes it. A
// failed statement is logged and otherwise ignored.
#include <memory>
#include <string>
#include <vector>

#include "Class/Picture/GroupPictureRecords.h"

class PictureDB {
public:
    // Stores every set of the reply under the day, in order.
    static void insertPictureDBWithGroupPictureNSObject(const GroupPictureNSObject& reply, const std::string& day);
    // A new reply holding the day's stored sets (page and id empty).
    static std::shared_ptr<GroupPictureNSObject> getGroupPictureNSObjectByDate(const std::string& day);
    static bool isExitGroupPictureRecord(const GroupPictureRecord& record);
    // Updates the set when it is stored (it then moves to this day), else inserts it.
    static void insertPictureDBWithGroupPictureRecord(const GroupPictureRecord& record, const std::string& day);
    static void updatePictureDBWithGroupPictureRecord(const GroupPictureRecord& record, const std::string& day);
    static std::vector<std::shared_ptr<GroupPictureRecord>> getGroupPictureRecordArrByDate(const std::string& day);
    // Adds one picture row per picture of the set.
    static void insertGroupPictureImagesWithGroupPictureRecord(const GroupPictureRecord& record);
    // Replaces the set's picture rows by its pictures, in one transaction: pictures the set no
    // longer has are gone, the others keep their order.
    static void updateGroupPictureImagesWithGroupPictureRecord(const GroupPictureRecord& record);
    static std::vector<std::shared_ptr<GroupPictureImages>> getGroupPictureImagesByContentIndexId(const std::string& contentIndexId);
};
