// The whole intake decode of JPEG files (decode_picture: the guard, our
// decoder into the picture's block in its byte order, alpha classified)
// next to stb_image and libjpeg-turbo's TurboJPEG, both to RGBA; medians of
// a few runs, the three decoders taking turns. TurboJPEG is linked here
// only, never into the program.
//   cmake --build build/bench --target quorrel_bench_jpeg_decode
//   build/bench/bench/quorrel_bench_jpeg_decode [--one-core] [--runs N] file.jpg...
//   build/bench/bench/quorrel_bench_jpeg_decode --peak ours|stb|turbojpeg file.jpg
// --one-core pins the process to one processor first and runs our decoder
// on one thread; --peak decodes once and prints the process's peak memory,
// so run it in a process of its own.
#include "bench/bench_files.h"
#include "bench/bench_timing.h"
#include "decode/jpeg_decoder.h"
#include "decode/picture_decoder.h"
#include "decode/picture_guard.h"
#include "platform/os_services.h"
#include "render/image.h"

#include <sched.h>
#include <stb_image.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <string>
#include <sys/resource.h>
#include <turbojpeg.h>
#include <vector>

static bool ours(const std::vector<uint8_t> &bytes)
{
    Image image = {};
    bool decoded = decode_picture(bytes.data(), (int64_t)bytes.size(), &image);
    image_free(image.data);
    return decoded;
}

// The intake's steps as decode_picture takes them for a JPEG, on one thread
// as on a machine of one core: the guard, the fence, our decoder.
static bool ours_on_one_thread(const std::vector<uint8_t> &bytes)
{
    const uint8_t *b = bytes.data();
    int64_t n = (int64_t)bytes.size();
    int w = 0, h = 0;
    if (!picture_header_acceptable(b, n) || !jpeg_read_size(b, n, &w, &h) || !picture_size_acceptable(b, n, w, h))
        return false;
    DecoderFence fence;
    if (setjmp(fence.escape) != 0) {
        decoder_fence_leave(&fence);
        return false;
    }
    decoder_fence_enter(&fence, picture_decode_budget(b, n, w, h));
    Image image = {};
    bool decoded = jpeg_decode(b, n, &image, true, 1) == JPEG_DECODED;
    decoder_fence_leave(&fence);
    image_free(image.data);
    return decoded;
}

static bool stb(const std::vector<uint8_t> &bytes)
{
    int w, h, n;
    unsigned char *pixels = stbi_load_from_memory(bytes.data(), (int)bytes.size(), &w, &h, &n, 4);
    stbi_image_free(pixels);
    return pixels != nullptr;
}

static bool turbojpeg(const std::vector<uint8_t> &bytes)
{
    tjhandle handle = tjInitDecompress();
    int w = 0, h = 0, sampling = 0, colours = 0;
    bool ok = tjDecompressHeader3(handle, bytes.data(), (unsigned long)bytes.size(), &w, &h, &sampling, &colours) == 0;
    std::vector<uint8_t> pixels(ok ? (size_t)w * h * 4 : 0);
    ok = ok && tjDecompress2(handle, bytes.data(), (unsigned long)bytes.size(), pixels.data(), w, 0, h, TJPF_RGBA, 0) == 0;
    tjDestroy(handle);
    return ok;
}

// Whether ours gives stb_image's pixels, red and blue exchanged.
static bool same_pixels(const std::vector<uint8_t> &bytes)
{
    Image image = {};
    int w = 0, h = 0, n = 0;
    bool decoded = decode_picture(bytes.data(), (int64_t)bytes.size(), &image);
    unsigned char *own = stbi_load_from_memory(bytes.data(), (int)bytes.size(), &w, &h, &n, 4);
    bool same = decoded && own && w == image.width && h == image.height;
    for (int64_t i = 0; same && i < (int64_t)w * h; i++) {
        const uint8_t *p = (const uint8_t *)&image.data[i], *q = own + 4 * i;
        same = p[0] == q[2] && p[1] == q[1] && p[2] == q[0] && p[3] == q[3];
    }
    stbi_image_free(own);
    image_free(image.data);
    return same;
}

static double peak_mib(void)
{
    struct rusage usage;
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss / 1024.0;
}

int main(int argc, char **argv)
{
    int runs = 5, first = 1;
    bool one_core = false;
    if (argc == 4 && strcmp(argv[1], "--peak") == 0) {
        std::vector<uint8_t> bytes = bench_read_file(argv[3]);
        double before = peak_mib();
        std::string kind = argv[2];
        bool ok = kind == "ours" ? ours(bytes) : kind == "stb" ? stb(bytes) : turbojpeg(bytes);
        printf("%s peak %.1f MiB (%.1f MiB before the decode)%s\n", kind.c_str(), peak_mib(), before,
               ok ? "" : " REFUSED");
        return ok ? 0 : 1;
    }
    for (; first < argc && argv[first][0] == '-'; first++) {
        if (strcmp(argv[first], "--one-core") == 0)
            one_core = true;
        else if (strcmp(argv[first], "--runs") == 0 && first + 1 < argc)
            runs = atoi(argv[++first]);
    }
    if (one_core) {
        cpu_set_t set;
        CPU_ZERO(&set);
        CPU_SET(sched_getcpu(), &set);
        sched_setaffinity(0, sizeof(set), &set);
    }
    for (int i = first; i < argc; i++) {
        std::vector<uint8_t> bytes = bench_read_file(argv[i]);
        const char *name = strrchr(argv[i], '/') ? strrchr(argv[i], '/') + 1 : argv[i];
        // By turns, so that the machine's load, which drifts over seconds,
        // falls on each decoder alike.
        std::vector<double> t_ours, t_stb, t_turbo;
        for (int run = 0; run < runs; run++) {
            t_ours.push_back(median_ms(1, [&] { one_core ? ours_on_one_thread(bytes) : ours(bytes); }));
            t_stb.push_back(median_ms(1, [&] { stb(bytes); }));
            t_turbo.push_back(median_ms(1, [&] { turbojpeg(bytes); }));
        }
        printf("jpeg %s%s: ours %.1f ms, stb %.1f ms, turbojpeg %.1f ms%s\n", name, one_core ? " on one core" : "",
               median_of(t_ours), median_of(t_stb), median_of(t_turbo), same_pixels(bytes) ? "" : "  OTHER PIXELS");
    }
    return 0;
}
