// The clipboard services on the real clipboard. Another program on the same
// desktop may use it too, so every test fills the clipboard itself right
// before it reads.
#include "assets/builtin_sheet.h"
#include "decode/picture_decoder.h"
#include "grey_model.h"
#include "platform/os_services_internal.h"
#include "render/image.h"
#include "stdout_capture.h"
#include "unix_command.h"
#include "viewer/intake.h"
#include "viewer/overlay.h"
#include "viewer_fixture.h"
#include "win32_test_window.h"

#include <gtest/gtest.h>
#include <shlobj.h>
#include <stb_image.h>
#include <stdio.h>

#include <string>
#include <vector>

// One block for put_clipboard. The bytes go out exactly as given and no terminator is added, so
// text and file names must bring their own; some cases leave it out on purpose.
struct ClipEntry {
    UINT format;
    std::string bytes;
};

// The clipboard may be held for a moment by the desktop's own clipboard
// process or by another test program.
static bool open_clipboard(void)
{
    // Tries for about two seconds, 200 times 10 milliseconds, before it gives up.
    for (int attempt = 0; attempt < 200; attempt++) {
        if (OpenClipboard(nullptr))
            return true;
        Sleep(10);
    }
    return false;
}

static void put_clipboard(const std::vector<ClipEntry> &entries)
{
    // A failed assertion leaves only this helper and not the test that called it, so later
    // failures in the same test may merely follow from this one.
    ASSERT_TRUE(open_clipboard());
    // Emptied first, so the clipboard holds the given entries and what the system derives from
    // them. An empty list leaves an empty clipboard.
    EmptyClipboard();
    for (const ClipEntry &e : entries) {
        HGLOBAL handle = GlobalAlloc(GMEM_MOVEABLE, e.bytes.size());
        ASSERT_NE(handle, nullptr);
        memcpy(GlobalLock(handle), e.bytes.data(), e.bytes.size());
        GlobalUnlock(handle);
        // Once the call succeeds the block belongs to the system, so it is not freed here.
        EXPECT_NE(SetClipboardData(e.format, handle), nullptr) << "format " << e.format;
    }
    CloseClipboard();
}

static std::string wide_bytes(const std::wstring &text)
{
    // The size counts the terminating zero: four letters make five units, 10 bytes.
    return std::string((const char *)text.c_str(), (text.size() + 1) * sizeof(wchar_t));
}

// A file in the temporary folder with the given bytes; returns its path.
static std::wstring temp_file(const char *name, const std::string &bytes)
{
    wchar_t folder[MAX_PATH];
    GetTempPathW(MAX_PATH, folder);
    wchar_t path[MAX_PATH];
    // The process id keeps test programs that run at the same time apart. Within one run the name
    // alone tells files apart, and a second call with the same name overwrites the first file.
    swprintf(path, MAX_PATH, L"%lsquorrel_clip_%lu_%hs", folder, (unsigned long)GetCurrentProcessId(), name);
    FILE *f = _wfopen(path, L"wb");
    EXPECT_NE(f, nullptr);
    if (f) {
        fwrite(bytes.data(), 1, bytes.size(), f);
        fclose(f);
    }
    return path;
}

// A drop list as a file manager makes it: the header, then UTF-16 names each
// ending in a zero, then one more zero.
static std::string drop_list(const std::vector<std::wstring> &paths)
{
    DROPFILES header = {};
    // The names start at this offset from the beginning of the block, here directly behind the
    // header.
    header.pFiles = sizeof(header);
    header.fWide = TRUE;
    std::string bytes((const char *)&header, sizeof(header));
    for (const std::wstring &path : paths)
        bytes += wide_bytes(path);
    // The empty name that ends the list. Each path has already brought its own zero.
    bytes.append(sizeof(wchar_t), '\0');
    return bytes;
}

// A drop list whose names start at `offset` and end with the block, without
// the empty name that closes a list.
static std::string broken_drop_list(DWORD offset, const std::wstring &path)
{
    DROPFILES header = {};
    // The cases pass either an offset far beyond the small block, or the proper header size, where
    // only the closing empty name is absent.
    header.pFiles = offset;
    header.fWide = TRUE;
    return std::string((const char *)&header, sizeof(header)) + wide_bytes(path);
}

// A 1 x 1 24-bit DIB: a 40-byte header and one padded row.
static std::string small_dib(void)
{
    // 40 bytes of header and 4 of pixels: one pixel takes 3 bytes, and rows are padded to a
    // multiple of 4.
    std::string dib(44, '\0');
    // The header's numbers are little-endian and all below 256, so setting the lowest byte of each
    // field is enough; the rest stays zero.
    dib[0] = 40;
    dib[4] = 1;  // width
    dib[8] = 1;  // height
    dib[12] = 1; // planes
    dib[14] = 24;
    // The bytes lie in the order blue, green, red, so the pixel reads as 0x102030 when written as
    // red, green, blue. Later tests expect that value.
    dib[40] = 0x30; // blue
    dib[41] = 0x20; // green
    dib[42] = 0x10; // red
    return dib;
}

// What one call of os_read_clipboard_image gave: its result, where 0 is success, a copy of the
// block, and the format listing it printed.
struct ImageRead {
    int32_t result;
    std::string bytes;
    std::string printed;
};

static ImageRead read_image(void)
{
    ImageRead r;
    StdoutCapture capture;
    char sentinel = 0;
    // A recognisable length and pointer, so the checks below can tell an untouched String from one
    // that was cleared or filled.
    String out = {-5, &sentinel};
    r.result = os_read_clipboard_image(&out);
    r.printed = capture.finish();
    if (r.result == 0) {
        // Copied into a string of its own, so the block can be freed here and callers have nothing
        // to release.
        r.bytes.assign(out.data, (size_t)out.length);
        EXPECT_EQ(out.data[out.length], 0) << "the zero byte after the block";
        os_free(out.data);
    } else {
        EXPECT_EQ(out.length, -5) << "a failed read leaves its String alone";
        EXPECT_EQ(out.data, &sentinel);
    }
    return r;
}

static std::string bmp_of(const std::string &dib)
{
    // The file header is 14 bytes: 2 for the letters, then 4 each for the size, the zero field and
    // the offset. Pixels start at 14 + 40 = 54, which holds for a 40-byte header without a
    // palette. For small_dib the file size is 44 + 14 = 58.
    uint32_t file_size = (uint32_t)dib.size() + 14, offset = 54;
    std::string bmp = "BM";
    bmp.append((const char *)&file_size, 4);
    bmp.append(4, '\0');
    bmp.append((const char *)&offset, 4);
    return bmp + dib;
}

TEST(ClipboardImage, TakesTheFirstUsableFormatInItsOrder)
{
    // Registering a name again gives the same number, so these match what the code under test gets
    // for the same names.
    UINT png_mime = RegisterClipboardFormatA("image/png");
    UINT png = RegisterClipboardFormatA("PNG");
    UINT file_name = RegisterClipboardFormatA("FileNameW");
    // It starts like a PNG but holds no picture. The read hands files over without decoding them,
    // so it must come back unchanged.
    std::string picture_file = "\x89PNG not really, but any file is returned whole\n";
    // Built with an explicit length, 7 + 1 + 5 = 13, since the zero in the middle would otherwise
    // end the string. It shows that a file's bytes are not treated as text.
    std::string dropped_file = std::string("dropped\0bytes", 13);
    std::wstring named = temp_file("named.txt", picture_file);
    std::wstring dropped = temp_file("dropped.bin", dropped_file);
    std::wstring missing = named + L".missing";
    // A header with no pixel bytes behind it. It has to be passed over for the next format, and
    // when it stands alone the read fails.
    std::string dib = small_dib(), header_only = dib.substr(0, 40);

    struct Case {
        const char *name;
        std::vector<ClipEntry> entries;
        int32_t result;
        std::string bytes;
    };
    // Where two usable formats compete, the one that must win is put on the clipboard second. A
    // reader that simply took the first format listed would fail these cases.
    const Case cases[] = {
        {"PNG over CF_DIB", {{CF_DIB, dib}, {png, "png bytes"}}, 0, "png bytes"},
        {"image/png over PNG", {{png, "png bytes"}, {png_mime, "mime bytes"}}, 0, "mime bytes"},
        {"CF_DIB alone", {{CF_DIB, dib}}, 0, bmp_of(dib)},
        {"CF_DIB over FileNameW", {{file_name, wide_bytes(named)}, {CF_DIB, dib}}, 0, bmp_of(dib)},
        {"a 40-byte CF_DIB gives way to FileNameW", {{CF_DIB, header_only}, {file_name, wide_bytes(named)}}, 0,
         picture_file},
        {"FileNameW over CF_HDROP", {{CF_HDROP, drop_list({dropped})}, {file_name, wide_bytes(named)}}, 0,
         picture_file},
        {"CF_HDROP alone, first file", {{CF_HDROP, drop_list({dropped, named})}}, 0, dropped_file},
        {"a missing FileNameW gives way to CF_HDROP",
         {{file_name, wide_bytes(missing)}, {CF_HDROP, drop_list({dropped})}}, 0, dropped_file},
        {"a 40-byte CF_DIB alone", {{CF_DIB, header_only}}, 1, ""},
        {"a missing FileNameW alone", {{file_name, wide_bytes(missing)}}, 1, ""},
        {"a FileNameW without its terminator", {{file_name, wide_bytes(named).substr(0, 2 * named.size())}}, 1, ""},
        {"a CF_HDROP naming a missing file", {{CF_HDROP, drop_list({missing})}}, 1, ""},
        {"a CF_HDROP whose names lie past its block", {{CF_HDROP, broken_drop_list(0x10000, dropped)}}, 1, ""},
        {"a CF_HDROP without its closing empty name",
         {{CF_HDROP, broken_drop_list(sizeof(DROPFILES), dropped)}}, 1, ""},
        {"names that only begin like PNG",
         {{RegisterClipboardFormatA("PNGX"), "x"}, {RegisterClipboardFormatA("image/png2"), "y"}}, 1, ""},
        {"text alone", {{CF_UNICODETEXT, wide_bytes(L"text")}}, 1, ""},
    };
    for (const Case &c : cases) {
        put_clipboard(c.entries);
        ImageRead r = read_image();
        // The captured listing goes into the message, so a failure shows which formats were really
        // on the clipboard.
        EXPECT_EQ(r.result, c.result) << c.name << "\n" << r.printed;
        EXPECT_EQ(r.bytes, c.bytes) << c.name;
    }
    // Deleted only after the loop, because several cases read the same two files.
    DeleteFileW(named.c_str());
    DeleteFileW(dropped.c_str());
}

// A paste of copied files hands over their names, as a drop does, so that
// paste and drop try the same files in the same order.
TEST(ClipboardPicture, CopiedFilesComeBackAsTheirNames)
{
    UINT png = RegisterClipboardFormatA("PNG");
    UINT file_name = RegisterClipboardFormatA("FileNameW");
    std::wstring first = temp_file("first.txt", "one"), second = temp_file("second.png", "two");
    // Builds the entry expected for one path: forward slashes instead of backslashes, and a zero
    // at the end.
    auto utf8 = [](const std::wstring &path) {
        std::string text(path.begin(), path.end()); // the temporary folder's names are ASCII
        for (char &c : text)
            c = c == '\\' ? '/' : c;
        return text + '\0';
    };
    // On success either the bytes or the file names are filled, not both. Result 1 means that
    // nothing on the clipboard could be used, 2 that the clipboard was empty.
    struct Case {
        const char *name;
        std::vector<ClipEntry> entries;
        int32_t result;
        std::string bytes, files;
        int32_t count;
    };
    const Case cases[] = {
        {"PNG over a file list", {{CF_HDROP, drop_list({first})}, {png, "png bytes"}}, 0, "png bytes", "", 0},
        {"FileNameW", {{file_name, wide_bytes(first)}}, 0, "", utf8(first), 1},
        {"the whole CF_HDROP list, in its order", {{CF_HDROP, drop_list({first, second})}}, 0, "",
         utf8(first) + utf8(second), 2},
        {"FileNameW over CF_HDROP", {{CF_HDROP, drop_list({second})}, {file_name, wide_bytes(first)}}, 0, "",
         utf8(first), 1},
        {"a CF_HDROP whose names lie past its block", {{CF_HDROP, broken_drop_list(0x10000, first)}}, 1, "", "", 0},
        {"text alone", {{CF_UNICODETEXT, wide_bytes(L"text")}}, 1, "", "", 0},
        {"nothing at all", {}, 2, "", "", 0},
    };
    for (const Case &c : cases) {
        put_clipboard(c.entries);
        StdoutCapture capture;
        // Cleared first, so an output the call leaves alone compares as empty and a count of 0.
        String bytes = {}, files = {};
        int32_t count = 0;
        EXPECT_EQ(os_read_clipboard_picture(&bytes, &files, &count), c.result) << c.name;
        capture.finish();
        // A null pointer counts as empty text here, so one comparison serves the cases with and
        // without data.
        EXPECT_EQ(std::string(bytes.data ? bytes.data : "", (size_t)(bytes.data ? bytes.length : 0)), c.bytes)
            << c.name;
        EXPECT_EQ(std::string(files.data ? files.data : "", (size_t)(files.data ? files.length : 0)), c.files)
            << c.name;
        EXPECT_EQ(count, c.count) << c.name;
        if (files.data) {
            // The length includes each name's own zero, so the byte just past it is one zero more.
            // A reader that walks the names stops there.
            EXPECT_EQ(files.data[files.length], 0) << "the list ends in an empty name";
        }
        os_free(bytes.data);
        os_free(files.data);
    }
    DeleteFileW(first.c_str());
    DeleteFileW(second.c_str());
}

// One read request counts 32 bits, and the block needs a zero byte after the
// file; larger files are refused rather than read in part.
TEST(ClipboardImage, FilesOf4GiBOrMoreAreRefused)
{
    UINT file_name = RegisterClipboardFormatA("FileNameW");
    std::wstring path = temp_file("huge.bin", "");
    // The first size still fits 32 bits, but with the extra zero byte it becomes 0x100000000. Cut
    // to 32 bits, the second would look like an empty file and the third like one of 16 bytes.
    static const uint64_t sizes[] = {0xFFFFFFFFull, 0x100000000ull, 0x100000010ull};
    for (uint64_t size : sizes) {
        // Sparse on the host's file system: nothing is written.
        HANDLE file = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL,
                                  nullptr);
        ASSERT_NE(file, INVALID_HANDLE_VALUE);
        LARGE_INTEGER end;
        end.QuadPart = (LONGLONG)size;
        bool sized = SetFilePointerEx(file, end, nullptr, FILE_BEGIN) && SetEndOfFile(file);
        // Closed before the read: the file was opened without sharing, so an open handle would
        // make the read fail for the wrong reason.
        CloseHandle(file);
        // Some file systems cannot hold a file this large. That says nothing about the clipboard
        // code, so the test is skipped there.
        if (!sized)
            GTEST_SKIP() << "the temporary folder cannot hold a file of " << size << " bytes";
        put_clipboard({{file_name, wide_bytes(path)}});
        EXPECT_EQ(read_image().result, 1) << size << " bytes named by FileNameW";
        // The same file through the other route, since a name can arrive by either format.
        put_clipboard({{CF_HDROP, drop_list({path})}});
        EXPECT_EQ(read_image().result, 1) << size << " bytes in a drop list";
    }
    DeleteFileW(path.c_str());
}

TEST(ClipboardImage, ListsEveryFormatByNumberAndName)
{
    // A registered format has its name in the system, unlike the predefined ones, so this entry
    // tests that second way of finding a name.
    UINT custom = RegisterClipboardFormatA("Quorrel test format");
    put_clipboard({{CF_DIB, small_dib()}, {custom, "c"}, {CF_RIFF, "RIFF"}, {129, "display text"},
                   {CF_PRIVATEFIRST, "private"}, {CF_HDROP, drop_list({L"C:\\nothing"})}});
    // The system adds formats it can make from CF_DIB; 17 (CF_DIBV5) and 129
    // are not among the names the listing knows.
    struct Name { UINT format; const char *name; };
    static const Name names[] = {
        {2, "CF_BITMAP"}, {8, "CF_DIB"}, {9, "CF_PALETTE"}, {11, "CF_RIFF"}, {15, "CF_HDROP"},
        {17, "??? UNKNOWN PREDEFINED"}, {129, "??? UNKNOWN PREDEFINED"}, {512, "CF_PRIVATEFIRST"},
    };
    std::string expected;
    ASSERT_TRUE(open_clipboard());
    // The expected listing is built from what the system really enumerates, because the formats it
    // adds by itself, and their places in the order, are not the test's to choose. The enumeration
    // needs the clipboard open and ends at 0.
    for (UINT format = EnumClipboardFormats(0); format; format = EnumClipboardFormats(format)) {
        char registered[100];
        // The call returns 0 for a predefined format, which has no registered name; the table
        // above is searched then.
        const char *name = GetClipboardFormatNameA(format, registered, 100) > 0 ? registered : nullptr;
        for (const Name &n : names)
            if (!name && n.format == format)
                name = n.name;
        EXPECT_NE(name, nullptr) << "format " << format << " is not expected on this clipboard";
        expected += "CLIP " + std::to_string(format) + " = " + (name ? name : "") + "\n";
    }
    // Closed before read_image, which is called with the clipboard closed throughout these tests.
    CloseClipboard();

    ImageRead r = read_image();
    EXPECT_EQ(r.result, 0);
    EXPECT_EQ(r.bytes, bmp_of(small_dib()));
    EXPECT_EQ(r.printed, expected);
    // These three lines are spelled out as well, so the test does not rest only on a listing it
    // put together itself.
    EXPECT_NE(r.printed.find("CLIP 8 = CF_DIB\n"), std::string::npos);
    EXPECT_NE(r.printed.find("CLIP 129 = ??? UNKNOWN PREDEFINED\n"), std::string::npos);
    EXPECT_NE(r.printed.find("CLIP " + std::to_string(custom) + " = Quorrel test format\n"), std::string::npos);
}

TEST(ClipboardImage, AnEmptyClipboardListsNothingAndFails)
{
    put_clipboard({});
    ImageRead r = read_image();
    // This read reports an empty clipboard as 1, like any other lack of a picture, while
    // os_read_clipboard_picture tells it apart with 2.
    EXPECT_EQ(r.result, 1);
    EXPECT_EQ(r.printed, "");
}

TEST(ClipboardText, WrittenTextReadsBackAsTheSameBytes)
{
    // The middle text has UTF-8 sequences of two, three and four bytes; the last becomes a
    // surrogate pair in UTF-16. Its literal is split before the letter e, which would otherwise be
    // read as part of the hexadecimal escape.
    static const char *texts[] = {
        "plain",
        "Gr\xC3\xBC\xC3\x9F" "e, \xE4\xB8\x96\xE7\x95\x8C \xE2\x9C\x93 \xF0\x9F\x93\x8B", // beyond 16 bits too
        "two\r\nlines",
    };
    for (const char *text : texts) {
        String written = {(int64_t)strlen(text), (char *)text};
        // Asserted, because after a failed write the read below could return the previous text.
        ASSERT_EQ(os_write_clipboard_text(written), 0) << text;
        String read = os_read_clipboard_text();
        ASSERT_NE(read.data, nullptr) << text;
        EXPECT_EQ(std::string(read.data, (size_t)read.length), text);
        EXPECT_EQ(read.data[read.length], 0) << text;
        os_free(read.data);

        // The 8-bit copy holds the same bytes and a terminator.
        ASSERT_TRUE(open_clipboard());
        HANDLE handle = GetClipboardData(CF_TEXT);
        ASSERT_NE(handle, nullptr) << text;
        // At least and not exactly, since the system may round the size of a block up.
        ASSERT_GE(GlobalSize(handle), strlen(text) + 1);
        // Compared as raw bytes: the CF_TEXT block has to carry the UTF-8 text itself and not a
        // conversion to the local code page.
        EXPECT_STREQ((const char *)GlobalLock(handle), text);
        GlobalUnlock(handle);
        CloseClipboard();
    }
}

TEST(ClipboardText, NoTextReadsAsAnEmptyString)
{
    // Writing an empty text succeeds. It reads back as null with length 0, just like the clipboard
    // further down that holds no text at all.
    String empty = {0, (char *)""};
    ASSERT_EQ(os_write_clipboard_text(empty), 0);
    String read = os_read_clipboard_text();
    EXPECT_EQ(read.length, 0);
    EXPECT_EQ(read.data, nullptr);

    put_clipboard({{CF_DIB, small_dib()}});
    read = os_read_clipboard_text();
    EXPECT_EQ(read.length, 0);
    EXPECT_EQ(read.data, nullptr);
}

// The snapshot's size, and the picture the paste path makes of it (the
// system offers every CF_BITMAP as a CF_DIB too), as 0xRRGGBB values.
static std::vector<uint32_t> pasted_snapshot(int32_t width, int32_t height)
{
    // Stays empty on each early return, so a caller that needs pixels has to check the size before
    // it indexes.
    std::vector<uint32_t> rgb;
    if (!open_clipboard()) {
        ADD_FAILURE() << "the clipboard stays busy";
        return rgb;
    }
    HBITMAP bitmap = (HBITMAP)GetClipboardData(CF_BITMAP);
    // Zeroed, so without a bitmap the size checks compare against 0 and fail cleanly.
    BITMAP info = {};
    EXPECT_NE(bitmap, nullptr);
    if (bitmap)
        GetObjectW(bitmap, sizeof(info), &info);
    // The bitmap belongs to the clipboard: it is measured before the close and not deleted.
    CloseClipboard();
    EXPECT_EQ(info.bmWidth, width);
    EXPECT_EQ(info.bmHeight, height);

    ImageRead r = read_image();
    EXPECT_EQ(r.result, 0) << r.printed;
    int w = 0, h = 0, n = 0;
    // Four channels are asked for whatever the file holds, so pixel i always starts at byte 4 * i.
    stbi_uc *pixels = stbi_load_from_memory((const stbi_uc *)r.bytes.data(), (int)r.bytes.size(), &w, &h, &n, 4);
    EXPECT_NE(pixels, nullptr) << stbi_failure_reason();
    EXPECT_EQ(w, width);
    EXPECT_EQ(h, height);
    if (!pixels || w != width || h != height)
        return rgb;
    // Puts red in bits 16 to 23, green in 8 to 15 and blue in 0 to 7. The fourth channel is left
    // out because only the colours are compared.
    for (int i = 0; i < w * h; i++)
        rgb.push_back((uint32_t)pixels[4 * i] << 16 | (uint32_t)pixels[4 * i + 1] << 8 | pixels[4 * i + 2]);
    stbi_image_free(pixels);
    return rgb;
}

using ClipboardSnapshot = EventWindow;

TEST_F(ClipboardSnapshot, AWindowGivesABitmapOfItsClientArea)
{
    const int32_t width = 123, height = 77;
    open(WINDOW_BORDERLESS | WINDOW_TOPMOST, width, height);
    window->image = image_alloc(width, height);
    ASSERT_NE(window->image.data, nullptr);
    // Half of 77 rounds down to 38, so rows 0 to 37 get the first colour and the other 39 the
    // second. Two halves show a picture turned upside down, and the different bytes within each
    // colour show swapped channels.
    for (int32_t i = 0; i < width * height; i++)
        window->image.data[i] = i < width * (height / 2) ? 0xFF123456 : 0xFFABCDEF;
    os_present_window(window);
    // GDI may hold drawing calls back in a batch. Flushing makes the window's pixels final before
    // the snapshot reads them.
    GdiFlush();
    // Put there only to be replaced; its absence after the copy is what the check below looks for.
    put_clipboard({{CF_UNICODETEXT, wide_bytes(L"replaced")}});

    os_copy_window_to_clipboard(window);
    EXPECT_FALSE(IsClipboardFormatAvailable(CF_UNICODETEXT)) << "the snapshot replaces what was there";
    std::vector<uint32_t> rgb = pasted_snapshot(width, height);
    // The next lines index the first and the last pixel, so a vector of the wrong size must end
    // the test here.
    ASSERT_EQ(rgb.size(), (size_t)(width * height));
    EXPECT_EQ(rgb[0], 0x123456u) << "top-left";
    EXPECT_EQ(rgb[width * height - 1], 0xABCDEFu) << "bottom-right";
    image_free(window->image.data);
    // The record is cleared along with the free, so nothing later draws or frees the released
    // pixels.
    window->image = Image{};
}

TEST(ClipboardSnapshotScreen, NullTakesThePrimaryScreen)
{
    os_copy_window_to_clipboard(nullptr);
    // What the screen shows is not known, so the returned pixels are ignored. The size checks
    // inside the helper are the test.
    pasted_snapshot(GetSystemMetrics(SM_CXSCREEN), GetSystemMetrics(SM_CYSCREEN));
}

// ------------------------------------------------ from a Linux program, under Wine

static bool wine_runs_xclip(void)
{
    // Wine's ntdll exports a function that the one in Windows lacks, which tells the two apart.
    // Drive Z is by default the root of the Linux file system.
    HMODULE ntdll = GetModuleHandleW(L"ntdll.dll");
    return ntdll && GetProcAddress(ntdll, "wine_get_version") &&
           GetFileAttributesW(L"Z:\\usr\\bin\\xclip") != INVALID_FILE_ATTRIBUTES;
}

static bool write_bytes(const std::string &path, const std::string &bytes)
{
    FILE *f = fopen(path.c_str(), "wb");
    if (!f)
        return false;
    bool written = fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
    // The close comes first in the condition so that it runs even after a short write. Its result
    // counts because buffered bytes may reach the disk only then.
    return fclose(f) == 0 && written;
}

// xclip serves the selection from the background, its streams on
// /dev/null so that it holds none of the test's. Wine takes the X selection
// a moment after a Windows program sets the clipboard, and a moment can be
// long on a busy machine: taken from xclip, the selection is offered again
// while the offer's picture is there. The offer ends, also when
// the test fails, with the picture gone and the clipboard taken back.
struct XClipboardOffer {
    // Base name of the offer's .data and .sh files, kept because the destructor has to delete
    // both.
    std::string name;
    // True once both files are written and the script was launched. It does not mean that the
    // offer has reached the Windows clipboard; wait_for_format finds that out.
    bool started = false;

    XClipboardOffer(const char *mime, const std::string &bytes)
    {
        // Numbers the offers within this process. Together with the process id it keeps each
        // offer's files, and so the loop that watches them, separate from the others.
        static int offers = 0;
        name = "quorrel_clip_" + std::to_string(GetCurrentProcessId()) + "_" + std::to_string(offers++);
        // The shell sees the file under /tmp, this program under Z:\tmp; both paths name the same
        // file.
        std::string data = "/tmp/" + name + ".data";
        // A minute at most, should the test end without taking its picture away.
        std::string script = "end=$(($(date +%s) + 60)); while [ -e " + data + " ] && [ $(date +%s) -lt $end ]; do "
                             "xclip -selection clipboard -t " + std::string(mime) + " -i " + data +
                             " -quiet >/dev/null 2>&1 </dev/null; done &\n";
        // The data must exist before the script starts, because the script's loop ends as soon as
        // it finds the file gone. The script puts that loop in the background, so the launch does
        // not wait for it.
        started = write_bytes("Z:\\tmp\\" + name + ".data", bytes) &&
                  write_bytes("Z:\\tmp\\" + name + ".sh", script) &&
                  system(("start /unix /bin/sh /tmp/" + name + ".sh").c_str()) == 0;
    }
    ~XClipboardOffer()
    {
        // The data goes first, so the loop cannot offer the picture again. Setting the clipboard
        // afterwards takes the selection away from xclip, which then ends.
        DeleteFileA(("Z:\\tmp\\" + name + ".data").c_str());
        DeleteFileA(("Z:\\tmp\\" + name + ".sh").c_str());
        put_clipboard({{CF_UNICODETEXT, wide_bytes(L"done")}});
    }
};

// Wine learns of the new selection owner shortly after it takes over.
static bool wait_for_format(UINT format)
{
    // Up to about ten seconds, 500 times 20 milliseconds.
    for (int attempt = 0; attempt < 500; attempt++) {
        if (IsClipboardFormatAvailable(format))
            return true;
        Sleep(20);
    }
    return false;
}

TEST(ClipboardFromX, PngAndBmpFromALinuxProgramArePasted)
{
    if (!wine_runs_xclip())
        GTEST_SKIP() << "needs Wine and /usr/bin/xclip";
    std::string png((const char *)builtin_sheet.data, (size_t)builtin_sheet.length);
    std::string bmp = bmp_of(small_dib());
    // Wine offers image/png as "PNG" and image/bmp as CF_DIB.
    struct Case { const char *mime; const std::string &file; UINT format; int width, height; bool same_bytes; };
    // The PNG has to arrive byte for byte. The bitmap passes through CF_DIB and gets a new file
    // header on the way, so only its size and colour are compared.
    const Case cases[] = {
        {"image/png", png, RegisterClipboardFormatA("PNG"), 384, 96, true},
        {"image/bmp", bmp, CF_DIB, 1, 1, false},
    };
    for (const Case &c : cases) {
        // Emptied first, so the wait below cannot be satisfied by a format left from the case
        // before.
        put_clipboard({});
        // Lives for one turn of the loop. Its destructor ends the offer before the next case, and
        // also when an assertion leaves the test early.
        XClipboardOffer offer(c.mime, c.file);
        ASSERT_TRUE(offer.started) << c.mime;
        ASSERT_TRUE(wait_for_format(c.format)) << c.mime << " never reached the Windows clipboard";
        ImageRead r = read_image();
        ASSERT_EQ(r.result, 0) << c.mime << "\n" << r.printed;
        if (c.same_bytes) {
            EXPECT_EQ(r.bytes, c.file) << c.mime;
        }
        int w = 0, h = 0, n = 0;
        stbi_uc *pixels = stbi_load_from_memory((const stbi_uc *)r.bytes.data(), (int)r.bytes.size(), &w, &h, &n, 4);
        ASSERT_NE(pixels, nullptr) << c.mime << ": " << stbi_failure_reason();
        EXPECT_EQ(w, c.width) << c.mime;
        EXPECT_EQ(h, c.height) << c.mime;
        uint32_t first = (uint32_t)pixels[0] << 16 | (uint32_t)pixels[1] << 8 | pixels[2];
        if (c.format == CF_DIB) {
            EXPECT_EQ(first, 0x102030u) << c.mime;
        }
        stbi_image_free(pixels);
    }
}

// ------------------------------------------------------------ copying out

// A picture whose every pixel differs from its neighbours, with alpha 0,
// partial and full, and colour under alpha 0.
static std::vector<uint32_t> copied_picture(int32_t width, int32_t height)
{
    std::vector<uint32_t> pixels((size_t)(width * height));
    // A fixed start value and arithmetic that wraps at 32 bits give the same pixels at every call,
    // so a failure can be repeated.
    uint32_t seed = 5;
    for (uint32_t &p : pixels) {
        seed = seed * 1664525u + 1013904223u;
        p = seed;
    }
    // These three need a picture of at least three pixels. The first has colour under alpha 0,
    // which would be lost if the colours were multiplied by alpha on the way.
    pixels[0] = 0x00FF8040;
    pixels[1] = 0xFF000000;
    pixels[2] = 0x80FFFFFF;
    return pixels;
}

// Encoded bytes through the viewer's decoder, as 0xAARRGGBB values.
static std::vector<uint32_t> decoded_pixels(const char *bytes, int64_t length, int32_t width, int32_t height)
{
    Image image = {};
    if (!decode_picture((const uint8_t *)bytes, length, &image)) {
        // Not a fatal failure: the empty result then differs from the expected pixels, and the
        // caller's own message names the format.
        ADD_FAILURE() << "the decoder refused the bytes";
        return {};
    }
    EXPECT_EQ(image.width, width);
    EXPECT_EQ(image.height, height);
    // Copied out before the decoder's buffer is freed on the next line.
    std::vector<uint32_t> pixels(image.data, image.data + (size_t)image.width * image.height);
    image_free(image.data);
    return pixels;
}

// The CF_DIBV5 block made into a file, as a paste makes a CF_DIB one.
static std::string dibv5_file(void)
{
    std::string file;
    if (!open_clipboard()) {
        ADD_FAILURE() << "the clipboard stays busy";
        return file;
    }
    String block = {};
    if (!os_copy_clipboard_block(CF_DIBV5, &block)) {
        CloseClipboard();
        ADD_FAILURE() << "no CF_DIBV5 on the clipboard";
        return file;
    }
    String bmp = {};
    EXPECT_EQ(os_bmp_from_dib((const uint8_t *)block.data, (uint64_t)block.length, &bmp), 0);
    // The block can go as soon as the conversion is done, since the file made from it is a buffer
    // of its own.
    os_free(block.data);
    if (bmp.data)
        file.assign(bmp.data, (size_t)bmp.length);
    os_free(bmp.data);
    return file;
}

using ClipboardCopy = EventWindow;

TEST_F(ClipboardCopy, BothFormatsReadBackAsThePicturePixelForPixel)
{
    open();
    struct Case { int32_t width, height; };
    // Widths of 3, 17 and 1 and a single row or column are where a slip in row length or row order
    // would show.
    const Case cases[] = {{3, 1}, {17, 9}, {1, 40}};
    for (const Case &c : cases) {
        std::vector<uint32_t> pixels = copied_picture(c.width, c.height);
        Image image = {c.width, c.height, pixels.data(), 0, 0};
        put_clipboard({{CF_UNICODETEXT, wide_bytes(L"replaced")}});
        ASSERT_EQ(os_write_clipboard_picture(window, &image), 0) << c.width << " x " << c.height;
        EXPECT_FALSE(IsClipboardFormatAvailable(CF_UNICODETEXT)) << "the picture replaces what was there";
        // The clipboard must belong to the window passed in.
        EXPECT_EQ(GetClipboardOwner(), hwnd());

        // A paste takes the PNG first.
        StdoutCapture capture;
        String bytes = {}, files = {};
        int32_t count = 0;
        ASSERT_EQ(os_read_clipboard_picture(&bytes, &files, &count), 0) << capture.finish();
        capture.finish();
        ASSERT_NE(bytes.data, nullptr);
        // The eight bytes that open every PNG file. They show that the paste took the PNG and not
        // the bitmap.
        EXPECT_EQ(std::string(bytes.data, 8), "\x89PNG\r\n\x1A\n");
        EXPECT_EQ(decoded_pixels(bytes.data, bytes.length, c.width, c.height), pixels) << "PNG";
        os_free(bytes.data);

        std::string bmp = dibv5_file();
        EXPECT_EQ(decoded_pixels(bmp.data(), (int64_t)bmp.size(), c.width, c.height), pixels) << "CF_DIBV5";
    }
}

// Holds the clipboard open on a second thread. The first event tells the test that the attempt has
// been made, the second tells this thread to let go, and the exit code says whether it had the
// clipboard at all.
static DWORD WINAPI hold_clipboard(void *events)
{
    HANDLE *pair = (HANDLE *)events;
    bool held = OpenClipboard(nullptr) != 0;
    // Signalled even when the open failed, or the test would wait for ever. The exit code reports
    // that failure.
    SetEvent(pair[0]);
    WaitForSingleObject(pair[1], INFINITE);
    if (held)
        CloseClipboard();
    return held ? 0 : 1;
}

// A copy that cannot be made leaves whatever was on the clipboard there.
TEST_F(ClipboardCopy, AFailedCopyLeavesTheClipboardAsItWas)
{
    open();
    std::vector<uint32_t> pixels = copied_picture(4, 4);
    Image image = {4, 4, pixels.data(), 0, 0};
    put_clipboard({{CF_UNICODETEXT, wide_bytes(L"kept")}});

    HANDLE events[2] = {CreateEventW(nullptr, TRUE, FALSE, nullptr), CreateEventW(nullptr, TRUE, FALSE, nullptr)};
    HANDLE holder = CreateThread(nullptr, 0, hold_clipboard, events, 0, nullptr);
    ASSERT_NE(holder, nullptr);
    WaitForSingleObject(events[0], INFINITE);
    // A clipboard that is in use has its own result, 3, apart from the 1 that stands for having no
    // picture to copy.
    EXPECT_EQ(os_write_clipboard_picture(window, &image), 3) << "held open by another thread";
    SetEvent(events[1]);
    WaitForSingleObject(holder, INFINITE);
    // Starts as 1, the value for not held, so a failed query cannot pass as success.
    DWORD held = 1;
    GetExitCodeThread(holder, &held);
    EXPECT_EQ(held, 0u) << "the other thread had the clipboard";
    // The thread waits on these events until it ends, so the handles are closed only after the
    // wait for it.
    CloseHandle(holder);
    CloseHandle(events[0]);
    CloseHandle(events[1]);

    Image empty = {0, 0, nullptr, 0, 0};
    // A picture without pixels and no picture at all are refused alike.
    EXPECT_EQ(os_write_clipboard_picture(window, &empty), 1);
    EXPECT_EQ(os_write_clipboard_picture(window, nullptr), 1);

    // Read last, so the text has had to survive all three failed copies.
    String text = os_read_clipboard_text();
    ASSERT_NE(text.data, nullptr);
    EXPECT_EQ(std::string(text.data, (size_t)text.length), "kept");
    os_free(text.data);
}

// What a Linux program pastes: Wine offers "PNG" as image/png.
TEST_F(ClipboardCopy, ALinuxProgramPastesThePng)
{
    if (!wine_has_unix_program("/usr/bin/xclip"))
        GTEST_SKIP() << "needs Wine and /usr/bin/xclip";
    open();
    std::vector<uint32_t> pixels = copied_picture(23, 11);
    Image image = {23, 11, pixels.data(), 0, 0};
    ASSERT_EQ(os_write_clipboard_picture(window, &image), 0);
    // Wine takes the X selection shortly after the clipboard changes.
    std::string targets;
    // The list of offered types is asked for again until image/png appears, at most 50 times,
    // since the offer may lag behind the copy.
    for (int attempt = 0; attempt < 50 && targets.find("image/png") == std::string::npos; attempt++) {
        settle();
        ASSERT_TRUE(run_unix_command("xclip -selection clipboard -o -t TARGETS", &targets));
    }
    ASSERT_NE(targets.find("image/png"), std::string::npos) << targets;
    std::string png;
    ASSERT_TRUE(run_unix_command("xclip -selection clipboard -o -t image/png", &png));
    EXPECT_EQ(decoded_pixels(png.data(), (int64_t)png.size(), 23, 11), pixels);
}

// ---------------------------------------------------------------- paste keys

// Ctrl+V through the viewer's key handler, with the real clipboard.
class Paste : public ::testing::Test {
protected:
    void SetUp() override
    {
        test_create_viewer_locks();
        view_set_size(300, 200);
        // An empty picture releases the one showing, so any picture found afterwards came from a
        // paste.
        view_install_picture(Image{});
        input_begin_frame();
        input_release_all_held();
    }
    void TearDown() override
    {
        input_release_all_held();
        view_install_picture(Image{});
    }
    static void key(uint16_t code, uint8_t kind)
    {
        // The first value of the event is 0 for a release and 1 for a press or a repeat.
        InputEvent event = {kind == EVENT_RELEASE ? 0.0 : 1.0, 0, 0};
        viewer_on_key(code, kind, &event, 0);
    }
    // The decode worker's part, done here, then the loop turn that takes its result.
    static void settle(void)
    {
        // The queue is emptied on the test's own thread, so when this returns the result is there
        // and no test has to wait for a worker.
        while (intake_queue_serve_one(&intake_queue)) {
        }
        intake_turn(0);
    }
    static void lose_focus(void)
    {
        WindowEvent event = {};
        // Losing the focus has to count as letting go of Control, because its release then goes to
        // another program and is never seen here.
        event.focus.active = 0;
        viewer_on_window_event(nullptr, EVENT_WINDOW_FOCUS, &event);
    }
};

TEST_F(Paste, OnlyAFirstPressOfVWithControlHeldPastes)
{
    enum Step { CONTROL_DOWN, CONTROL_UP, V_DOWN, V_REPEAT, FOCUS_LOST };
    // The steps are played in order; the flag says whether a picture must be showing at the end.
    struct Case { std::vector<Step> steps; bool pastes; const char *what; };
    const Case cases[] = {
        {{CONTROL_DOWN, V_DOWN}, true, "Control, then V"},
        {{V_DOWN, CONTROL_DOWN}, false, "V, then Control"},
        {{CONTROL_DOWN, V_REPEAT}, false, "an auto-repeat of V"},
        {{V_DOWN}, false, "V alone"},
        {{CONTROL_DOWN, CONTROL_UP, V_DOWN}, false, "Control let go first"},
        {{CONTROL_DOWN, FOCUS_LOST, V_DOWN}, false, "Control let go in another program"},
    };
    for (const Case &c : cases) {
        // Called by hand for each case, so neither held keys nor a pasted picture carry over into
        // the next one.
        SetUp();
        put_clipboard({{CF_DIB, small_dib()}});
        StdoutCapture capture;
        for (Step step : c.steps) {
            // Every step but a change of focus is a key event, and its kind follows from the
            // step's name.
            if (step == CONTROL_DOWN || step == CONTROL_UP)
                key(INPUT_KEY_CONTROL, step == CONTROL_DOWN ? EVENT_PRESS : EVENT_RELEASE);
            else if (step == FOCUS_LOST)
                lose_focus();
            else
                key(INPUT_KEY_V, step == V_DOWN ? EVENT_PRESS : EVENT_REPEAT);
        }
        settle();
        capture.finish();
        EXPECT_EQ(picture.data != nullptr, c.pastes) << c.what;
        if (picture.data && c.pastes) {
            EXPECT_EQ(picture.width, 1);
            // The pasted bitmap has 24 bits and no alpha, so the pixel comes out fully opaque.
            EXPECT_EQ(picture.data[0], 0xFF102030u) << "red 0x10, green 0x20, blue 0x30";
        }
        TearDown();
    }
}

TEST_F(Paste, NothingUsableKeepsThePicture)
{
    put_clipboard({{CF_DIB, small_dib()}});
    StdoutCapture capture;
    key(INPUT_KEY_CONTROL, EVENT_PRESS);
    key(INPUT_KEY_V, EVENT_PRESS);
    settle();
    ASSERT_NE(picture.data, nullptr);
    // The address is kept and compared, so a picture that was loaded anew with equal pixels would
    // be noticed as well.
    const uint32_t *shown = picture.data;
    std::string png((const char *)builtin_sheet.data, (size_t)builtin_sheet.length);
    struct Case { std::vector<ClipEntry> entries; const char *word; };
    // The same PNG cut at two places gives two answers: its first 8 bytes alone are not taken for
    // a picture, while half the file is recognised but cannot be read. The WebP bytes contain no
    // zero, so the plain literal is not cut short.
    const Case cases[] = {
        {{}, "Nothing to paste"},
        {{{CF_UNICODETEXT, wide_bytes(L"not a picture")}}, "Not a picture"},
        {{{RegisterClipboardFormatA("PNG"), png.substr(0, 8)}}, "Not a picture"},
        {{{RegisterClipboardFormatA("PNG"), png.substr(0, png.size() / 2)}}, "Cannot read this picture"},
        {{{RegisterClipboardFormatA("PNG"), "RIFF\x10\x01\x02\x03WEBPVP8 "}}, "WebP pictures are not supported"},
    };
    for (const Case &c : cases) {
        // Cleared for each case, or the word from the case before could pass for this one's.
        notice_clear();
        put_clipboard(c.entries);
        // V is let go first so that the next event is a first press; Control has been held since
        // the start of the test.
        key(INPUT_KEY_V, EVENT_RELEASE);
        key(INPUT_KEY_V, EVENT_PRESS);
        settle();
        EXPECT_EQ(picture.data, shown) << c.word;
        EXPECT_STREQ(notice_shown(), c.word);
    }
    capture.finish();
}

// ----------------------------------------------------------------- copy key

// Ctrl+C through the viewer's key handler: the overlay's worker writes the
// real clipboard, owned by the viewer's window as in the program (Wine
// hands the blocks of a clipboard without an owner back as copies).
class CopyKey : public ViewerWindow {
protected:
    void TearDown() override
    {
        // The overlay is reset while the window still exists, before the base class takes its
        // turn.
        overlay_reset();
        ViewerWindow::TearDown();
    }
    static void key(uint16_t code, uint8_t kind)
    {
        InputEvent event = {kind == EVENT_RELEASE ? 0.0 : 1.0, 0, 0};
        viewer_on_key(code, kind, &event, 0);
    }
    static void press_and_release(uint16_t code)
    {
        key(code, EVENT_PRESS);
        key(code, EVENT_RELEASE);
    }
    // The picture of copied_picture, shown in the view.
    static std::vector<uint32_t> show_picture(int32_t width, int32_t height)
    {
        std::vector<uint32_t> pixels = copied_picture(width, height);
        Image image = image_alloc(width, height);
        memcpy(image.data, pixels.data(), pixels.size() * sizeof(uint32_t));
        // Runs after the pixels are in place, since it looks at their alpha.
        image_scan_alpha(&image);
        view_install_picture(image);
        // The view has its own buffer, so a test may change this copy to build what it expects.
        return pixels;
    }
    // Ctrl+C, then the loop's turns until the copy is taken in; false when it never is.
    static bool copy(void)
    {
        key(INPUT_KEY_CONTROL, EVENT_PRESS);
        press_and_release('C');
        key(INPUT_KEY_CONTROL, EVENT_RELEASE);
        // Twenty seconds at most, so a copy that never finishes fails the test and does not hang
        // it.
        ULONGLONG deadline = GetTickCount64() + 20000;
        while (overlay_working() && GetTickCount64() < deadline) {
            // The worker's result is taken in by these turns, so the wait has to keep making them
            // and cannot merely sleep.
            overlay_turn(intake_clock_us());
            Sleep(1);
        }
        return !overlay_working();
    }
    // The PNG a paste takes from the clipboard.
    static std::string pasted_png(void)
    {
        StdoutCapture capture;
        String bytes = {}, files = {};
        int32_t count = 0;
        int32_t result = os_read_clipboard_picture(&bytes, &files, &count);
        capture.finish();
        EXPECT_EQ(result, 0);
        // Without data the string is empty, which the decoder or the caller's own check then
        // reports.
        std::string png = bytes.data ? std::string(bytes.data, (size_t)bytes.length) : std::string();
        os_free(bytes.data);
        os_free(files.data);
        return png;
    }
};

TEST_F(CopyKey, CtrlCCopiesThePictureInGreyWhileItShowsInGrey)
{
    struct Case { int g_presses; bool grey; };
    // The presses count from grey switched off: one turns it on, a second turns it off again.
    const Case cases[] = {{0, false}, {1, true}, {2, false}};
    for (const Case &c : cases) {
        std::vector<uint32_t> expected = show_picture(17, 9);
        for (int i = 0; i < c.g_presses; i++)
            press_and_release('G');
        ASSERT_EQ(view_toggles.grey != 0, c.grey) << c.g_presses << " presses of G";
        // The expected pixels go through the test's own grey model, so the viewer's conversion is
        // not checked against itself.
        if (c.grey)
            for (uint32_t &p : expected)
                p = model_grey(p);
        put_clipboard({{CF_UNICODETEXT, wide_bytes(L"replaced")}});
        ASSERT_TRUE(copy()) << "the copy never finished";
        EXPECT_EQ(notice_shown(), nullptr) << notice_shown();
        std::string png = pasted_png();
        EXPECT_EQ(decoded_pixels(png.data(), (int64_t)png.size(), 17, 9), expected) << "PNG, grey " << c.grey;
        std::string bmp = dibv5_file();
        EXPECT_EQ(decoded_pixels(bmp.data(), (int64_t)bmp.size(), 17, 9), expected) << "CF_DIBV5, grey " << c.grey;
        // Puts the overlay back to its start before the next copy.
        overlay_reset();
    }
}

// A lock left on a clipboard block is never taken off: a copy leaves its
// blocks unlocked, and so does a paste that reads them.
TEST_F(CopyKey, TheCopysBlocksAreLeftUnlockedOnceRead)
{
    show_picture(23, 11);
    put_clipboard({});
    ASSERT_TRUE(copy()) << "the copy never finished";
    ASSERT_EQ(notice_shown(), nullptr) << notice_shown();
    // Both formats are read before the locks are counted, so a lock left by the copy and one left
    // by a reader would both show.
    EXPECT_FALSE(pasted_png().empty());
    EXPECT_FALSE(dibv5_file().empty());
    ASSERT_TRUE(open_clipboard());
    struct Case { UINT format; const char *name; };
    const Case cases[] = {{RegisterClipboardFormatA("PNG"), "PNG"}, {CF_DIBV5, "CF_DIBV5"}};
    for (const Case &c : cases) {
        // Wine gives back the very block the owner's copy handed over, lock count and all.
        HANDLE block = GetClipboardData(c.format);
        EXPECT_NE(block, nullptr) << c.name;
        if (block) {
            // The flags of a block hold its lock count in the masked bits; 0 means that each lock
            // was taken off again.
            EXPECT_EQ(GlobalFlags(block) & GMEM_LOCKCOUNT, 0u) << c.name << ": locks left on the block";
        }
    }
    CloseClipboard();
}
