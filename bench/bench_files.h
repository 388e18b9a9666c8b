// Input files of the benchmarks, read whole.
#pragma once

#include <stdint.h>
#include <stdio.h>
#include <vector>

// Empty when the file cannot be opened.
static std::vector<uint8_t> bench_read_file(const char *path)
{
    std::vector<uint8_t> bytes;
    FILE *file = fopen(path, "rb");
    if (!file)
        return bytes;
    uint8_t chunk[1 << 16];
    size_t got;
    while ((got = fread(chunk, 1, sizeof(chunk), file)) > 0)
        bytes.insert(bytes.end(), chunk, chunk + got);
    fclose(file);
    return bytes;
}
