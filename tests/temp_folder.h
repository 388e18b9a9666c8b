// A fresh folder of a test's own under the system's temporary folder, made
// and removed through the file services themselves.
#pragma once

#include "platform/os_services.h"

#include <gtest/gtest.h>

#include <stdio.h>
#include <stdlib.h>

#include <algorithm>
#include <string>
#include <vector>

// Makes, fills, lists and deletes a test's scratch folder, handing std::string paths to the os_
// calls through test_text. The String it returns borrows the string's bytes, so that string must
// outlive the call. A test calls make before put or file, and remove when done, since nothing is
// deleted on destruction.
inline String test_text(const std::string &s)
{
    return String{(int64_t)s.size(), (char *)s.c_str()};
}

struct TestEntry {
    std::string name;
    uint64_t size;
    uint8_t is_folder;
    bool operator==(const TestEntry &o) const
    {
        return name == o.name && size == o.size && is_folder == o.is_folder;
    }
};

// The callback takes no context argument, so the vector being filled is reached through this
// static pointer, null outside a listing.
inline std::vector<TestEntry> *&test_listed(void)
{
    static std::vector<TestEntry> *listed;
    return listed;
}

inline void test_collect_entry(const String *name, uint64_t size, uint8_t is_folder)
{
    EXPECT_EQ(name->data[name->length], 0) << "no zero byte after the name";
    test_listed()->push_back(TestEntry{std::string(name->data, (size_t)name->length), size, is_folder});
}

// The listing sorted by name: the system's order is its own.
inline std::vector<TestEntry> test_list_folder(String folder)
{
    std::vector<TestEntry> entries;
    test_listed() = &entries;
    os_list_directory(folder, test_collect_entry);
    test_listed() = nullptr;
    std::sort(entries.begin(), entries.end(),
              [](const TestEntry &a, const TestEntry &b) { return a.name < b.name; });
    return entries;
}

struct TempFolder {
    std::string path;

    static std::string system_root(void)
    {
        for (const char *name : {"TEMP", "TMP", "TMPDIR"}) {
            const char *value = getenv(name);
            // A variable set to nothing is skipped too; it would put the folder at the filesystem
            // root.
            if (value && *value)
                return value;
        }
#ifndef _WIN32
        return "/tmp";
#else
        return ".";
#endif
    }

    // A new folder named for `prefix`; false when it cannot be made.
    bool make(const char *prefix)
    {
        // Counts across all instances, so names made within one tick still differ.
        static int made = 0;
        do {
            char name[96];
            snprintf(name, sizeof(name), "/%s_%lld_%d", prefix, (long long)os_ticks(), made++);
            path = system_root() + name;
        } while (os_path_exists(test_text(path)));
        return os_create_directory(test_text(path)) == 0 && os_path_exists(test_text(path)) == 1;
    }

    static void remove_tree(const std::string &folder)
    {
        // The listing is complete and test_listed reset before the loop starts, so the recursive
        // call can list again and deletions cannot disturb the walk.
        for (const TestEntry &e : test_list_folder(test_text(folder))) {
            std::string inner = folder + "/" + e.name;
            if (e.is_folder)
                remove_tree(inner);
            else
                os_delete_file(test_text(inner));
        }
        os_remove_directory(test_text(folder));
    }
    void remove(void) { remove_tree(path); }

    std::string file(const std::string &name) const { return path + "/" + name; }

    void put(const std::string &name, const std::string &bytes) const
    {
        // A failed write ends only put; the calling test runs on, marked failed.
        ASSERT_EQ(os_write_file(test_text(file(name)), (uint32_t)bytes.size(), bytes.data()), 0) << name;
    }
};
