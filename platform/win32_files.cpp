// Files, folders, the open-file and folder-browse dialogs, the shell, the
// desktop folder and dynamic libraries, over the wide-character interface.
#include "platform/win32_internal.h"

#include "platform/os_services_internal.h"

#include <commdlg.h>
#include <objbase.h>
#include <shellapi.h>
#include <shlobj.h>
#include <stdio.h>
#include <string.h>

static const DWORD SHARE_ALL = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;
static const DWORD SHARE_READ_WRITE = FILE_SHARE_READ | FILE_SHARE_WRITE;
static const DWORD OPEN_DIALOG_CAPACITY = 5120; // UTF-16 code units

// Each call converts into a heap block of the size the path needs, so no
// path is too long; the block is freed before the call returns.
static wchar_t *wide_path(String path)
{
    return path.data ? win32_wide_from_utf8(path.data, -1) : nullptr;
}

static void free_wide(wchar_t *wide)
{
    if (wide)
        os_free(wide);
}

static HANDLE open_path(String path, DWORD access, DWORD share, DWORD disposition)
{
    wchar_t *wide = wide_path(path);
    if (!wide)
        return INVALID_HANDLE_VALUE;
    HANDLE file = CreateFileW(wide, access, share, nullptr, disposition, FILE_ATTRIBUTE_NORMAL, nullptr);
    free_wide(wide);
    return file;
}

static bool seek_to(HANDLE file, int64_t offset)
{
    LARGE_INTEGER to;
    to.QuadPart = offset;
    return SetFilePointerEx(file, to, nullptr, FILE_BEGIN) != 0;
}

static bool read_into(HANDLE file, uint32_t count, String *buffer)
{
    DWORD got = 0;
    BOOL ok = ReadFile(file, buffer->data, count, &got, nullptr);
    buffer->length = got;
    return ok != 0;
}

// A short write is a failure: the caller's bytes did not all land.
static bool write_all(HANDLE file, uint32_t count, const void *data)
{
    DWORD put = 0;
    return WriteFile(file, data, count, &put, nullptr) && put == count;
}

int64_t os_get_file_size(String path)
{
    HANDLE file = open_path(path, GENERIC_READ, SHARE_ALL, OPEN_EXISTING);
    if (file == INVALID_HANDLE_VALUE)
        return -1;
    LARGE_INTEGER size;
    BOOL ok = GetFileSizeEx(file, &size);
    CloseHandle(file);
    return ok ? size.QuadPart : -1;
}

int32_t os_file_exists(String path)
{
    HANDLE file = open_path(path, GENERIC_READ, SHARE_ALL, OPEN_EXISTING);
    if (file == INVALID_HANDLE_VALUE)
        return 0;
    CloseHandle(file);
    return 1;
}

int32_t os_read_file_into(String path, uint32_t count, String *buffer)
{
    HANDLE file = open_path(path, GENERIC_READ, SHARE_READ_WRITE, OPEN_EXISTING);
    if (file == INVALID_HANDLE_VALUE)
        return 1;
    bool ok = read_into(file, count, buffer);
    CloseHandle(file);
    return ok ? 0 : 2;
}

int32_t os_read_file_range(String path, int32_t offset, uint32_t count, String *buffer)
{
    HANDLE file = open_path(path, GENERIC_READ, SHARE_READ_WRITE, OPEN_EXISTING);
    if (file == INVALID_HANDLE_VALUE)
        return 1;
    int32_t result = !seek_to(file, offset) ? 2 : !read_into(file, count, buffer) ? 3 : 0;
    CloseHandle(file);
    return result;
}

int32_t os_read_entire_file(String path, String *out)
{
    HANDLE file = open_path(path, GENERIC_READ, SHARE_READ_WRITE, OPEN_EXISTING);
    if (file == INVALID_HANDLE_VALUE)
        return 1;
    LARGE_INTEGER size;
    int64_t block_size = GetFileSizeEx(file, &size) ? os_whole_file_block_size(size.QuadPart) : -1;
    char *block = block_size >= 0 ? (char *)os_alloc((uint32_t)block_size) : nullptr;
    if (!block) {
        CloseHandle(file);
        return 2;
    }
    DWORD got = 0;
    BOOL ok = ReadFile(file, block, (DWORD)size.QuadPart, &got, nullptr);
    CloseHandle(file);
    if (!ok) {
        os_free(block);
        return 3;
    }
    // A file that shrank after its size was read leaves a gap before the
    // tail; zeroed, it never hands out stale heap bytes.
    memset(block + got, 0, (size_t)(block_size - got));
    out->length = size.QuadPart;
    out->data = block;
    return 0;
}

int32_t os_write_file(String path, uint32_t count, const void *data)
{
    HANDLE file = open_path(path, GENERIC_WRITE, 0, OPEN_ALWAYS);
    if (file == INVALID_HANDLE_VALUE)
        return 1;
    bool ok = write_all(file, count, data);
    CloseHandle(file);
    return ok ? 0 : 2;
}

int32_t os_write_file_at(String path, int32_t offset, uint32_t count, const void *data)
{
    HANDLE file = open_path(path, GENERIC_WRITE, 0, OPEN_ALWAYS);
    if (file == INVALID_HANDLE_VALUE)
        return 1;
    int32_t result = !seek_to(file, offset) ? 2 : !write_all(file, count, data) ? 3 : 0;
    CloseHandle(file);
    return result;
}

int32_t os_set_file_size(String path, uint64_t size)
{
    HANDLE file = open_path(path, GENERIC_WRITE, 0, OPEN_EXISTING);
    if (file == INVALID_HANDLE_VALUE)
        return 1;
    // Sizes past the signed range would read as a seek backwards.
    bool placed = size <= (uint64_t)INT64_MAX && seek_to(file, (int64_t)size);
    int32_t result = !placed ? 2 : !SetEndOfFile(file) ? 3 : 0;
    CloseHandle(file);
    return result;
}

int32_t os_delete_file(String path)
{
    wchar_t *wide = wide_path(path);
    bool ok = wide && DeleteFileW(wide);
    free_wide(wide);
    return ok ? 0 : 1;
}

int32_t os_move_file(String source, String destination)
{
    wchar_t *from = wide_path(source), *to = wide_path(destination);
    // MoveFileW never replaces an existing destination.
    bool ok = from && to && MoveFileW(from, to);
    free_wide(from);
    free_wide(to);
    return ok ? 0 : 1;
}

int32_t os_path_exists(String path)
{
    wchar_t *wide = wide_path(path);
    bool found = wide && GetFileAttributesW(wide) != INVALID_FILE_ATTRIBUTES;
    free_wide(wide);
    return found ? 1 : 0;
}

int32_t os_create_directory(String path)
{
    if (os_path_exists(path))
        return 0;
    wchar_t *wide = wide_path(path);
    bool ok = wide && CreateDirectoryW(wide, nullptr);
    free_wide(wide);
    return ok ? 0 : 1;
}

int32_t os_remove_directory(String path)
{
    if (!os_path_exists(path))
        return 0;
    wchar_t *wide = wide_path(path);
    bool ok = wide && RemoveDirectoryW(wide);
    free_wide(wide);
    return ok ? 0 : 1;
}

static void report_entry(const WIN32_FIND_DATAW &found, DirectoryEntryCallback callback)
{
    String name = win32_utf8_from_wide(found.cFileName, -1);
    // Without a block for its name the entry cannot be reported at all.
    if (!name.data)
        return;
    if (strcmp(name.data, ".") != 0 && strcmp(name.data, "..") != 0) {
        if (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)
            callback(&name, 0, 1);
        else
            callback(&name, ((uint64_t)found.nFileSizeHigh << 32) | found.nFileSizeLow, 0);
    }
    os_free(name.data);
}

void os_list_directory(String folder, DirectoryEntryCallback callback)
{
    int64_t length = 0;
    char *pattern = callback ? os_listing_pattern(folder, &length) : nullptr;
    if (!pattern)
        return;
    wchar_t *wide = win32_wide_from_utf8(pattern, -1);
    os_free(pattern);
    if (!wide)
        return;
    WIN32_FIND_DATAW found;
    HANDLE search = FindFirstFileW(wide, &found);
    free_wide(wide);
    if (search == INVALID_HANDLE_VALUE)
        return;
    do
        report_entry(found, callback);
    while (FindNextFileW(search, &found));
    FindClose(search);
}

int32_t os_open_file_dialog(String *out, String initial_folder, uint8_t multi_select)
{
    printf("* ERROR_TODO * this WCHAR string shit needs to be fixed.\n");
    // The line must be out before the program sits waiting on the console.
    fflush(stdout);
    getchar();
    // A folder that does not convert is dropped: the dialog opens where it likes.
    wchar_t *folder = wide_path(initial_folder);
    wchar_t chosen[OPEN_DIALOG_CAPACITY];
    chosen[0] = 0;
    OPENFILENAMEW dialog;
    memset(&dialog, 0, sizeof(dialog));
    dialog.lStructSize = sizeof(dialog);
    dialog.lpstrFile = chosen;
    dialog.nMaxFile = OPEN_DIALOG_CAPACITY;
    dialog.lpstrInitialDir = folder;
    dialog.Flags = multi_select ? OFN_EXPLORER | OFN_ALLOWMULTISELECT : 0;
    BOOL ok = GetOpenFileNameW(&dialog);
    free_wide(folder);
    if (!ok)
        return 1;
    // Several files chosen: the text up to the first terminator is their folder.
    String path = win32_utf8_from_wide(chosen, -1);
    if (!path.data)
        return 1;
    os_forward_slashes(path.data, path.length);
    *out = path;
    return 0;
}

static int32_t browse_result(PCIDLIST_ABSOLUTE item, String *out)
{
    wchar_t path[MAX_PATH];
    if (!SHGetPathFromIDListW(item, path))
        return 2;
    String utf8 = win32_utf8_from_wide(path, -1);
    if (!utf8.data)
        return 2;
    int32_t failed = os_folder_browse_result(utf8, out);
    os_free(utf8.data);
    return failed ? 2 : 0;
}

int32_t os_browse_folder_dialog(String *out)
{
    // The new dialog style works only with COM in a single-threaded
    // apartment on the calling thread.
    HRESULT com = CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
    BROWSEINFOW browse;
    memset(&browse, 0, sizeof(browse));
    browse.ulFlags = BIF_NEWDIALOGSTYLE | BIF_EDITBOX;
    PIDLIST_ABSOLUTE item = SHBrowseForFolderW(&browse);
    int32_t result = item ? browse_result(item, out) : 1;
    if (item)
        CoTaskMemFree(item);
    if (SUCCEEDED(com))
        CoUninitialize();
    return result;
}

int32_t os_shell_open(String path)
{
    wchar_t *wide = wide_path(path);
    if (!wide)
        return 1;
    HINSTANCE done = ShellExecuteW(nullptr, L"open", wide, nullptr, nullptr, SW_SHOWDEFAULT);
    free_wide(wide);
    // Values above 32 mean success; the rest are error codes.
    return (INT_PTR)done > 32 ? 0 : 1;
}

static String desktop_path;              // written once, on the first success
static wchar_t desktop_wide[MAX_PATH + 1];

String os_get_desktop_path(void)
{
    if (desktop_path.data)
        return desktop_path;
    String none = {0, nullptr};
    // S_FALSE says the folder does not exist: not found either.
    if (SHGetFolderPathW(nullptr, CSIDL_DESKTOP, nullptr, SHGFP_TYPE_CURRENT, desktop_wide) != S_OK)
        return none;
    String path = win32_utf8_from_wide(desktop_wide, -1);
    if (!path.data)
        return none;
    os_forward_slashes(path.data, path.length);
    desktop_path = path;
    return desktop_path;
}

Library os_load_library(String path)
{
    Library library = {nullptr, 0};
    wchar_t *wide = wide_path(path);
    if (!wide)
        return library;
    library.handle = LoadLibraryW(wide);
    free_wide(wide);
    library.loaded = library.handle ? 1 : 0;
    return library;
}

void os_free_library(Library library)
{
    if (library.loaded && library.handle)
        FreeLibrary((HMODULE)library.handle);
}

void *os_get_library_symbol(Library library, String name)
{
    if (!library.loaded || !library.handle || !name.data)
        return nullptr;
    return reinterpret_cast<void *>(GetProcAddress((HMODULE)library.handle, name.data));
}
