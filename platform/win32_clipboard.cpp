// The clipboard: picture bytes for a paste, text both ways, and a snapshot
// of a window or the screen. Whatever another program put there is
// untrusted: sizes come from the system, never from the data.
#include "platform/os_services_internal.h"
#include "platform/win32_internal.h"

#include <shellapi.h>
#include <shlobj.h>
#include <stdio.h>
#include <string.h>

static const char CLIP_OPEN_FAILED[] = "* ERROR * Cannot open clipbeard\n";
// Characters asked for a registered name: 99 and the terminator.
static const int CLIP_NAME_CAPACITY = 100;
// The largest clipboard block or file handed out: its length plus the zero
// byte after it must fit a 32-bit allocation and a single read request.
static const uint64_t CLIP_MAX_BLOCK = 0xFFFFFFFEu;

struct ClipFormatName {
    UINT format;
    const char *name;
};

static const ClipFormatName CLIP_STANDARD_NAMES[] = {
    {1, "CF_TEXT"},           {2, "CF_BITMAP"},          {3, "CF_METAFILEPICT"},
    {4, "CF_SYLK"},           {5, "CF_DIF"},             {6, "CF_TIFF"},
    {7, "CF_OEMTEXT"},        {8, "CF_DIB"},             {9, "CF_PALETTE"},
    {10, "CF_PENDATA"},       {11, "CF_RIFF"},           {12, "CF_WAVE"},
    {13, "CF_UNICODETEXT"},   {14, "CF_ENHMETAFILE"},    {15, "CF_HDROP"},
    {16, "CF_LOCALE"},        {128, "CF_OWNERDISPLAY"},  {130, "CF_DSPBITMAP"},
    {131, "CF_DSPMETAFILEPICT"}, {142, "CF_DSPENHMETAFILE"}, {512, "CF_PRIVATEFIRST"},
    {767, "CF_PRIVATELAST"},  {768, "CF_GDIOBJFIRST"},   {1023, "CF_GDIOBJLAST"},
};

// The picture formats a paste looks for; 0 when absent.
struct ClipImageFormats {
    UINT png_mime, png, dib, file_name, file_drop;
};

static const char *clip_standard_name(UINT format)
{
    for (const ClipFormatName &entry : CLIP_STANDARD_NAMES)
        if (entry.format == format)
            return entry.name;
    return "??? UNKNOWN PREDEFINED";
}

// A diagnostic of what the clipboard offers, so a paste that picks nothing
// can be explained from the log.
static void clip_print_formats(void)
{
    if (!OpenClipboard(nullptr)) {
        printf(CLIP_OPEN_FAILED);
        return;
    }
    for (UINT format = EnumClipboardFormats(0); format; format = EnumClipboardFormats(format)) {
        char name[CLIP_NAME_CAPACITY];
        bool registered = GetClipboardFormatNameA(format, name, CLIP_NAME_CAPACITY) > 0;
        printf("CLIP %i = %s\n", (int)format, registered ? name : clip_standard_name(format));
    }
    CloseClipboard();
}

// Registered formats are known by name alone: their numbers differ between sessions.
static ClipImageFormats clip_find_image_formats(void)
{
    ClipImageFormats found = {0, 0, 0, 0, 0};
    for (UINT format = EnumClipboardFormats(0); format; format = EnumClipboardFormats(format)) {
        char name[CLIP_NAME_CAPACITY];
        if (format == CF_DIB)
            found.dib = format;
        else if (format == CF_HDROP)
            found.file_drop = format;
        else if (GetClipboardFormatNameA(format, name, CLIP_NAME_CAPACITY) > 0) {
            if (strcmp(name, "image/png") == 0)
                found.png_mime = format;
            else if (strcmp(name, "PNG") == 0)
                found.png = format;
            else if (strcmp(name, "FileNameW") == 0)
                found.file_name = format;
        }
    }
    return found;
}

int32_t os_copy_clipboard_block(uint32_t format, String *out)
{
    HANDLE handle = format ? GetClipboardData(format) : nullptr;
    if (!handle)
        return 0;
    void *data = GlobalLock(handle);
    SIZE_T size = GlobalSize(handle);
    char *copy = data && size > 0 && size <= CLIP_MAX_BLOCK ? (char *)os_alloc((uint32_t)size + 1) : nullptr;
    if (copy) {
        memcpy(copy, data, size);
        copy[size] = 0;
    }
    if (data)
        GlobalUnlock(handle);
    if (!copy)
        return 0;
    CloseClipboard();
    out->length = (int64_t)size;
    out->data = copy;
    return 1;
}

// 1 with `out` filled. Blocks of a header or less, and headers that do not
// fit their block, are passed over for the next choice.
static int32_t clip_read_dib(UINT format, String *out)
{
    HANDLE handle = format ? GetClipboardData(format) : nullptr;
    const uint8_t *block = handle ? (const uint8_t *)GlobalLock(handle) : nullptr;
    if (!block)
        return 0;
    int32_t refused = os_bmp_from_dib(block, GlobalSize(handle), out);
    GlobalUnlock(handle);
    return refused ? 0 : 1;
}

// The whole file in one read request. Its size and the zero byte after it
// must fit one 32-bit count, so files of 4 GiB - 1 bytes and more are refused.
static int32_t clip_read_file(const wchar_t *path, String *out)
{
    HANDLE file = CreateFileW(path, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return 0;
    LARGE_INTEGER size;
    char *bytes = nullptr;
    DWORD read = 0;
    if (GetFileSizeEx(file, &size) && (uint64_t)size.QuadPart <= CLIP_MAX_BLOCK)
        bytes = (char *)os_alloc((uint32_t)size.QuadPart + 1);
    bool whole = bytes && ReadFile(file, bytes, (DWORD)size.QuadPart, &read, nullptr) &&
                 (LONGLONG)read == size.QuadPart;
    CloseHandle(file);
    if (!whole) {
        if (bytes)
            os_free(bytes);
        return 0;
    }
    bytes[read] = 0;
    out->length = (int64_t)read;
    out->data = bytes;
    return 1;
}

// "FileNameW" holds one UTF-16 path; a block without a terminator is not used.
static int32_t clip_read_named_file(UINT format, String *out)
{
    HANDLE handle = format ? GetClipboardData(format) : nullptr;
    const wchar_t *path = handle ? (const wchar_t *)GlobalLock(handle) : nullptr;
    if (!path)
        return 0;
    SIZE_T units = GlobalSize(handle) / sizeof(wchar_t);
    SIZE_T length = 0;
    while (length < units && path[length])
        length++;
    int32_t filled = length > 0 && length < units ? clip_read_file(path, out) : 0;
    GlobalUnlock(handle);
    return filled;
}

// The system's list reader trusts the block's offsets; another program's
// block must hold its whole list, up to the empty name that ends it.
static bool clip_drop_list_fits(HGLOBAL handle)
{
    const uint8_t *block = (const uint8_t *)GlobalLock(handle);
    if (!block)
        return false;
    SIZE_T size = GlobalSize(handle);
    DROPFILES header;
    bool fits = false;
    if (size >= sizeof(header)) {
        memcpy(&header, block, sizeof(header));
        SIZE_T unit = header.fWide ? sizeof(wchar_t) : 1;
        SIZE_T zeros = 0;
        for (SIZE_T at = header.pFiles; at + unit <= size && zeros < 2; at += unit) {
            bool zero = unit == 1 ? block[at] == 0 : (block[at] | block[at + 1]) == 0;
            zeros = zero ? zeros + 1 : 0;
        }
        fits = zeros == 2;
    }
    GlobalUnlock(handle);
    return fits;
}

// A file copied in a file manager reaches Wine programs only as a drop list.
static int32_t clip_read_dropped_file(UINT format, String *out)
{
    HDROP drop = format ? (HDROP)GetClipboardData(format) : nullptr;
    if (!drop || !clip_drop_list_fits((HGLOBAL)drop) || DragQueryFileW(drop, 0xFFFFFFFF, nullptr, 0) == 0)
        return 0;
    UINT length = DragQueryFileW(drop, 0, nullptr, 0);
    wchar_t *path = length ? (wchar_t *)os_alloc((length + 1) * (uint32_t)sizeof(wchar_t)) : nullptr;
    if (!path)
        return 0;
    int32_t filled = 0;
    if (DragQueryFileW(drop, 0, path, length + 1) == length)
        filled = clip_read_file(path, out);
    os_free(path);
    return filled;
}

int32_t os_read_clipboard_image(String *out)
{
    clip_print_formats();
    if (!OpenClipboard(nullptr)) {
        printf(CLIP_OPEN_FAILED);
        return 1;
    }
    ClipImageFormats found = clip_find_image_formats();
    // A successful block copy has closed the clipboard already.
    if (os_copy_clipboard_block(found.png_mime, out) || os_copy_clipboard_block(found.png, out))
        return 0;
    int32_t filled = clip_read_dib(found.dib, out) || clip_read_named_file(found.file_name, out) ||
                     clip_read_dropped_file(found.file_drop, out);
    CloseClipboard();
    return filled ? 0 : 1;
}

// "FileNameW" as a list of its one path; false when it holds none.
static bool clip_named_file_list(UINT format, String *files, int32_t *count)
{
    HANDLE handle = format ? GetClipboardData(format) : nullptr;
    const wchar_t *path = handle ? (const wchar_t *)GlobalLock(handle) : nullptr;
    if (!path)
        return false;
    SIZE_T units = GlobalSize(handle) / sizeof(wchar_t), length = 0;
    while (length < units && path[length])
        length++;
    String utf8 = length > 0 && length < units && length <= INT32_MAX ? win32_utf8_from_wide(path, (int32_t)length)
                                                                      : String{};
    GlobalUnlock(handle);
    if (!utf8.data)
        return false;
    // The converted block has room for its one zero; the list needs a second.
    char *list = (char *)os_realloc(utf8.data, (uint32_t)utf8.length + 2);
    if (!list) {
        os_free(utf8.data);
        return false;
    }
    list[utf8.length] = list[utf8.length + 1] = 0;
    os_forward_slashes(list, utf8.length);
    *files = String{utf8.length + 1, list};
    *count = 1;
    return true;
}

static bool clip_drop_file_list(UINT format, String *files, int32_t *count)
{
    HDROP drop = format ? (HDROP)GetClipboardData(format) : nullptr;
    UINT listed = drop && clip_drop_list_fits((HGLOBAL)drop) ? DragQueryFileW(drop, 0xFFFFFFFF, nullptr, 0) : 0;
    if (listed == 0 || listed > INT32_MAX)
        return false;
    String list = win32_drop_file_list(drop, (int32_t)listed);
    if (!list.data)
        return false;
    *files = list;
    *count = (int32_t)listed;
    return true;
}

int32_t os_read_clipboard_picture(String *bytes, String *files, int32_t *file_count)
{
    clip_print_formats();
    if (!OpenClipboard(nullptr)) {
        printf(CLIP_OPEN_FAILED);
        return 1;
    }
    if (CountClipboardFormats() == 0) {
        CloseClipboard();
        return 2;
    }
    ClipImageFormats found = clip_find_image_formats();
    if (os_copy_clipboard_block(found.png_mime, bytes) || os_copy_clipboard_block(found.png, bytes))
        return 0;
    bool filled = clip_read_dib(found.dib, bytes) || clip_named_file_list(found.file_name, files, file_count) ||
                  clip_drop_file_list(found.file_drop, files, file_count);
    CloseClipboard();
    return filled ? 0 : 1;
}

// The text up to its terminator, or to the end of a block that has none.
static String clip_unicode_text(void)
{
    String text = {0, nullptr};
    HANDLE handle = GetClipboardData(CF_UNICODETEXT);
    const wchar_t *wide = handle ? (const wchar_t *)GlobalLock(handle) : nullptr;
    if (!wide)
        return text;
    SIZE_T units = GlobalSize(handle) / sizeof(wchar_t);
    SIZE_T length = 0;
    while (length < units && wide[length])
        length++;
    if (length > 0 && length <= (SIZE_T)INT32_MAX)
        text = win32_utf8_from_wide(wide, (int32_t)length);
    GlobalUnlock(handle);
    return text;
}

String os_read_clipboard_text(void)
{
    String text = {0, nullptr};
    if (!OpenClipboard(nullptr)) {
        printf(CLIP_OPEN_FAILED);
        return text;
    }
    if (IsClipboardFormatAvailable(CF_UNICODETEXT))
        text = clip_unicode_text();
    else if (IsClipboardFormatAvailable(CF_TEXT) && os_copy_clipboard_block(CF_TEXT, &text))
        return text;
    CloseClipboard();
    return text;
}

// A movable block holding `size` bytes of `data` followed by `terminator`
// zero bytes; null when the system refuses it.
static HGLOBAL clip_global_copy(const void *data, SIZE_T size, SIZE_T terminator)
{
    HGLOBAL handle = GlobalAlloc(GMEM_MOVEABLE, size + terminator);
    char *bytes = handle ? (char *)GlobalLock(handle) : nullptr;
    if (!bytes) {
        if (handle)
            GlobalFree(handle);
        return nullptr;
    }
    if (size)
        memcpy(bytes, data, size);
    memset(bytes + size, 0, terminator);
    GlobalUnlock(handle);
    return handle;
}

// Hands the block to the clipboard, or frees it when the clipboard will not take it.
static void clip_set_block(UINT format, HGLOBAL handle)
{
    if (!SetClipboardData(format, handle))
        GlobalFree(handle);
}

int32_t os_write_clipboard_text(String text)
{
    const char *utf8 = text.data ? text.data : "";
    size_t bytes = strlen(utf8);
    wchar_t *wide = bytes ? win32_wide_from_utf8(utf8, (int64_t)bytes) : nullptr;
    if (bytes && !wide)
        return 1;
    SIZE_T units = wide ? wcslen(wide) : 0;
    HGLOBAL unicode = clip_global_copy(wide, units * sizeof(wchar_t), sizeof(wchar_t));
    if (wide)
        os_free(wide);
    if (!unicode)
        return 1;
    HGLOBAL ansi = clip_global_copy(text.data, text.data && text.length > 0 ? (SIZE_T)text.length : 0, 1);
    if (!ansi) {
        GlobalFree(unicode);
        return 2;
    }
    // Not examined: when the clipboard cannot be had, the blocks are refused and freed.
    OpenClipboard(nullptr);
    EmptyClipboard();
    clip_set_block(CF_UNICODETEXT, unicode);
    clip_set_block(CF_TEXT, ansi);
    CloseClipboard();
    return 0;
}

// The clipboard is opened by every program that reads or fills it, the
// desktop's own clipboard process included, each for a moment.
static const int CLIP_OPEN_ATTEMPTS = 5;
static const DWORD CLIP_OPEN_PAUSE_MS = 10;

static bool clip_open_for_writing(HWND owner)
{
    for (int attempt = 0; attempt < CLIP_OPEN_ATTEMPTS; attempt++) {
        if (attempt)
            Sleep(CLIP_OPEN_PAUSE_MS);
        if (OpenClipboard(owner))
            return true;
    }
    return false;
}

// A movable block holding the picture as CF_DIBV5; null when it cannot be had.
static HGLOBAL clip_global_dibv5(const Image *image)
{
    uint64_t size = os_dibv5_size(image);
    HGLOBAL handle = size ? GlobalAlloc(GMEM_MOVEABLE, (SIZE_T)size) : nullptr;
    uint8_t *block = handle ? (uint8_t *)GlobalLock(handle) : nullptr;
    if (!block) {
        if (handle)
            GlobalFree(handle);
        return nullptr;
    }
    os_write_dibv5(image, block);
    GlobalUnlock(handle);
    return handle;
}

// Both blocks exist before the clipboard is emptied, so that only the
// system's refusal of a block it was handed can lose what it held.
int32_t os_write_clipboard_picture(Window *window, const Image *image)
{
    String png = {0, nullptr};
    UINT png_format = RegisterClipboardFormatA("PNG");
    if (!png_format || !os_dibv5_size(image) || !os_encode_png(image, &png))
        return 1;
    HGLOBAL png_block = clip_global_copy(png.data, (SIZE_T)png.length, 0);
    os_free(png.data);
    HGLOBAL dib_block = png_block ? clip_global_dibv5(image) : nullptr;
    if (!dib_block) {
        if (png_block)
            GlobalFree(png_block);
        return 2;
    }
    HWND owner = window && (window->flags & WINDOW_OPEN) ? win32_window(window)->hwnd : nullptr;
    if (!clip_open_for_writing(owner)) {
        GlobalFree(png_block);
        GlobalFree(dib_block);
        return 3;
    }
    if (!EmptyClipboard()) {
        CloseClipboard();
        GlobalFree(png_block);
        GlobalFree(dib_block);
        return 3;
    }
    bool png_taken = SetClipboardData(png_format, png_block) != nullptr;
    bool dib_taken = SetClipboardData(CF_DIBV5, dib_block) != nullptr;
    CloseClipboard();
    // Once taken, a block is the clipboard's; only a refused one is ours to free.
    if (!png_taken)
        GlobalFree(png_block);
    if (!dib_taken)
        GlobalFree(dib_block);
    return png_taken && dib_taken ? 0 : 4;
}

void os_copy_window_to_clipboard(Window *window)
{
    HWND hwnd = window ? win32_window(window)->hwnd : nullptr;
    if (window && !(window->flags & WINDOW_OPEN))
        return;
    int width = GetSystemMetrics(SM_CXSCREEN), height = GetSystemMetrics(SM_CYSCREEN);
    if (window) {
        RECT client;
        GetClientRect(hwnd, &client);
        Rect area = win32_rect(client);
        width = area.width;
        height = area.height;
    }
    HDC source = GetDC(hwnd);
    HDC memory = source ? CreateCompatibleDC(source) : nullptr;
    HBITMAP bitmap = memory ? CreateCompatibleBitmap(source, width, height) : nullptr;
    if (bitmap) {
        HGDIOBJ previous = SelectObject(memory, bitmap);
        BitBlt(memory, 0, 0, width, height, source, 0, 0, SRCCOPY);
        SelectObject(memory, previous);
    }
    if (memory)
        DeleteDC(memory);
    if (source)
        ReleaseDC(hwnd, source);
    if (!bitmap)
        return;
    OpenClipboard(nullptr);
    EmptyClipboard();
    // Once set, the bitmap is the clipboard's; only a refused one is ours to delete.
    if (!SetClipboardData(CF_BITMAP, bitmap))
        DeleteObject(bitmap);
    CloseClipboard();
}
