// Time and memory of decode_picture on the files named on the command line,
// or refusal, and whether the picture is byte for byte the decoder's own
// 4-channel one (checked after the peak is read). Run one file per process
// to read its peak memory:
//   cmake --build build/bench --target quorrel_bench_decode
//   build/bench/bench/quorrel_bench_decode picture.jpg
// bench/decoder_limits.sh runs it over made-up worst cases and large pictures.
#include "bench/bench_files.h"
#include "decode/picture_decoder.h"
#include "render/image.h"

#include <chrono>
#include <stb_image.h>
#include <string.h>
#include <stdio.h>
#include <sys/resource.h>
#include <vector>

// The decoder asked for 4 channels, red first, against the Image's blue first.
static bool same_as_the_decoders_own(const std::vector<uint8_t> &bytes, const Image *image)
{
    int w = 0, h = 0, n = 0;
    unsigned char *own = stbi_load_from_memory(bytes.data(), (int)bytes.size(), &w, &h, &n, 4);
    bool same = own && w == image->width && h == image->height;
    for (int64_t i = 0; same && i < (int64_t)w * h; i++) {
        const uint8_t *p = (const uint8_t *)&image->data[i], *q = own + 4 * i;
        same = p[0] == q[2] && p[1] == q[1] && p[2] == q[0] && p[3] == q[3];
    }
    stbi_image_free(own);
    return same;
}

int main(int argc, char **argv)
{
    for (int i = 1; i < argc; i++) {
        std::vector<uint8_t> bytes = bench_read_file(argv[i]);
        Image image = {};
        DecodeReport report = {};
        auto start = std::chrono::steady_clock::now();
        bool decoded = decode_picture(bytes.data(), (int64_t)bytes.size(), &image, &report);
        double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
        struct rusage usage;
        getrusage(RUSAGE_SELF, &usage);
        // The declared size, for a refusal too: what the decode was weighed against.
        printf("%-40s %9zu bytes  %-8s %6lld x %-6lld %8.1f ms  peak %6.1f MiB%s\n", argv[i], bytes.size(),
               decoded ? "decoded" : report.refusal == REFUSAL_TOO_LARGE ? "large" : "refused",
               (long long)report.width, (long long)report.height, ms, usage.ru_maxrss / 1024.0,
               decoded ? same_as_the_decoders_own(bytes, &image) ? "  same pixels" : "  OTHER PIXELS" : "");
        image_free(image.data);
    }
    return 0;
}
