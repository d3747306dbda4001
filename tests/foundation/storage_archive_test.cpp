// Keyed archiving: object graphs with shared and cyclic references, value types, damage.
#include <gtest/gtest.h>

#include "platform/foundation/NSKeyedArchiver.h"
#include "platform/foundation/PropertyList.h"
#include "tests/foundation/storage_support.h"

namespace storage_archive_test {

// Each field is encoded and decoded under the same key, so a key renamed on only one side would
// leave that field at its default after a round trip. The "$big" key starts with a dollar sign,
// like the format's own keys ($class, $ref, $objects), and must still come back as an ordinary
// field.
class ArchNode : public NSObject, public NSCoding {
public:
    std::optional<std::string> name;
    int count = 0;
    bool flag = false;
    double ratio = 0;
    long long big = 0;
    // Holds a Value array rather than a typed vector, so readers get each element back through
    // asObject<ArchNode>().
    Value children;                    // array of ArchNode
    std::shared_ptr<ArchNode> peer;    // may be shared or point back

    void encodeWithCoder(NSCoder& c) const override {
        c.encodeObject(name, "name");
        c.encodeInt(count, "count");
        c.encodeBool(flag, "flag");
        c.encodeDouble(ratio, "ratio");
        c.encodeInt64(big, "$big");
        c.encodeObject(children, "children");
        // The peer is wrapped in Value so it goes through encodeObject like children, and an
        // object met a second time must be stored as a reference to it.
        c.encodeObject(Value(peer), "peer");
    }
    void initWithCoder(NSCoder& c) override {
        name = c.decodeStringForKey("name");
        count = c.decodeIntForKey("count");
        flag = c.decodeBoolForKey("flag");
        ratio = c.decodeDoubleForKey("ratio");
        big = c.decodeInt64ForKey("$big");
        children = c.decodeObjectForKey("children");
        // The typed decode yields a shared_ptr<ArchNode>; ObjectGraphRoundTrips expects it to be
        // the very instance found among the children, not a copy.
        peer = c.decodeObjectForKey<ArchNode>("peer");
    }
};

// Derives from NSObject but not NSCoding, so ValuesAndFiles expects archiving it to fail.
class NotArchivable : public NSObject {};

std::shared_ptr<ArchNode> node(std::optional<std::string> name, int count) {
    auto n = std::make_shared<ArchNode>();
    n->name = std::move(name);
    n->count = count;
    return n;
}

class StorageArchive : public TempHomeTest {
protected:
    void SetUp() override {
        TempHomeTest::SetUp();
        // Registering before each test lets the unarchiver map the class name stored in an archive
        // to ArchNode.
        registerArchivableClass<ArchNode>();
    }
};

// These converters let the damage cases be written as plain text, and let the good archive be cut
// in half by size.
std::string text(const Bytes& b) { return std::string(b.begin(), b.end()); }
Bytes bytes(const std::string& s) { return Bytes(s.begin(), s.end()); }

TEST_F(StorageArchive, ObjectGraphRoundTrips) {
    auto shared = node("shared", 3);
    auto a = node("a", 1);
    a->flag = true;
    a->ratio = 0.125;
    a->big = 1LL << 40;
    auto b = node(std::nullopt, -2);  // absent text stays absent
    a->children = Value::array({Value(b), Value(shared)});
    b->peer = shared;
    // The graph is a -> children [b, shared], b -> shared, and shared -> a. So shared is reached
    // twice and a is reached from itself.
    shared->peer = a;  // a cycle back to the root

    auto data = NSKeyedArchiver::archivedDataWithRootObject(Value(a));
    ASSERT_TRUE(data);
    // Dropping the back link after archiving frees the source graph's shared_ptr cycle; the
    // archived bytes are unaffected.
    shared->peer.reset();

    auto back = NSKeyedUnarchiver::unarchiveObjectWithData<ArchNode>(*data);
    ASSERT_TRUE(back);
    EXPECT_EQ(back->name, "a");
    EXPECT_TRUE(back->flag);
    EXPECT_EQ(back->ratio, 0.125);
    EXPECT_EQ(back->big, 1LL << 40);
    ASSERT_EQ(back->children.count(), 2u);
    auto b2 = back->children[0].asObject<ArchNode>();
    auto shared2 = back->children[1].asObject<ArchNode>();
    ASSERT_TRUE(b2 && shared2);
    EXPECT_EQ(b2->name, std::nullopt);
    EXPECT_EQ(b2->count, -2);
    EXPECT_EQ(b2->peer, shared2);  // one object, not two copies
    EXPECT_EQ(shared2->peer, back);  // the cycle is restored
    EXPECT_EQ(shared2->count, 3);
    shared2->peer.reset();  // break the cycle
}

TEST_F(StorageArchive, ValuesAndFiles) {
    // Some keys and values look like format markers ("$odd key", the string "$null"). They sit
    // beside a null, data, a date and an empty dictionary, and equality after the file round trip
    // shows none is mistaken for the format's own entries.
    const Value root = Value::dictionary({
        {"$odd key", Value("dollar")},
        {"list", Value::array({Value(1), Value(), Value("$null"), Value::data({9}), Value::date(5)})},
        {"flag", Value(false)},
        {"empty", Value(ValueDictionary{})},
    });
    const std::string path = scratch("arch") + "/root.archive";
    ASSERT_TRUE(NSKeyedArchiver::archiveRootObject(root, path));
    EXPECT_EQ(NSKeyedUnarchiver::unarchiveObjectWithFile(path), root);
    // A missing file gives a null Value, not an error.
    EXPECT_TRUE(NSKeyedUnarchiver::unarchiveObjectWithFile(path + ".missing").isNull());

    EXPECT_FALSE(NSKeyedArchiver::archivedDataWithRootObject(Value(std::make_shared<NotArchivable>())));
    // A bell control character makes the string unarchivable, and that fails the whole call even
    // though the string is nested inside an array.
    EXPECT_FALSE(NSKeyedArchiver::archivedDataWithRootObject(Value::array({Value("bell\x07")})));
}

TEST_F(StorageArchive, DamagedArchivesGiveNull) {
    auto good = NSKeyedArchiver::archivedDataWithRootObject(Value(node("x", 1)));
    ASSERT_TRUE(good);
    const std::string g = text(*good);
    // The lambda builds a minimal archive by hand. Slot 0 of $objects is the "$null" placeholder,
    // so the objects passed in start at index 1, which is why root defaults to "1". With one extra
    // object, "7" and "-1" both fall outside the two slots.
    auto archive = [](const std::string& objects, const std::string& root = "1") {
        return "<plist><dict><key>$archiver</key><string>LanyuKeyedArchive</string>"
               "<key>$version</key><integer>1</integer>"
               "<key>$top</key><dict><key>root</key><dict><key>$ref</key><integer>" + root + "</integer></dict></dict>"
               "<key>$objects</key><array><string>$null</string>" + objects + "</array></dict></plist>";
    };
    // Every case must decode to a null Value. The cases are non-plist text, truncation, a plist of
    // the wrong shape, bad root indices, unknown or non-coding classes, an array containing
    // itself, keys without values, and a field reference past the end.
    const std::string cases[] = {
        "",
        "garbage",
        g.substr(0, g.size() / 2),                                              // truncated
        "<plist><array/></plist>",                                              // a plist, not an archive
        archive("<string>a</string>", "7"),                                     // root out of range
        archive("<string>a</string>", "-1"),
        archive("<dict><key>$class</key><string>NoSuchClass</string></dict>"),   // unknown class
        archive("<dict><key>$class</key><string>NSObject</string></dict>"),      // not archivable
        archive("<dict><key>$class</key><string>$array</string><key>items</key>"
                "<array><dict><key>$ref</key><integer>1</integer></dict></array></dict>"),  // contains itself
        archive("<dict><key>$class</key><string>$dict</string><key>keys</key><array><string>k</string></array>"
                "<key>values</key><array/></dict>"),                            // keys without values
        archive("<dict><key>$class</key><string>ArchNode</string><key>children</key>"
                "<dict><key>$ref</key><integer>99</integer></dict></dict>"),    // a field pointing nowhere
        archive("<array/>"),
    };
    for (const std::string& c : cases) EXPECT_TRUE(NSKeyedUnarchiver::unarchiveObjectWithData(bytes(c)).isNull()) << c;
    // Decoding the intact archive shows the failures above come from the damage itself.
    EXPECT_FALSE(NSKeyedUnarchiver::unarchiveObjectWithData(*good).isNull());
}

}  // namespace storage_archive_test
