// Files, folders and libraries on the real file system: each test works in
// a fresh folder of its own under the system's temporary folder.
#include "platform/os_services_internal.h"
#include "temp_folder.h"

#include <gtest/gtest.h>

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <algorithm>
#include <string>
#include <vector>

// Runs the os_ file calls on real files and checks both the result code and what is then on disk.
// FilesTest gives each test its folder: path() makes a full name from a short one, put() writes
// bytes, and contents() reads them back through os_read_entire_file, itself under test. Where a
// table rewrites one file, the loop first brings it back to a known state. The expected codes are
// 0 for success, 1 when a file cannot be opened or a step is refused, and 2 when the range or size
// asked for cannot be served. The desktop path is cached for the whole process, so its test
// depends on what ran before.
static String text(const std::string &s)
{
    return test_text(s);
}

typedef TestEntry Entry;

// Takes a String and not a std::string, so that a test can pass a length that disagrees with the
// text's zero byte.
static std::vector<Entry> list(String folder)
{
    return test_list_folder(folder);
}

class FilesTest : public ::testing::Test {
protected:
    TempFolder temp;
    std::string folder;

    void SetUp() override
    {
        // A failed assertion here makes GoogleTest skip the test body, so no test writes without
        // its folder. TearDown is called even then.
        ASSERT_TRUE(temp.make("quorrel_files"));
        folder = temp.path;
    }
    void TearDown() override { temp.remove(); }

    std::string path(const std::string &name) const { return folder + "/" + name; }

    void put(const std::string &name, const std::string &bytes) const { temp.put(name, bytes); }

    // The file's bytes, or "<missing>".
    std::string contents(const std::string &name) const
    {
        // Any nonzero result gives the marker text, a refusal as much as a missing file. On
        // success the block belongs to the caller: its bytes are copied by count, which keeps
        // zeros inside them, and then it is freed.
        String out = {0, nullptr};
        if (os_read_entire_file(text(path(name)), &out) != 0)
            return "<missing>";
        std::string bytes(out.data, (size_t)out.length);
        os_free(out.data);
        return bytes;
    }
};

// TEST_F names the suite after its first argument, so these aliases give one fixture several
// suites that can be filtered apart.
typedef FilesTest FilesRead;
typedef FilesTest FilesWrite;
typedef FilesTest FilesFolders;
typedef FilesTest FilesListing;
typedef FilesTest FilesDesktop;

// -------------------------------------------------------------------- reads

TEST_F(FilesRead, EntireFileIsFollowedByTheZeroedTail)
{
    // The block holds the size plus size mod 64: 63 bytes need 126, 100 need 136, while 64 and 128
    // have no tail. Size 0 must still give a non-null pointer.
    static const int64_t sizes[] = {0, 1, 63, 64, 100, 128, 129, 4000};
    for (int64_t size : sizes) {
        std::string bytes;
        // The bytes run from 1 to 251 and are never zero, so content cannot pass for the zeroed
        // tail.
        for (int64_t i = 0; i < size; i++)
            bytes += (char)(i % 251 + 1);
        put("data.bin", bytes);
        String out = {0, nullptr};
        ASSERT_EQ(os_read_entire_file(text(path("data.bin")), &out), 0) << size;
        int64_t tail = size % 64;
        ASSERT_NE(out.data, nullptr) << size;
        EXPECT_EQ(out.length, size);
        // At least, not exactly: a heap may report more than was asked for.
        EXPECT_GE((int64_t)os_heap_size(out.data), size + tail) << size;
        EXPECT_EQ(std::string(out.data, (size_t)size), bytes) << size;
        for (int64_t i = size; i < size + tail; i++)
            EXPECT_EQ(out.data[i], 0) << size << " at " << i;
        os_free(out.data);
        // A write keeps whatever lies past its end in an existing file, so each size starts from a
        // new one.
        ASSERT_EQ(os_delete_file(text(path("data.bin"))), 0);
    }
}

TEST_F(FilesRead, EntireFileFailureLeavesTheOutStringAlone)
{
    struct Case { const char *name; int32_t result; };
    static const Case cases[] = {
        {"missing.bin", 1},
        {"missing/inside.bin", 1},
        {"sub", 1}, // a folder is not a file
    };
    ASSERT_EQ(os_create_directory(text(path("sub"))), 0);
    char sentinel[4] = "abc";
    for (const Case &c : cases) {
        // A length and a pointer the call would not produce by itself, so any write to the out
        // string shows.
        String out = {77, sentinel};
        EXPECT_EQ(os_read_entire_file(text(path(c.name)), &out), c.result) << c.name;
        EXPECT_EQ(out.length, 77) << c.name;
        EXPECT_EQ(out.data, sentinel) << c.name;
    }
}

// The size fits in 32 bits, the block with its tail does not. The file is
// sparse where the file system allows it.
TEST_F(FilesRead, EntireFileRefusesABlockPast32Bits)
{
    put("huge.bin", "x");
    // 0xFFFFFFFF mod 64 is 63, and the sum 0x10000003E no longer fits in 32 bits. The read must
    // answer 2 and leave the out string as it was.
    ASSERT_EQ(os_set_file_size(text(path("huge.bin")), 0xFFFFFFFFu), 0);
    EXPECT_EQ(os_get_file_size(text(path("huge.bin"))), (int64_t)0xFFFFFFFFu);
    char sentinel[4] = "abc";
    String out = {77, sentinel};
    EXPECT_EQ(os_read_entire_file(text(path("huge.bin")), &out), 2);
    EXPECT_EQ(out.length, 77);
    EXPECT_EQ(out.data, sentinel);
}

TEST(FilesBlock, WholeFileBlockSizeIsSizePlusSizeMod64Within32Bits)
{
    // A block of -1 means refused, and negative sizes get it too. At the edge, 0xFFFFFFDF has a
    // tail of 31 and ends at 0xFFFFFFFE; one byte more makes the tail 32 and the sum 2^32.
    struct Case { int64_t size, block; };
    static const Case cases[] = {
        {0, 0}, {1, 2}, {63, 126}, {64, 64}, {100, 136}, {128, 128},
        {0xFFFFFFC0, 0xFFFFFFC0},      // no tail
        {0xFFFFFFDF, 0xFFFFFFFE},      // the largest tail that still fits
        {0xFFFFFFE0, -1},              // its tail reaches 2^32
        {0xFFFFFFFF, -1},
        {0x100000000, -1}, {(int64_t)1 << 40, -1}, {-1, -1},
    };
    for (const Case &c : cases)
        EXPECT_EQ(os_whole_file_block_size(c.size), c.block) << c.size;
}

TEST_F(FilesRead, CallerBufferReadsReportTheBytesRead)
{
    put("digits.txt", "0123456789");
    struct Case { bool range; int32_t offset; uint32_t count; int32_t result; const char *bytes; };
    static const Case cases[] = {
        {false, 0, 4, 0, "0123"},
        {false, 0, 20, 0, "0123456789"}, // asks past the end: gets the file
        {false, 0, 0, 0, ""},
        {true, 3, 4, 0, "3456"},
        {true, 8, 10, 0, "89"},
        {true, 10, 5, 0, ""}, // at the end
        {true, 20, 5, 0, ""}, // past the end: the seek succeeds, the read finds nothing
        {true, -1, 4, 2, nullptr},
    };
    for (const Case &c : cases) {
        char buffer[32];
        memset(buffer, '#', sizeof(buffer));
        // The caller owns the buffer and the call fills in the length. The buffer's 32 bytes
        // exceed the largest count asked for, 20.
        String out = {-5, buffer};
        int32_t result = c.range ? os_read_file_range(text(path("digits.txt")), c.offset, c.count, &out)
                                 : os_read_file_into(text(path("digits.txt")), c.count, &out);
        EXPECT_EQ(result, c.result) << c.range << " " << c.offset << " " << c.count;
        if (c.bytes) {
            EXPECT_EQ(std::string(buffer, (size_t)out.length), c.bytes) << c.offset << " " << c.count;
        }
        // The first byte after those read must still be the filler, which also shows that no
        // ending zero is added. A failed case may leave the length at -5, so the index falls back
        // to 0 and checks that nothing was written there.
        EXPECT_EQ(buffer[out.length > 0 ? out.length : 0], '#') << "wrote past the bytes read";
    }
}

TEST_F(FilesRead, CallerBufferReadsOfAMissingFileFailToOpen)
{
    char buffer[8];
    String out = {-5, buffer};
    EXPECT_EQ(os_read_file_into(text(path("missing")), 4, &out), 1);
    EXPECT_EQ(os_read_file_range(text(path("missing")), 0, 4, &out), 1);
    // A file that cannot be opened leaves the length as it was, unlike an empty read, which sets
    // it to 0.
    EXPECT_EQ(out.length, -5);
    EXPECT_EQ(os_get_file_size(text(path("missing"))), -1);
}

// ------------------------------------------------------------------- writes

TEST_F(FilesWrite, WriteOverAnExistingFileKeepsTheRest)
{
    put("letters.txt", "abcdefghij");
    // The second write is shorter and does not cut the file: three bytes change, seven stay, and
    // the size remains 10.
    put("letters.txt", "XYZ");
    EXPECT_EQ(os_get_file_size(text(path("letters.txt"))), 10);
    EXPECT_EQ(contents("letters.txt"), "XYZdefghij");
    put("new.txt", "fresh");
    EXPECT_EQ(contents("new.txt"), "fresh");
}

TEST_F(FilesWrite, WriteAtPlacesTheBytesAtTheOffset)
{
    struct Case { int32_t offset; const char *data; int32_t result; std::string after; };
    static const Case cases[] = {
        {0, "XY", 0, "XYcdefghij"},
        {8, "XY", 0, "abcdefghXY"},
        {10, "K", 0, "abcdefghijK"},
        {12, "Z", 0, std::string("abcdefghij\0\0Z", 13)}, // the gap reads as zeros
        {-1, "Q", 2, "abcdefghij"},
    };
    for (const Case &c : cases) {
        put("letters.txt", "abcdefghij");
        // Needed because put does not shorten the file. The case at offset 10 leaves 11 bytes, and
        // writing the ten letters again would keep the K at the end; the cut removes it.
        ASSERT_EQ(os_set_file_size(text(path("letters.txt")), 10), 0);
        EXPECT_EQ(os_write_file_at(text(path("letters.txt")), c.offset, (uint32_t)strlen(c.data), c.data), c.result)
            << c.offset;
        EXPECT_EQ(contents("letters.txt"), c.after) << c.offset;
    }
    // Writing at an offset creates a missing file, and the two bytes before the offset read as
    // zeros.
    EXPECT_EQ(os_write_file_at(text(path("made.txt")), 2, 1, "Q"), 0);
    EXPECT_EQ(contents("made.txt"), std::string("\0\0Q", 3));
}

TEST_F(FilesWrite, SetFileSizeCutsAndExtends)
{
    struct Case { uint64_t size; int32_t result; std::string after; };
    static const Case cases[] = {
        {4, 0, "abcd"},
        {12, 0, std::string("abcdefghij\0\0", 12)},
        {0, 0, ""},
        {(uint64_t)1 << 63, 2, "abcdefghij"}, // past the signed range
    };
    for (const Case &c : cases) {
        put("letters.txt", "abcdefghij");
        // An earlier case may have left 12 bytes, which put alone would not cut back to ten.
        ASSERT_EQ(os_set_file_size(text(path("letters.txt")), 10), 0);
        EXPECT_EQ(os_set_file_size(text(path("letters.txt")), c.size), c.result) << c.size;
        EXPECT_EQ(contents("letters.txt"), c.after) << c.size;
    }
    EXPECT_EQ(os_set_file_size(text(path("missing.txt")), 4), 1);
    EXPECT_EQ(os_path_exists(text(path("missing.txt"))), 0) << "only existing files are sized";
}

TEST_F(FilesWrite, WritesThatCannotOpenFailWithOne)
{
    ASSERT_EQ(os_create_directory(text(path("sub"))), 0);
    // Two ways an open fails: the parent folder is not there, or the name belongs to a folder.
    static const char *names[] = {"missing/inside.txt", "sub"};
    for (const char *name : names) {
        EXPECT_EQ(os_write_file(text(path(name)), 1, "x"), 1) << name;
        EXPECT_EQ(os_write_file_at(text(path(name)), 0, 1, "x"), 1) << name;
        EXPECT_EQ(os_set_file_size(text(path(name)), 1), 1) << name;
    }
}

// Files are written with no sharing: while another handle is open the write
// is refused on Windows. POSIX has no such lock and the write goes through.
TEST_F(FilesWrite, WriteWhileTheFileIsOpenElsewhere)
{
    put("held.txt", "abc");
    FILE *held = fopen(path("held.txt").c_str(), "rb");
    ASSERT_NE(held, nullptr);
#ifdef _WIN32
    EXPECT_EQ(os_write_file(text(path("held.txt")), 1, "X"), 1);
    EXPECT_EQ(os_set_file_size(text(path("held.txt")), 1), 1);
#else
    EXPECT_EQ(os_write_file(text(path("held.txt")), 1, "X"), 0);
#endif
    // Reads share with the other handle on both.
    EXPECT_EQ(os_get_file_size(text(path("held.txt"))), 3);
    // The content differs by platform, abc where the write was refused and Xbc where it went
    // through, so this checks just that the read worked. The size is 3 either way, as one byte
    // written over three adds none.
    EXPECT_NE(contents("held.txt"), "<missing>");
    // Closed before TearDown, since Windows does not delete a file that is still open this way.
    fclose(held);
}

// ------------------------------------------------------------------ folders

TEST_F(FilesFolders, FileAndPathExistence)
{
    put("file.txt", "0123456789");
    ASSERT_EQ(os_create_directory(text(path("sub"))), 0);
    // file is 1 for files alone, any for folders as well. A folder has no size and gives -1, the
    // same as a missing path.
    struct Case { const char *name; int32_t file, any; int64_t size; };
    static const Case cases[] = {
        {"file.txt", 1, 1, 10},
        {"sub", 0, 1, -1},
        {"missing", 0, 0, -1},
        {"missing/inside", 0, 0, -1},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(os_file_exists(text(path(c.name))), c.file) << c.name;
        EXPECT_EQ(os_path_exists(text(path(c.name))), c.any) << c.name;
        EXPECT_EQ(os_get_file_size(text(path(c.name))), c.size) << c.name;
    }
}

// Only the bytes up to the zero count; the length field is not read.
TEST_F(FilesFolders, PathsEndAtTheirZeroByte)
{
    put("file.txt", "abc");
    std::string name = path("file.txt");
    // The count of 3 covers just the start of the path, so finding the file shows that the zero
    // byte ended it. The String borrows the text, so name must stay alive. The size of 3 below is
    // that of the content, not this count.
    String counted_wrong = {3, (char *)name.c_str()};
    EXPECT_EQ(os_file_exists(counted_wrong), 1);
    EXPECT_EQ(os_get_file_size(counted_wrong), 3);
}

TEST_F(FilesFolders, CreateAndRemoveDirectory)
{
    put("file.txt", "abc");
    EXPECT_EQ(os_create_directory(text(path("sub"))), 0);
    EXPECT_EQ(os_path_exists(text(path("sub"))), 1);
    EXPECT_EQ(os_create_directory(text(path("sub"))), 0) << "an existing folder";
    // A result of 0 says that something has this name, not that it is a folder: the file stays a
    // file and keeps its bytes.
    EXPECT_EQ(os_create_directory(text(path("file.txt"))), 0) << "an existing file";
    EXPECT_EQ(os_file_exists(text(path("file.txt"))), 1);
    EXPECT_EQ(contents("file.txt"), "abc");
    // Parents are not created on the way; the caller makes them one level at a time.
    EXPECT_EQ(os_create_directory(text(path("missing/sub"))), 1);
    EXPECT_EQ(os_path_exists(text(path("missing"))), 0);

    // Removing a folder that is not there counts as success, whereas deleting a missing file gives
    // 1.
    EXPECT_EQ(os_remove_directory(text(path("missing"))), 0);
    put("sub/inner.txt", "x");
    EXPECT_EQ(os_remove_directory(text(path("sub"))), 1) << "not empty";
    EXPECT_EQ(os_path_exists(text(path("sub/inner.txt"))), 1);
    ASSERT_EQ(os_delete_file(text(path("sub/inner.txt"))), 0);
    EXPECT_EQ(os_remove_directory(text(path("sub"))), 0);
    EXPECT_EQ(os_path_exists(text(path("sub"))), 0);
}

TEST_F(FilesFolders, DeleteAndMove)
{
    put("a.txt", "first");
    put("c.txt", "third");
    ASSERT_EQ(os_create_directory(text(path("sub"))), 0);
    // The rows run in order and build on each other: a.txt becomes b.txt, the move onto c.txt is
    // refused, b.txt goes into sub, and sub becomes moved. The first text therefore ends up in
    // moved/b.txt.
    struct Case { const char *from, *to; int32_t result; };
    static const Case cases[] = {
        {"a.txt", "b.txt", 0},
        {"b.txt", "c.txt", 1}, // never replaces
        {"missing.txt", "d.txt", 1},
        {"b.txt", "sub/b.txt", 0},
        {"sub", "moved", 0}, // folders move too
    };
    for (const Case &c : cases)
        EXPECT_EQ(os_move_file(text(path(c.from)), text(path(c.to))), c.result) << c.from << " -> " << c.to;
    EXPECT_EQ(os_path_exists(text(path("a.txt"))), 0);
    EXPECT_EQ(contents("moved/b.txt"), "first");
    EXPECT_EQ(contents("c.txt"), "third");
    EXPECT_EQ(os_path_exists(text(path("d.txt"))), 0);

    EXPECT_EQ(os_delete_file(text(path("c.txt"))), 0);
    EXPECT_EQ(os_path_exists(text(path("c.txt"))), 0);
    EXPECT_EQ(os_delete_file(text(path("c.txt"))), 1);
    EXPECT_EQ(os_delete_file(text(path("moved"))), 1) << "a folder is not deleted as a file";
}

// UTF-8 names reach the system and come back from the listing unchanged.
TEST_F(FilesFolders, NamesOutsideAsciiRoundTrip)
{
    // The literal is split before the e because a hex escape takes in every hex digit that
    // follows. The name has UTF-8 sequences of two, three and four bytes; the last needs a
    // surrogate pair in UTF-16.
    const std::string name = "Gr\xC3\xBC\xC3\x9F" "e \xE3\x83\x95\xE3\x82\xA1\xE3\x82\xA4\xE3\x83\xAB \xF0\x9F\x96\xBC.txt";
    put(name, "picture");
    EXPECT_EQ(os_file_exists(text(path(name))), 1);
    EXPECT_EQ(contents(name), "picture");
    std::vector<Entry> expected = {{name, 7, 0}};
    EXPECT_EQ(list(text(folder)), expected);
}

// ------------------------------------------------------------------ listing

TEST_F(FilesListing, ListsOneLevelWithSizesAndKinds)
{
    put("a.bin", "abc");
    put("b.bin", "");
    ASSERT_EQ(os_create_directory(text(path("sub"))), 0);
    put("sub/inner.bin", "not listed");
    // The second field is the size, 0 for a folder, and the third is 1 for a folder. inner.bin is
    // absent because the listing does not go down into sub.
    std::vector<Entry> expected = {{"a.bin", 3, 0}, {"b.bin", 0, 0}, {"sub", 0, 1}};
    for (const std::string &form : {folder, folder + "/", folder + "\\"})
        EXPECT_EQ(list(text(form)), expected) << form;
}

TEST_F(FilesListing, ListingReadsTheLengthNotTheZero)
{
    put("a.bin", "abc");
    ASSERT_EQ(os_create_directory(text(path("sub"))), 0);
    put("sub/inner.bin", "inner");
    std::string longer = folder + "/sub";
    // The count ends after the outer folder although the text goes on to sub. A listing that ran
    // to the zero byte would return inner.bin instead. This is the reverse of the single-path
    // calls, which ignore the count.
    String counted = {(int64_t)folder.size(), (char *)longer.c_str()};
    std::vector<Entry> expected = {{"a.bin", 3, 0}, {"sub", 0, 1}};
    EXPECT_EQ(list(counted), expected);
}

TEST_F(FilesListing, NothingToListGivesNoCallback)
{
    put("a.bin", "abc");
    ASSERT_EQ(os_create_directory(text(path("empty"))), 0);
    // A missing folder, a file and an empty folder all look alike to the caller: no entries and no
    // error.
    for (const char *name : {"missing", "a.bin", "empty"})
        EXPECT_TRUE(list(text(path(name))).empty()) << name;
}

TEST(FilesPattern, SeparatorAddedOnlyWhenMissing)
{
    struct Case { const char *folder, *pattern; };
    static const Case cases[] = {
        {"C:/pictures", "C:/pictures/*"},
        {"C:/pictures/", "C:/pictures/*"},
        {"C:\\pictures\\", "C:\\pictures\\*"},
        {"a", "a/*"},
        {"/", "/*"},
        {"", "*"}, // the current folder
    };
    for (const Case &c : cases) {
        std::string folder = c.folder;
        int64_t length = -1;
        // The length leaves out the ending zero, though the text has one, and the caller frees the
        // block with os_free.
        char *pattern = os_listing_pattern(text(folder), &length);
        ASSERT_NE(pattern, nullptr) << c.folder;
        EXPECT_EQ(length, (int64_t)strlen(c.pattern)) << c.folder;
        EXPECT_EQ(std::string(pattern), c.pattern) << c.folder;
        os_free(pattern);
    }
}

// ------------------------------------------------------------ dialogs, shell

TEST(FilesDialogs, FolderBrowseResultEndsInSlashAndCountsItsZero)
{
    struct Case { const char *system, *text; int64_t length; };
    static const Case cases[] = {
        {"C:\\", "C://", 5},              // a drive root
        {"C:\\Users\\a", "C:/Users/a/", 12}, // 10 bytes
        {"D:\\b\xC3\xBC" "cher", "D:/b\xC3\xBC" "cher/", 12},
        {"", "/", 2},
    };
    for (const Case &c : cases) {
        std::string system = c.system;
        String out = {0, nullptr};
        ASSERT_EQ(os_folder_browse_result(text(system), &out), 0) << c.system;
        EXPECT_EQ(out.length, c.length) << c.system;
        EXPECT_EQ(out.data[out.length - 1], 0) << c.system;
        EXPECT_EQ(std::string(out.data), c.text) << c.system;
        os_free(out.data);
    }
}

#ifndef _WIN32
// The native build has no system dialogs.
TEST(FilesDialogs, NativeDialogsReportFailureAndLeaveTheOutStringAlone)
{
    char sentinel[4] = "abc";
    String out = {77, sentinel};
    EXPECT_EQ(os_open_file_dialog(&out, String{0, nullptr}, 1), 1);
    EXPECT_EQ(os_browse_folder_dialog(&out), 1);
    EXPECT_EQ(out.length, 77);
    EXPECT_EQ(out.data, sentinel);
}
#endif

TEST(FilesShell, OpeningAMissingDocumentFails)
{
    // The path lies in the temporary folder itself, and nothing here creates it.
    std::string missing = TempFolder::system_root() + "/quorrel_no_such_document.qzx";
    EXPECT_EQ(os_shell_open(text(missing)), 1);
}

// ------------------------------------------------------------------ desktop

static void expect_desktop_cached(const char *expected)
{
    // The path must be non-empty, end in a zero that its length leaves out, use forward slashes
    // and have none at the end.
    String first = os_get_desktop_path();
    ASSERT_NE(first.data, nullptr);
    EXPECT_EQ(first.data[first.length], 0);
    EXPECT_EQ(strchr(first.data, '\\'), nullptr);
    EXPECT_NE(first.data[first.length - 1], '/');
    if (expected) {
        EXPECT_EQ(std::string(first.data), expected);
    }
    String second = os_get_desktop_path();
    // The same pointer twice shows that the path was kept and not built again. Callers share that
    // block, so it is not freed here.
    EXPECT_EQ(second.data, first.data);
    EXPECT_EQ(second.length, first.length);
}

#ifdef _WIN32
TEST_F(FilesDesktop, DesktopPathIsAskedOnceAndForwardSlashed)
{
    // The real desktop of the machine is not known here, so the form of the path and its caching
    // are checked without an expected text.
    expect_desktop_cached(nullptr);
}
#else
// Natively the desktop is $HOME/Desktop when that folder exists; a miss is
// not cached, so the folder is found once it appears.
TEST_F(FilesDesktop, DesktopPathIsAskedOnceAndForwardSlashed)
{
    const char *home = getenv("HOME");
    // Copied because setenv may invalidate the pointer that getenv returned. home itself is later
    // just compared with null, to tell an unset variable from an empty one.
    std::string saved = home ? home : "";
    // The slash at the end is deliberate: the expected path has a single one before Desktop, so
    // the join must not add a second.
    setenv("HOME", (folder + "/").c_str(), 1);
    // This holds only while nothing in the process has found a desktop yet, because a hit stays
    // cached. The miss must not be cached, or the call after the folder is made would still return
    // null.
    String missing = os_get_desktop_path();
    EXPECT_EQ(missing.length, 0);
    EXPECT_EQ(missing.data, nullptr);
    ASSERT_EQ(os_create_directory(text(path("Desktop"))), 0);
    expect_desktop_cached(path("Desktop").c_str());
    // The environment belongs to the whole process, so later tests would otherwise see the
    // temporary folder as home.
    if (home)
        setenv("HOME", saved.c_str(), 1);
    else
        unsetenv("HOME");
}
#endif

// ---------------------------------------------------------------- libraries

#ifdef _WIN32
static const char *SYSTEM_LIBRARY = "kernel32.dll";
static const char *SYSTEM_SYMBOL = "GetTickCount";
#else
static const char *SYSTEM_LIBRARY = "libc.so.6";
static const char *SYSTEM_SYMBOL = "getpid";
#endif

TEST(FilesLibrary, LoadsLooksUpAndFrees)
{
    Library library = os_load_library(text(SYSTEM_LIBRARY));
    ASSERT_EQ(library.loaded, 1);
    ASSERT_NE(library.handle, nullptr);
    EXPECT_NE(os_get_library_symbol(library, text(SYSTEM_SYMBOL)), nullptr);
    EXPECT_EQ(os_get_library_symbol(library, text("quorrel_no_such_symbol")), nullptr);
    // The copy keeps a good handle and clears just the flag, so a null result shows that the
    // lookup goes by loaded. The original still has its flag and is the one released.
    Library unflagged = library;
    unflagged.loaded = 0;
    EXPECT_EQ(os_get_library_symbol(unflagged, text(SYSTEM_SYMBOL)), nullptr) << "a clear flag is not loaded";
    os_free_library(library);
}

TEST(FilesLibrary, FailedLoadIsNotLoaded)
{
    Library library = os_load_library(text("quorrel_no_such_library.dll"));
    EXPECT_EQ(library.loaded, 0);
    EXPECT_EQ(library.handle, nullptr);
    EXPECT_EQ(os_get_library_symbol(library, text(SYSTEM_SYMBOL)), nullptr);
    // A failed load is released as well, so callers need not check loaded first; the test asks no
    // more than that the call returns.
    os_free_library(library);
}
