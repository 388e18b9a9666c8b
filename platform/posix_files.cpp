// Files, folders, the desktop folder and dynamic libraries for the native
// build, with the result codes of the Windows layer. There are no system
// dialogs and no shell here: those report failure.
#include "platform/os_services_internal.h"

#include <dirent.h>
#include <dlfcn.h>
#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

// Paths are used as given, up to their zero byte. A folder opens for reading
// here but not on Windows, so it is refused as a file on both.
static int open_file(String path, int flags, struct stat *info)
{
    if (!path.data)
        return -1;
    int fd;
    do
        fd = open(path.data, flags | O_CLOEXEC, 0666);
    while (fd < 0 && errno == EINTR);
    if (fd < 0)
        return -1;
    if (fstat(fd, info) != 0 || S_ISDIR(info->st_mode)) {
        close(fd);
        return -1;
    }
    return fd;
}

// The system may hand a large request over in parts; together they are the
// one read. `got` is what arrived, also when a part fails.
static bool read_full(int fd, char *data, uint32_t count, uint32_t *got)
{
    *got = 0;
    while (*got < count) {
        ssize_t n = read(fd, data + *got, count - *got);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return false;
        if (n == 0)
            break;
        *got += (uint32_t)n;
    }
    return true;
}

static bool write_full(int fd, const char *data, uint32_t count)
{
    uint32_t put = 0;
    while (put < count) {
        ssize_t n = write(fd, data + put, count - put);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        put += (uint32_t)n;
    }
    return true;
}

static bool seek_to(int fd, int64_t offset)
{
    return offset >= 0 && lseek(fd, (off_t)offset, SEEK_SET) == (off_t)offset;
}

static bool read_into(int fd, uint32_t count, String *buffer)
{
    uint32_t got = 0;
    bool ok = read_full(fd, buffer->data, count, &got);
    buffer->length = got;
    return ok;
}

int64_t os_get_file_size(String path)
{
    struct stat info;
    int fd = open_file(path, O_RDONLY, &info);
    if (fd < 0)
        return -1;
    close(fd);
    return (int64_t)info.st_size;
}

int32_t os_file_exists(String path)
{
    struct stat info;
    int fd = open_file(path, O_RDONLY, &info);
    if (fd < 0)
        return 0;
    close(fd);
    return 1;
}

int32_t os_read_file_into(String path, uint32_t count, String *buffer)
{
    struct stat info;
    int fd = open_file(path, O_RDONLY, &info);
    if (fd < 0)
        return 1;
    bool ok = read_into(fd, count, buffer);
    close(fd);
    return ok ? 0 : 2;
}

int32_t os_read_file_range(String path, int32_t offset, uint32_t count, String *buffer)
{
    struct stat info;
    int fd = open_file(path, O_RDONLY, &info);
    if (fd < 0)
        return 1;
    int32_t result = !seek_to(fd, offset) ? 2 : !read_into(fd, count, buffer) ? 3 : 0;
    close(fd);
    return result;
}

int32_t os_read_entire_file(String path, String *out)
{
    struct stat info;
    int fd = open_file(path, O_RDONLY, &info);
    if (fd < 0)
        return 1;
    int64_t size = (int64_t)info.st_size;
    int64_t block_size = os_whole_file_block_size(size);
    char *block = block_size >= 0 ? (char *)os_alloc((uint32_t)block_size) : nullptr;
    if (!block) {
        close(fd);
        return 2;
    }
    uint32_t got = 0;
    bool ok = read_full(fd, block, (uint32_t)size, &got);
    close(fd);
    if (!ok) {
        os_free(block);
        return 3;
    }
    // A file that shrank after its size was read leaves a gap before the
    // tail; zeroed, it never hands out stale heap bytes.
    memset(block + got, 0, (size_t)(block_size - got));
    out->length = size;
    out->data = block;
    return 0;
}

int32_t os_write_file(String path, uint32_t count, const void *data)
{
    struct stat info;
    int fd = open_file(path, O_WRONLY | O_CREAT, &info);
    if (fd < 0)
        return 1;
    bool ok = write_full(fd, (const char *)data, count);
    close(fd);
    return ok ? 0 : 2;
}

int32_t os_write_file_at(String path, int32_t offset, uint32_t count, const void *data)
{
    struct stat info;
    int fd = open_file(path, O_WRONLY | O_CREAT, &info);
    if (fd < 0)
        return 1;
    int32_t result = !seek_to(fd, offset) ? 2 : !write_full(fd, (const char *)data, count) ? 3 : 0;
    close(fd);
    return result;
}

int32_t os_set_file_size(String path, uint64_t size)
{
    struct stat info;
    int fd = open_file(path, O_WRONLY, &info);
    if (fd < 0)
        return 1;
    bool placed = size <= (uint64_t)INT64_MAX && seek_to(fd, (int64_t)size);
    int32_t result = !placed ? 2 : ftruncate(fd, (off_t)size) != 0 ? 3 : 0;
    close(fd);
    return result;
}

int32_t os_delete_file(String path)
{
    return path.data && unlink(path.data) == 0 ? 0 : 1;
}

// For file systems without an exclusive rename: a second name, then the
// first one goes. Files only, as link() allows.
static bool move_by_link(const char *from, const char *to)
{
    if (link(from, to) != 0)
        return false;
    if (unlink(from) == 0)
        return true;
    unlink(to);
    return false;
}

int32_t os_move_file(String source, String destination)
{
    if (!source.data || !destination.data)
        return 1;
    if (renameat2(AT_FDCWD, source.data, AT_FDCWD, destination.data, RENAME_NOREPLACE) == 0)
        return 0;
    bool unsupported = errno == EINVAL || errno == ENOSYS;
    return unsupported && move_by_link(source.data, destination.data) ? 0 : 1;
}

int32_t os_path_exists(String path)
{
    struct stat info;
    return path.data && lstat(path.data, &info) == 0 ? 1 : 0;
}

int32_t os_create_directory(String path)
{
    if (os_path_exists(path))
        return 0;
    return path.data && mkdir(path.data, 0777) == 0 ? 0 : 1;
}

int32_t os_remove_directory(String path)
{
    if (!os_path_exists(path))
        return 0;
    return rmdir(path.data) == 0 ? 0 : 1;
}

static void report_entry(int folder, const char *text, DirectoryEntryCallback callback)
{
    if (strcmp(text, ".") == 0 || strcmp(text, "..") == 0)
        return;
    struct stat info;
    // A link counts as what it points at, a broken one as itself; an entry
    // gone since the folder was read is passed over.
    if (fstatat(folder, text, &info, 0) != 0 && fstatat(folder, text, &info, AT_SYMLINK_NOFOLLOW) != 0)
        return;
    String name = {(int64_t)strlen(text), (char *)text};
    if (S_ISDIR(info.st_mode))
        callback(&name, 0, 1);
    else
        callback(&name, (uint64_t)info.st_size, 0);
}

void os_list_directory(String folder, DirectoryEntryCallback callback)
{
    int64_t length = 0;
    char *pattern = callback ? os_listing_pattern(folder, &length) : nullptr;
    if (!pattern)
        return;
    // The same pattern as on Windows, less its '*'; a trailing backslash is
    // a separator here too, so both builds list the same folder.
    pattern[length - 1] = 0;
    if (length >= 2 && pattern[length - 2] == '\\')
        pattern[length - 2] = '/';
    DIR *listing = opendir(pattern[0] ? pattern : ".");
    os_free(pattern);
    if (!listing)
        return;
    while (struct dirent *entry = readdir(listing))
        report_entry(dirfd(listing), entry->d_name, callback);
    closedir(listing);
}

int32_t os_open_file_dialog(String *, String, uint8_t)
{
    return 1;
}

int32_t os_browse_folder_dialog(String *)
{
    return 1;
}

int32_t os_shell_open(String)
{
    return 1;
}

static String desktop_path; // written once, on the first success

String os_get_desktop_path(void)
{
    if (desktop_path.data)
        return desktop_path;
    String none = {0, nullptr};
    const char *home = getenv("HOME");
    if (!home || !*home)
        return none;
    size_t n = strlen(home);
    while (n > 0 && home[n - 1] == '/')
        n--;
    char *block = (char *)os_alloc((uint32_t)n + 9);
    if (!block)
        return none;
    memcpy(block, home, n);
    memcpy(block + n, "/Desktop", 9);
    struct stat info;
    if (stat(block, &info) != 0 || !S_ISDIR(info.st_mode)) {
        os_free(block);
        return none;
    }
    desktop_path.length = (int64_t)n + 8;
    desktop_path.data = block;
    return desktop_path;
}

Library os_load_library(String path)
{
    Library library = {nullptr, 0};
    if (!path.data)
        return library;
    library.handle = dlopen(path.data, RTLD_NOW);
    library.loaded = library.handle ? 1 : 0;
    return library;
}

void os_free_library(Library library)
{
    if (library.loaded && library.handle)
        dlclose(library.handle);
}

void *os_get_library_symbol(Library library, String name)
{
    if (!library.loaded || !library.handle || !name.data)
        return nullptr;
    return dlsym(library.handle, name.data);
}
