// The intake decode alone, in the Windows program's own build: each file
// named on the command line is decoded five times and the median printed,
// so that bench/desktop_figures.py can set a paste under Wine beside the
// decode it waits for, both run by the same Wine on the same machine.
//   wine quorrel_decode_alone.exe picture...
#include "bench/bench_files.h"
#include "bench/bench_timing.h"
#include "decode/picture_decoder.h"
#include "render/image.h"

#include <stdio.h>
#include <string.h>

static const int RUNS = 5;

int main(int argc, char **argv)
{
    for (int i = 1; i < argc; i++) {
        std::vector<uint8_t> bytes = bench_read_file(argv[i]);
        bool decoded = true;
        double ms = median_ms(RUNS, [&] {
            Image image = {};
            decoded = decode_picture(bytes.data(), (int64_t)bytes.size(), &image);
            image_free(image.data);
        });
        const char *name = strrchr(argv[i], '/') ? strrchr(argv[i], '/') + 1 : argv[i];
        printf("decode alone %s: %.1f ms%s, median of %d\n", name, ms, decoded ? "" : " (refused)", RUNS);
    }
    return 0;
}
