// memcpy of each byte count given, as the anchor of figures that come without
// one of their own (a decode, against copying the pixels it produces): the
// median of repeated runs in milliseconds, one line per count.
//   quorrel_bench_memcpy bytes...
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <vector>

#include "bench/bench_timing.h"

static const int RUNS = 15;

int main(int argc, char **argv)
{
    for (int i = 1; i < argc; i++) {
        size_t bytes = (size_t)strtoull(argv[i], nullptr, 10);
        // Both buffers written first: the first touch of a page is not the copy's cost.
        std::vector<unsigned char> from(bytes, 1), to(bytes, 0);
        double ms = median_ms(RUNS, [&] { memcpy(to.data(), from.data(), bytes); });
        printf("memcpy %zu bytes %.3f ms\n", bytes, ms);
    }
    return 0;
}
