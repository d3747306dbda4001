// Home directory layout, path helpers, file manager operations and atomic writes.
#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <thread>

#include "platform/foundation/NSFileManager.h"
#include "platform/foundation/NSPathUtilities.h"
#include "tests/foundation/storage_support.h"

namespace {

// Turns a string's characters into bytes so that file contents can be compared with text.
Bytes bytesOf(const std::string& s) { return Bytes(s.begin(), s.end()); }

}  // namespace

using StorageHome = TempHomeTest;

TEST_F(StorageHome, LayoutIsCreatedOnDemandUnderTheConfiguredRoot) {
    const std::string home = root_ + "/home";
    // The home is the fixture's root_ followed by /home.
    EXPECT_EQ(NSHomeDirectory(), home);
    auto fm = NSFileManager::defaultManager();
    // None of these folders is created by the test; asking for the home must create them all.
    for (const char* sub : {"Documents", "Library/Caches", "Library/Preferences", "tmp"}) {
        bool isDir = false;
        EXPECT_TRUE(fm->fileExistsAtPath(home + "/" + sub, &isDir) && isDir) << sub;
    }
    // The temporary directory ends with a slash, unlike the search-path results.
    EXPECT_EQ(NSTemporaryDirectory(), home + "/tmp/");
    EXPECT_EQ(NSSearchPathForDirectoriesInDomains(NSDocumentDirectory, NSUserDomainMask, true),
              std::vector<std::string>{home + "/Documents"});
    EXPECT_EQ(NSSearchPathForDirectoriesInDomains(NSCachesDirectory, NSUserDomainMask, true).back(),
              home + "/Library/Caches");
    // With tilde expansion off, the path keeps the ~ form.
    EXPECT_EQ(NSSearchPathForDirectoriesInDomains(NSDocumentDirectory, NSUserDomainMask, false).back(), "~/Documents");
    EXPECT_EQ(stringByExpandingTildeInPath("~/Documents/TS.db"), home + "/Documents/TS.db");

    // Removed folders come back when the home is asked for again.
    std::filesystem::remove_all(home + "/Documents");
    // NSHomeDirectory() is called again here, and that call brings back the removed Documents
    // folder before the check.
    EXPECT_TRUE(fm->fileExistsAtPath(stringByAppendingPathComponent(NSHomeDirectory(), "Documents")));
}

// The cases cover these edges. A trailing slash is dropped ("/a/b/" gives "b"). An extension comes
// only from the last component ("/a.d/b" has none). The root stays "/". A leading dot is no
// extension. Doubled slashes collapse.
TEST(StoragePaths, Helpers) {
    struct Case { std::string path, last, deletingLast, ext, deletingExt; };
    const Case cases[] = {
        {"/a/b.png", "b.png", "/a", "png", "/a/b"},
        {"/a/b/", "b", "/a", "", "/a/b"},
        {"/a.d/b", "b", "/a.d", "", "/a.d/b"},
        {"b.tar.gz", "b.tar.gz", "", "gz", "b.tar"},
        {"/", "/", "/", "", "/"},
        {"/a", "a", "/", "", "/a"},
        {".hidden", ".hidden", "", "", ".hidden"},
        {"", "", "", "", ""},
        {"//a//b.txt", "b.txt", "/a", "txt", "/a/b"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(lastPathComponent(c.path), c.last) << c.path;
        EXPECT_EQ(stringByDeletingLastPathComponent(c.path), c.deletingLast) << c.path;
        EXPECT_EQ(pathExtension(c.path), c.ext) << c.path;
        EXPECT_EQ(stringByDeletingPathExtension(c.path), c.deletingExt) << c.path;
    }
    EXPECT_EQ(stringByAppendingPathComponent("/a/b", "c"), "/a/b/c");
    // The slash at the join is not doubled: "/a/" and "/c" give "/a/c".
    EXPECT_EQ(stringByAppendingPathComponent("/a/", "/c"), "/a/c");
    EXPECT_EQ(stringByAppendingPathComponent("", "c"), "c");
    EXPECT_EQ(stringByAppendingPathComponent("/", "c"), "/c");
    EXPECT_EQ(stringByAppendingPathComponent("/a", ""), "/a");
    // The trailing slash is dropped before the extension is added.
    EXPECT_EQ(stringByAppendingPathExtension("/a/b/", "png"), "/a/b.png");
    // The root is its own component, and the trailing slash adds none.
    EXPECT_EQ(pathComponents("/a/b/"), (std::vector<std::string>{"/", "a", "b"}));
}

TEST_F(StorageHome, FileManagerOperations) {
    auto fm = NSFileManager::defaultManager();
    const std::string base = scratch("ops");
    std::shared_ptr<NSError> error;

    // With intermediates allowed, x and y are created on the way to z.
    ASSERT_TRUE(fm->createDirectoryAtPath(base + "/x/y/z", true, &error));
    EXPECT_TRUE(fm->createDirectoryAtPath(base + "/x/y/z", true));  // already there: fine
    // Without intermediates, the missing parent p makes this fail, and the error comes back in the
    // Cocoa domain.
    EXPECT_FALSE(fm->createDirectoryAtPath(base + "/p/q", false, &error));
    ASSERT_TRUE(error);
    EXPECT_EQ(error->domain(), NSCocoaErrorDomain);

    ASSERT_TRUE(writeDataToFile(bytesOf("hello"), base + "/x/a.txt", true));
    ASSERT_TRUE(writeDataToFile(bytesOf("12345678"), base + "/x/y/b.bin", false));
    bool isDir = true;
    EXPECT_TRUE(fm->fileExistsAtPath(base + "/x/a.txt", &isDir));
    EXPECT_FALSE(isDir);
    // Only names are listed, in sorted order, so a.txt comes before y.
    EXPECT_EQ(fm->contentsOfDirectoryAtPath(base + "/x"), (std::vector<std::string>{"a.txt", "y"}));

    auto attrs = fm->attributesOfItemAtPath(base + "/x/y/b.bin");
    ASSERT_TRUE(attrs);
    EXPECT_EQ((*attrs->get(NSFileSize)).unsignedLongLongValue(), 8u);
    EXPECT_EQ(*attrs->get(NSFileType), Value(NSFileTypeRegular));
    // The modification date can be set back (the image cache's clean-up reads it).
    const double weekAgo = 1700000000.25;
    ASSERT_TRUE(fm->setAttributes({{NSFileModificationDate, Value::date(weekAgo)}}, base + "/x/y/b.bin"));
    // The .25 fraction checks that sub-second precision survives; the 1e-3 tolerance allows
    // rounding in the stored time.
    EXPECT_NEAR(*fm->attributesOfItemAtPath(base + "/x/y/b.bin")->get(NSFileModificationDate)->asDate(), weekAgo, 1e-3);

    // Copy a tree; copying or moving onto an existing item fails and leaves both untouched.
    ASSERT_TRUE(fm->copyItemAtPath(base + "/x", base + "/copy", &error));
    EXPECT_EQ(*fm->contentsAtPath(base + "/copy/y/b.bin"), bytesOf("12345678"));
    error.reset();
    // Moving onto an existing file fails with the exists code, and the source keeps "hello".
    EXPECT_FALSE(fm->moveItemAtPath(base + "/x/a.txt", base + "/copy/y/b.bin", &error));
    ASSERT_TRUE(error);
    EXPECT_EQ(error->code(), NSFileWriteFileExistsError);
    EXPECT_EQ(*fm->contentsAtPath(base + "/x/a.txt"), bytesOf("hello"));
    ASSERT_TRUE(fm->moveItemAtPath(base + "/x/a.txt", base + "/moved.txt"));
    EXPECT_FALSE(fm->fileExistsAtPath(base + "/x/a.txt"));

    // The enumerator walks parents before children, in name order, and can skip a folder.
    auto e = fm->enumeratorAtPath(base + "/copy");
    ASSERT_TRUE(e);
    // Paths are relative to the start folder, each parent comes before its children, and siblings
    // are in name order.
    EXPECT_EQ(e->allObjects(), (std::vector<std::string>{"a.txt", "y", "y/b.bin", "y/z"}));
    e = fm->enumeratorAtPath(base + "/copy");
    std::vector<std::string> seen;
    while (auto p = e->nextObject()) {
        seen.push_back(*p);
        if (*p == "y") {
            EXPECT_EQ(*e->fileAttributes().get(NSFileType), Value(NSFileTypeDirectory));
            // Skipping at y means y/b.bin and y/z are never returned.
            e->skipDescendants();
        }
    }
    EXPECT_EQ(seen, (std::vector<std::string>{"a.txt", "y"}));
    // A regular file gives no enumerator.
    EXPECT_FALSE(fm->enumeratorAtPath(base + "/moved.txt"));

    // Removal is recursive; a missing item is an error that names the path.
    ASSERT_TRUE(fm->removeItemAtPath(base + "/copy"));
    EXPECT_FALSE(fm->fileExistsAtPath(base + "/copy"));
    error.reset();
    EXPECT_FALSE(fm->removeItemAtPath(base + "/copy", &error));
    ASSERT_TRUE(error);
    EXPECT_EQ(error->code(), NSFileNoSuchFileError);
    // The error's userInfo carries the path that was missing.
    EXPECT_EQ(error->userInfo()[NSFilePathErrorKey], Value(base + "/copy"));
    EXPECT_FALSE(fm->attributesOfItemAtPath(base + "/copy"));
    EXPECT_FALSE(fm->contentsOfDirectoryAtPath(base + "/copy"));
}

TEST_F(StorageHome, TextFilesMustBeUTF8) {
    const std::string path = scratch("text") + "/t.txt";
    ASSERT_TRUE(writeStringToFile("岚屿\n", path, true));
    EXPECT_EQ(stringWithContentsOfFile(path), "岚屿\n");
    // 0xC3 followed by 0x28 is not valid UTF-8, so reading this file as text must fail with the
    // corrupt-file code.
    ASSERT_TRUE(writeDataToFile(Bytes{'a', 0xC3, 0x28}, path, true));
    std::shared_ptr<NSError> error;
    EXPECT_FALSE(stringWithContentsOfFile(path, &error));
    ASSERT_TRUE(error);
    EXPECT_EQ(error->code(), NSFileReadCorruptFileError);
    EXPECT_FALSE(dataWithContentsOfFile(scratch("text") + "/missing", &error));
    // A missing file gives a different code from an unreadable one.
    EXPECT_EQ(error->code(), NSFileReadNoSuchFileError);
}

// A reader racing an atomic writer sees the whole old file or the whole new one, never a part,
// and a failed atomic write leaves the old file and no temporary file behind.
TEST_F(StorageHome, AtomicWriteNeverLeavesAPartialFile) {
    const std::string folder = scratch("atomic");
    const std::string path = folder + "/data.bin";
    const Bytes small(1000, 'a');
    const Bytes large(400000, 'b');
    ASSERT_TRUE(writeDataToFile(small, path, true));

    std::atomic<bool> stop{false};
    std::atomic<int> torn{0}, reads{0};
    // Runs until stop is set. A read that fails, or returns neither whole content, counts as torn.
    std::thread reader([&] {
        while (!stop) {
            auto data = dataWithContentsOfFile(path);
            if (!data || (*data != small && *data != large)) ++torn;
            ++reads;
        }
    });
    int written = 0;
    while (written < 60 && writeDataToFile(written % 2 ? small : large, path, true)) ++written;
    stop = true;
    reader.join();
    EXPECT_EQ(written, 60);
    EXPECT_EQ(torn.load(), 0) << "of " << reads.load() << " reads";

    // A destination that cannot be replaced (a non-empty folder): the write fails cleanly.
    std::filesystem::create_directories(folder + "/busy/inside");
    std::shared_ptr<NSError> error;
    EXPECT_FALSE(writeDataToFile(large, folder + "/busy", true, &error));
    EXPECT_TRUE(error);
    // The listing shows that no temporary file was left beside the real ones.
    EXPECT_EQ(NSFileManager::defaultManager()->contentsOfDirectoryAtPath(folder),
              (std::vector<std::string>{"busy", "data.bin"}));
    // A missing parent folder also makes the write fail.
    EXPECT_FALSE(writeDataToFile(large, folder + "/no/such/folder/f.bin", true));
}
