/*
 * Checks the demo portal's routes against what clients rely on: JSON-RPC list paging and county
 * filters, carousels, air quality, follow-ups, XML documents, geocoding by coordinates, and the
 * picture resize route. Small helpers turn a county list into numbers, decode image bodies with
 * the platform decoder and walk geocoding XML with libxml2. Every test starts a fresh portal
 * through PortalTest and calls it with plain HTTP.
 */
#include <libxml/parser.h>
#include <libxml/tree.h>

#include <set>
#include <sstream>

#include "platform/graphics/CGImage.h"
#include "tests/demoportal/PortalTestSupport.h"

namespace {


// Splits on commas and skips empty pieces, so "" gives an empty set and "12,1" gives {1, 12}.
std::set<long long> counties(const std::string& text) {
    std::set<long long> out;
    std::stringstream in(text);
    for (std::string part; std::getline(in, part, ',');)
        if (!part.empty()) out.insert(std::stoll(part));
    return out;
}

// Yields null when the body is not a decodable image, which the not-a-picture case relies on.
CGImageRef decode(const std::string& body) {
    return CGImageDecode(reinterpret_cast<const std::uint8_t*>(body.data()), body.size());
}

// The first-child texts of the first result's children, as the geocoding reader walks them.
struct Geocoded {
    int rootChildren = 0;
    std::vector<std::string> components;
};
// `rootChildren` counts every node in the root's children list, not only elements. `components`
// holds, for each child of the second such node, the content of that child's first child, or ""
// when it has none. A document that fails to parse gives 0 and no components.
Geocoded readGeocode(const std::string& xml) {
    Geocoded g;
    xmlDocPtr doc = xmlReadMemory(xml.data(), static_cast<int>(xml.size()), nullptr, nullptr, XML_PARSE_NOERROR);
    if (!doc) return g;
    xmlNodePtr second = nullptr;
    for (xmlNodePtr n = xmlDocGetRootElement(doc)->children; n; n = n->next)
        if (++g.rootChildren == 2) second = n;
    for (xmlNodePtr n = second ? second->children : nullptr; n; n = n->next) {
        // xmlNodeGetContent returns a new string, which is freed right after it is copied.
        xmlChar* text = n->children ? xmlNodeGetContent(n->children) : nullptr;
        g.components.push_back(text ? reinterpret_cast<const char*>(text) : "");
        xmlFree(text);
    }
    xmlFreeDoc(doc);
    return g;
}

// For each county choice, pages are fetched until a short page, up to ten. No county and "" both
// leave `chosen` empty, so nothing is filtered. Items with county 0 pass any filter, and `ids`
// catches an item repeated across pages.
TEST_F(PortalTest, LocalNewsPagesByCounty) {
    // Every choice of districts gives at least three pages, the last one short.
    const char* choices[] = {nullptr, "", "12", "12,1", "1,2,12", "5", "17,3"};
    for (const char* county : choices) {
        SCOPED_TRACE(county ? county : "(absent)");
        Value params = Value::dictionary({{"channel", "shanghai"}, {"perPageCount", "10"}, {"paging", true}});
        if (county) params.set("county", county);
        std::set<long long> chosen = county ? counties(county) : std::set<long long>{};
        std::vector<std::size_t> sizes;
        std::set<std::string> ids;
        for (int page = 1; page <= 10; ++page) {
            params.set("currentPage", page);
            Value records = result(kNews, "getContentList", params)["record"];
            ASSERT_TRUE(records.isArray());
            sizes.push_back(records.count());
            for (std::size_t i = 0; i < records.count(); ++i) {
                long long c = records[i]["county"].longLongValue();
                EXPECT_TRUE(c == 0 || chosen.empty() || chosen.count(c)) << "county " << c;
                EXPECT_TRUE(ids.insert(records[i]["contentIndexId"].stringValue()).second) << "repeated item";
            }
            if (records.count() < 10) break;
        }
        ASSERT_GE(sizes.size(), 3u);
        EXPECT_GT(sizes.back(), 0u);
        // If all ten pages came back full, the last size would be 10 and this check would fail.
        EXPECT_LT(sizes.back(), 10u);
    }
}

TEST_F(PortalTest, ListsAndCarousels) {
    struct Case { const char* channel; const char* top; int page; std::size_t count; };
    // A top=1 carousel holds five items and has no second page. pinglun has ten items, then two on
    // page 2.
    const Case cases[] = {
        {"shanghai", "1", 1, 5}, {"shanghai", "1", 2, 0}, {"shouye", "1", 1, 5},
        {"shouye", nullptr, 1, 10}, {"shouye", nullptr, 2, 0},
        {"pinglun", nullptr, 1, 10}, {"pinglun", nullptr, 2, 2}, {"nosuchchannel", nullptr, 1, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.channel) + (c.top ? " top" : "") + " page " + std::to_string(c.page));
        Value params = Value::dictionary({{"channel", c.channel}, {"perPageCount", "10"}, {"paging", true}, {"currentPage", c.page}});
        if (c.top) params.set("top", c.top);
        EXPECT_EQ(result(kNews, "getContentList", params)["record"].count(), c.count);
    }
}

TEST_F(PortalTest, AirQualityUsesTheKeyApi) {
    EXPECT_EQ(call(kNews, "getAqi", Value::dictionary({{"area", "上海"}})),
              Value::dictionary({{"result", Value::dictionary({{"api", 75}, {"quality", "良"}})}, {"id", 1}}));
    // The figure is read under the key "api"; an area with no data, as in the next line, gives a
    // null result.
    EXPECT_EQ(result(kNews, "getAqi", Value::dictionary({{"area", "杭州"}}))["api"], Value(100));
    EXPECT_TRUE(result(kNews, "getAqi", Value::dictionary({{"area", "北京"}})).isNull());
    // Unknown methods answer a null result with the caller's id.
    EXPECT_EQ(call(kComment, "noSuchMethod", Value::dictionary({})), Value::dictionary({{"result", Value()}, {"id", 1}}));
}

TEST_F(PortalTest, EveryFollowUpOpensExceptTheUnknownArticle) {
    // Each of the twelve follow-ups is opened by id, and exactly one must find no article.
    Value followups = result(kComment, "getLastComment", Value::dictionary({{"paging", false}}))["record"];
    ASSERT_EQ(followups.count(), 12u);
    int unknown = 0;
    for (std::size_t i = 0; i < followups.count(); ++i) {
        Value article = result(kNews, "getContentById", Value::dictionary({{"contentIndexId", followups[i]["contentIndexId"]}}));
        if (article.isNull()) {
            ++unknown;
        } else {
            EXPECT_EQ(article["contentIndexId"], followups[i]["contentIndexId"]);
        }
    }
    EXPECT_EQ(unknown, 1);
}

TEST_F(PortalTest, DocumentsAreUTF8XML) {
    const std::pair<const char*, int> documents[] = {
        {"/wmaps/xml/shanghai.xml", 18},   // 市中心 and the 17 districts
        {"/wmaps/xml/hangzhou.xml", 5},
        {"/maps/api/geocode/xml?latlng=31.2304,121.5066&language=zh-CN&sensor=true", 4},
    };
    for (const auto& [path, atLeast] : documents) {
        SCOPED_TRACE(path);
        auto res = get(path);
        ASSERT_TRUE(res);
        EXPECT_EQ(res->status, 200);
        EXPECT_EQ(res->get_header_value("Content-Type"), "text/xml; charset=utf-8");
        // `rootChildren` counts all root child nodes, so `atLeast` is a lower bound rather than an
        // exact element count.
        EXPECT_GE(readGeocode(res->body).rootChildren, atLeast);
    }
    // A city with no document answers 404.
    EXPECT_EQ(get("/wmaps/xml/beijing.xml")->status, 404);
}

TEST_F(PortalTest, GeocodingChoosesByCoordinates) {
    struct Case { const char* latlng; const char* city; const char* area; int rootChildren; };
    const Case cases[] = {
        {"31.2304,121.5066", "上海市", "浦东新区", 4},
        {"31.188,121.437", "上海市", "徐汇区", 4},
        {"30.259,120.164", "杭州市", "上城区", 4},
        {"30.8,122.8", nullptr, nullptr, 4},       // 中国 among the first three components
        {"31.6,122.2", nullptr, nullptr, 3},       // only three root children
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.latlng);
        auto res = get(std::string("/maps/api/geocode/xml?latlng=") + c.latlng + "&language=zh-CN&sensor=true");
        ASSERT_TRUE(res);
        Geocoded g = readGeocode(res->body);
        EXPECT_EQ(g.rootChildren, c.rootChildren);
        // `k` is the index of the country component. It must exist in every case, and for a known
        // city the city sits two places before it and the district three.
        auto k = std::find(g.components.begin(), g.components.end(), "中国") - g.components.begin();
        ASSERT_LT(static_cast<std::size_t>(k), g.components.size());
        if (c.city) {
            ASSERT_GE(k, 3);
            EXPECT_EQ(g.components[k - 2], c.city);
            EXPECT_EQ(g.components[k - 3], c.area);
        } else if (c.rootChildren > 3) {
            EXPECT_LT(k, 3);
        }
    }
    // Non-numeric coordinates answer 400.
    EXPECT_EQ(get("/maps/api/geocode/xml?latlng=north,east")->status, 400);
}

TEST_F(PortalTest, ResizeRoute) {
    std::string base = portal.baseURL();
    // A query that makes the Base64 text hold both "/" and "+": "俿" on a three-byte boundary
    // encodes as "5L+/".
    std::string awkward = base + "/pictures/bund-night.jpg?";
    // Pads with 'x' so the appended character starts on a multiple of three bytes. A 40-byte
    // address gives 40 % 3 = 1, so two 'x' are added, reaching 42; an aligned length gets (3 - 0)
    // % 3 = 0.
    awkward += std::string((3 - awkward.size() % 3) % 3, 'x') + "俿";
    ASSERT_NE(demoportal::base64Encode(awkward).find("5L+/"), std::string::npos);

    struct Case { std::string name, path; int status; std::size_t w, h; const char* type; };
    // A 0x0 size keeps the picture's natural size. Raw and percent-escaped non-ASCII names must
    // reach the same picture. Base64 of six characters, not a multiple of four, is refused with
    // 400.
    const Case cases[] = {
        {"sized", resizePath(200, 150, base + "/pictures/bund-night.jpg"), 200, 200, 150, "image/jpeg"},
        {"slash and plus", "/news/service/photo/resize/64x48/" + demoportal::base64Encode(awkward), 200, 64, 48, "image/jpeg"},
        {"natural size", resizePath(0, 0, base + "/pictures/lujiazui-tower.jpg"), 200, 300, 600, "image/jpeg"},
        {"png", resizePath(0, 0, base + "/pictures/metro-map.png"), 200, 600, 400, "image/png"},
        {"non-ASCII original", resizePath(120, 60, base + "/pictures/豫园灯会.jpg"), 200, 120, 60, "image/jpeg"},
        {"escaped original", resizePath(120, 60, base + "/pictures/%E8%B1%AB%E5%9B%AD%E7%81%AF%E4%BC%9A.jpg"), 200, 120, 60, "image/jpeg"},
        {"original address", "/pictures/bund-night.jpg", 200, 600, 300, "image/jpeg"},
        {"unknown picture", resizePath(200, 150, base + "/pictures/nosuch.jpg"), 404, 0, 0, nullptr},
        {"not a picture address", resizePath(200, 150, "http://example.invalid/x.jpg"), 404, 0, 0, nullptr},
        {"bad Base64", "/news/service/photo/resize/200x150/!!notbase64", 400, 0, 0, nullptr},
        {"unpadded Base64", "/news/service/photo/resize/200x150/YWJj" "ZA", 400, 0, 0, nullptr},
        {"bad size", "/news/service/photo/resize/200xabc/" + demoportal::base64Encode(base + "/pictures/bund-night.jpg"), 400, 0, 0, nullptr},
        {"huge size", resizePath(99999, 10, base + "/pictures/bund-night.jpg"), 400, 0, 0, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto res = get(c.path);
        ASSERT_TRUE(res);
        EXPECT_EQ(res->status, c.status);
        // Only 200 answers are decoded and measured.
        if (c.status != 200) continue;
        EXPECT_EQ(res->get_header_value("Content-Type"), c.type);
        CGImageRef image = decode(res->body);
        ASSERT_TRUE(image);
        EXPECT_EQ(image->width(), c.w);
        EXPECT_EQ(image->height(), c.h);
    }
    // The address whose body is no picture still answers 200.
    auto notPicture = get(resizePath(200, 150, base + "/pictures/notpicture.jpg"));
    EXPECT_EQ(notPicture->status, 200);
    // The route answers 200 even though its body will not decode as an image.
    EXPECT_FALSE(decode(notPicture->body));
}

TEST_F(PortalTest, PicturesAreDistinct) {
    // Two pictures drawn at the same size differ, and the same one drawn twice is the same.
    std::string base = portal.baseURL();
    auto a = get(resizePath(80, 60, base + "/pictures/avatar-1.png"))->body;
    auto b = get(resizePath(80, 60, base + "/pictures/avatar-2.png"))->body;
    auto again = get(resizePath(80, 60, base + "/pictures/avatar-1.png"))->body;
    EXPECT_NE(a, b);
    EXPECT_EQ(a, again);
    // Only the colour channels at one pixel are compared; alpha is left out.
    auto pa = decode(a)->pixelAt(40, 5), pb = decode(b)->pixelAt(40, 5);
    EXPECT_NE(std::tie(pa.r, pa.g, pa.b), std::tie(pb.r, pb.g, pb.b));
}

}  // namespace
