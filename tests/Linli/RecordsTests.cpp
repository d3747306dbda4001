// Parameter objects and the records their replies become.
#include <gtest/gtest.h>

#include "Class/Linli/LORequestParam.h"
#include "Class/JSON/LJJSON.h"

namespace {
// Parses the text with a fresh LJJSON and returns the parsed value by copy; every reply used below
// is valid JSON.
Value json(const std::string& text) { return *std::make_shared<LJJSON>()->objectWithString(text); }
// The keys are returned as a vector, so each expectation below checks both the names and their
// order.
std::vector<std::string> keysOf(const LORequestParam& p) { return p.requestParamToDictionary().keys(); }
}  // namespace

TEST(LinliParams, WhatEachParameterObjectSends) {
    LORequestParam plain;
    // A bare parameter object sends only the three common fields, and format carries the text
    // JSON.
    EXPECT_EQ(keysOf(plain), (std::vector<std::string>{"format", "v", "xl_ss"}));
    EXPECT_EQ(plain.requestParamToDictionary().get("format")->stringValue(), "JSON");

    LOAlbumsInfoRequestParam albums;
    albums.page = "0";
    albums.albumIDs = "";
    albums.userID = "42";
    // Three fields are set, but only count and uid follow the common fields and method, so the
    // empty albumIDs adds no key here.
    EXPECT_EQ(keysOf(albums), (std::vector<std::string>{"format", "v", "method", "xl_ss", "count", "uid"}));

    LOCreateAlbumRequestParam create;
    create.name = "岚屿";
    create.password = "";
    create.sig = "";
    // The empty password and sig add no key, so name is the only field beyond the common ones and
    // method.
    EXPECT_EQ(keysOf(create), (std::vector<std::string>{"format", "v", "method", "xl_ss", "name"}));

    LOPasswordFlowRequestParam flow;
    flow.userName = "u";
    flow.passWord = "p";
    flow.apiKey = "k";
    flow.secretKey = "s";
    flow.scope = "";
    // The password grant sends none of the common fields, and the empty scope is left out of the
    // dictionary.
    EXPECT_EQ(keysOf(flow), (std::vector<std::string>{"username", "password", "grant_type", "client_id", "client_secret"}));

    LOPublishPhotoRequestParam photo;
    photo.caption = "c";
    photo.albumID = "0";
    // caption goes out under its own name and albumID under aid; an albumID of "0" still counts as
    // set.
    EXPECT_EQ(keysOf(photo), (std::vector<std::string>{"format", "v", "method", "xl_ss", "caption", "aid"}));
}

TEST(LinliParams, RepliesBecomeRecordsOrErrors) {
    struct Case {
        std::shared_ptr<LORequestParam> param;
        std::string reply;
        std::string expect;   // "error CODE", "list N", "record", "empty" or "root"
    };
    // The same reply can end differently by parameter type: the plain object passes [1,2] through
    // as root, the password flow and album creation turn an array into an empty root, and user
    // info turns an array of objects into a list.
    const Case cases[] = {
        {std::make_shared<LORequestParam>(), R"([1,2])", "root"},
        {std::make_shared<LORequestParam>(), R"({"error":"401","error_description":"no"})", "error 401"},
        {std::make_shared<LOPasswordFlowRequestParam>(), R"([1])", "empty"},
        {std::make_shared<LOUserInfoRequestParam>(), R"([{"uid":1},{"uid":2}])", "list 2"},
        {std::make_shared<LOUserInfoRequestParam>(), R"({"error_code":10702,"error_msg":"x"})", "error 10702"},
        {std::make_shared<LOAlbumsInfoRequestParam>(), R"({"other":1})", "empty"},
        {std::make_shared<LOGetFriendsRequestParam>(), R"([7,8])", "root"},
        {std::make_shared<LOPublishPhotoRequestParam>(), R"({"pid":5,"aid":0})", "record"},
        {std::make_shared<LOPublishPhotoRequestParam>(), R"({"error_code":20101})", "error 20101"},
        {std::make_shared<LOCreateAlbumRequestParam>(), R"([1])", "empty"},
    };
    for (const auto& c : cases) {
        // The parameter object chooses the outcome: an error built from the reply, or a root
        // object shaped for its own method.
        auto r = c.param->requestResultToResponse(json(c.reply));
        std::string got;
        // The checks run from error down to root, so an error wins over any body, and "list" needs
        // an array whose first element is an object.
        if (r->error) got = "error " + std::to_string(r->error->code());
        else if (r->rootObject.isNull()) got = "empty";
        else if (r->rootObject.isArray() && r->rootObject[0].isObject()) got = "list " + std::to_string(r->rootObject.count());
        else if (r->rootObject.isObject()) got = "record";
        else got = "root";
        EXPECT_EQ(got, c.expect) << c.reply;
    }
    // The platform's "error" string becomes the numeric code and "error_description" becomes the
    // description, under kLinliOpenPlatformErrorDomain.
    auto error = LORequestParam().requestResultToResponse(json(R"({"error":"401","error_description":"no"})"))->error;
    EXPECT_EQ(error->domain(), kLinliOpenPlatformErrorDomain);
    EXPECT_EQ(error->localizedDescription(), "no");
}

TEST(LinliParams, RecordsKeepThePlatformsSpellings) {
    // Numbers in the JSON come back as strings, nested objects as items, and arrays of objects as
    // vectors of items.
    auto user = makeItem<LOUserResponseItem>(json(R"({"uid":428201,"name":"邻里","brithday":"1990-01-01",
        "hometown_location":{"country":"中国","city":"上海"},"university_history":[{"name":"复旦","year":2008}]})"));
    EXPECT_EQ(user->userId, std::optional<std::string>("428201"));
    EXPECT_EQ(user->brithday, std::optional<std::string>("1990-01-01"));
    EXPECT_EQ(user->hometownLocation->city, std::optional<std::string>("上海"));
    ASSERT_EQ(user->universityHistory.size(), 1u);
    EXPECT_EQ(user->universityHistory[0]->year, std::optional<std::string>("2008"));
    // An absent array gives an empty vector, not an error.
    EXPECT_TRUE(user->workHistory.empty());

    auto work = makeItem<LOUserWorkInfoItem>(json(R"({"company_name":"岚屿","desription":"编辑"})"));
    // The JSON key desription fills the field named description.
    EXPECT_EQ(work->description, std::optional<std::string>("编辑"));
    auto album = makeItem<LOAlbumResponseltem>(json(R"({"aid":3001,"size":"12","visible":99,"result":"ok"})"));
    EXPECT_EQ(album->albumId, std::optional<std::string>("3001"));
    EXPECT_EQ(album->size, 12u);
    // size accepts the string "12" as a number, and visible keeps 99 as given.
    EXPECT_EQ(album->visibleType, 99u);
    EXPECT_EQ(album->result, std::optional<std::string>("ok"));
    // id fills userId and headurl_with_logo fills headLogoUrl, so the JSON names and the field
    // names differ.
    auto friendItem = makeItem<LOFriendResponseItem>(json(R"({"id":7,"headurl_with_logo":"h"})"));
    EXPECT_EQ(friendItem->userId, std::optional<std::string>("7"));
    EXPECT_EQ(friendItem->headLogoUrl, std::optional<std::string>("h"));
    auto photo = makeItem<LOPublishPhotoResponseItem>(json(R"({"pid":5,"src_big":"b"})"));
    EXPECT_EQ(photo->photoId, std::optional<std::string>("5"));
    EXPECT_EQ(photo->srcBigUrl, std::optional<std::string>("b"));
    // A numeric grad_year of 2004 becomes the string "2004", as uid and aid do above.
    EXPECT_EQ(makeItem<LOUserHighSchoolInfoItem>(json(R"({"grad_year":2004})"))->gradYear, std::optional<std::string>("2004"));
    EXPECT_EQ(makeItem<LOCreateAlbumResponseItem>(json(R"({"aid":9})"))->albumId, std::optional<std::string>("9"));
}
