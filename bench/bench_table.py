#!/usr/bin/env python3
"""Runs every benchmark and prints one markdown table of them, each figure as
a ratio to its anchor measured in the same run. bench/run_all.sh builds the
programs and sets up Wine and the display, then runs this:
    bench_table.py native_build windows_build picture.png [--repeat N] [--startup-runs N] [--readme README.md]

The native benchmarks run N times (3 unless given); each row is the repeat
whose ratio is the median of its repeats. The benchmarks' own output, every
repeat, goes to native_build/bench_output.txt."""

import argparse
import datetime
import os
import platform
import re
import subprocess
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
README_BEGIN = "<!-- benchmark table: begin (bench/run_all.sh --readme writes what follows) -->"
README_END = "<!-- benchmark table: end -->"
# What a decode may cost, by the pixels of the picture it makes: 100 ms and
# 10 ns a pixel of work, 64 MiB and 1.25 x the picture's bytes of memory.
DECODE_FREE_MS, DECODE_NS_PER_PIXEL = 100.0, 10.0
DECODE_FREE_MIB, DECODE_MEMORY_PER_PICTURE_BYTE = 64.0, 1.25
DECODE_REFUSAL_MS = 50.0


def decode_bounds(w, h, result):
    """The work (ms) and memory (MiB) a decode of a w x h picture may cost; a
    refusal must come within DECODE_REFUSAL_MS."""
    if result != "decoded":
        return DECODE_REFUSAL_MS, DECODE_FREE_MIB
    return (DECODE_FREE_MS + DECODE_NS_PER_PIXEL * w * h / 1e6,
            DECODE_FREE_MIB + DECODE_MEMORY_PER_PICTURE_BYTE * 4 * w * h / MIB)
MIB = 1024.0 * 1024.0


class Row:
    def __init__(self, group, case, measured, anchor, ratio, target="", notes=""):
        self.group, self.case, self.measured, self.anchor = group, case, measured, anchor
        self.ratio, self.target, self.notes = ratio, target, notes


def ms(value):
    return f"{value:.3f} ms" if value < 10 else f"{value:.1f} ms"


# A row of the drawing benchmarks: "what  0.296 ms  0.90 x memcpy  (target 1.5 x)  ok".
TIMED_ROW = re.compile(r"^\s*(?P<what>.+?)\s+(?P<ms>[\d.]+) ms\s+(?P<ratio>[\d.]+) x memcpy"
                       r"(?:\s+\(target\s+(?P<target>[\d.]+) x\)\s+(?P<verdict>ok|OVER))?"
                       r"(?:\s+\((?P<note>[^)]*)\))?\s*$")
# A grey row of the picture benchmark, beside its colour row:
# "what in grey  0.605 ms  1.11 x colour 0.545 ms  (target 1.3 x)  ok  (2.27 x memcpy)";
# and the frame while the worker resamples, beside the frame with it idle:
# "what  0.446 ms  1.49 x idle 0.299 ms  (target 1.5 x)  ok  (0.97 x memcpy, 5 resamples)".
GREY_ROW = re.compile(r"^\s*(?P<what>.+?)\s+(?P<ms>[\d.]+) ms\s+(?P<ratio>[\d.]+) x "
                      r"(?P<beside>colour|idle) (?P<colour>[\d.]+) ms"
                      r"\s+\(target\s+(?P<target>[\d.]+) x\)\s+(?P<verdict>ok|OVER)\s+\((?P<note>[^)]*)\)\s*$")
# A row of the resampling benchmark: "what  1 thread  90.99 ms  memcpy 10.67 ms  8.5 x".
RESAMPLE_ROW = re.compile(r"^\s*(?P<what>.+?)\s+(?P<threads>\d+) threads?\s+(?P<ms>[\d.]+) ms\s+"
                          r"memcpy\s+(?P<anchor>[\d.]+) ms\s+(?P<ratio>[\d.]+) x\s*$")


def timed_row(group, match, anchor_ms, previous_what):
    what = match["what"]
    # "  ... onto a translucent canvas" continues the row above it.
    if what.startswith("...") and previous_what:
        what = previous_what + " " + what[3:].strip()
    target = ""
    if match["target"]:
        target = f"≤ {float(match['target']):.1f} x {match['verdict']}"
    note = match["note"] or ""
    # A row measured beside an anchor of its own says so in its note.
    own = re.fullmatch(r"memcpy ([\d.]+) ms", note)
    if own:
        anchor_ms, note = float(own[1]), ""
    return Row(group, what, ms(float(match["ms"])), f"memcpy {ms(anchor_ms)}", float(match["ratio"]), target, note)


def unparsed(group, line):
    """A line with a figure that no pattern here knows: kept whole, not lost."""
    return Row(group, line.strip(), "", "", None, "", "printed as is")


def worth_keeping(line):
    """A figure, a failure or a mismatch."""
    return (re.search(r"\d\s*ms\b", line) is not None or line.startswith("FAILED")
            or re.search(r"differ", line, re.IGNORECASE) is not None)


def parse_render(lines, group="frame paths and blends, 1920 x 1080 canvas (quorrel_bench)"):
    rows, anchor, previous = [], None, ""
    for line in lines:
        copy = re.match(r"^memcpy\s+([\d.]+) ms\s*$", line)
        match = TIMED_ROW.match(line)
        if copy:
            anchor = float(copy[1])
        elif match and anchor:
            rows.append(timed_row(group, match, anchor, previous))
            previous = match["what"] if not match["what"].startswith("...") else previous
        elif worth_keeping(line):
            rows.append(unparsed(group, line))
    return rows


def parse_picture(lines):
    rows, group, anchor = [], "picture (quorrel_bench_picture)", None
    for line in lines:
        heading = re.match(r"^back buffer (\d+ x \d+), picture (\d+ x \d+), ([^,]+),.*; memcpy ([\d.]+) ms", line)
        match = TIMED_ROW.match(line)
        grey = GREY_ROW.match(line)
        if heading:
            group = (f"picture and frame, {heading[1]} back buffer, {heading[2]} picture, {heading[3]} "
                     "(quorrel_bench_picture)")
            anchor = float(heading[4])
        elif grey:
            took, colour = float(grey["ms"]), float(grey["colour"])
            beside = "the colour path" if grey["beside"] == "colour" else "the same frame, worker idle"
            rows.append(Row(group, grey["what"], ms(took), f"{beside} {ms(colour)}",
                            took / colour if colour > 0 else float(grey["ratio"]),
                            f"≤ {float(grey['target']):.1f} x {grey['verdict']}", grey["note"]))
        elif match and anchor:
            rows.append(timed_row(group, match, anchor, ""))
        elif worth_keeping(line):
            rows.append(unparsed(group, line))
    return rows


def parse_resample(lines):
    rows, group = [], "smooth copies (quorrel_bench_resample)"
    for line in lines:
        match = RESAMPLE_ROW.match(line)
        if match:
            threads = int(match["threads"])
            case = f"{match['what']}, {threads} thread{'s' if threads != 1 else ''}"
            took, anchor = float(match["ms"]), float(match["anchor"])
            # From the times, which carry more digits than the printed ratio.
            rows.append(Row(group, case, ms(took), f"memcpy of the source {ms(anchor)}",
                            took / anchor if anchor > 0 else float(match["ratio"])))
        elif worth_keeping(line):
            rows.append(unparsed(group, line))
        elif line.strip():
            # Anything else names the copy the rows below it make.
            group = f"smooth copy {' '.join(line.split())} (quorrel_bench_resample)"
    return rows


def target_verdict(ratio, target):
    return f"≤ {target} x {'ok' if ratio <= target else 'OVER'}"


def parse_paste(lines):
    rows, group = [], "paste to first frame (quorrel_bench_paste)"
    idle_decode = None
    for line in lines:
        heading = re.match(r"^(\S.*), (\d+) bytes\s*$", line)
        idle = re.match(r"^\s*worker idle: decode\s+([\d.]+) ms, paste to first frame\s+([\d.]+) ms", line)
        busy = re.match(r"^\s*worker busy: decode\s+([\d.]+) ms, paste to first frame\s+([\d.]+) ms", line)
        drop = re.match(r"^drop of (.+?): read and decode of the screenshot\s+([\d.]+) ms, "
                        r"the screenshot dropped alone\s+([\d.]+) ms, drop to first frame\s+([\d.]+) ms", line)
        quick = re.match(r"^fifteen pastes (.+?): decode\s+([\d.]+) ms, longest gap between frames\s+([\d.]+) ms, "
                         r"last paste to its picture\s+([\d.]+) ms", line)
        if drop:
            decode, alone, shown = float(drop[2]), float(drop[3]), float(drop[4])
            rows.append(Row(f"a drop of {drop[1]} (quorrel_bench_paste)", "drop to the small picture's first frame",
                            ms(shown), f"the small picture dropped alone {ms(alone)}", shown / alone,
                            target_verdict(shown / alone, 1.2), f"its read and decode alone {ms(decode)}"))
        elif quick:
            decode, gap, waited = float(quick[2]), float(quick[3]), float(quick[4])
            group = f"fifteen quick pastes of the screenshot, {quick[1]} (quorrel_bench_paste)"
            rows.append(Row(group, "longest gap between frames", ms(gap), "the 50 ms limit", gap / 50,
                            target_verdict(gap / 50, 1.0)))
            rows.append(Row(group, "last paste to its picture", ms(waited), f"one decode {ms(decode)}",
                            waited / decode, target_verdict(waited / decode, 1.5)))
        elif heading:
            group = f"paste to first frame, {heading[1]} in a 1280 x 800 window (quorrel_bench_paste)"
        elif idle:
            idle_decode, paste = float(idle[1]), float(idle[2])
            rows.append(Row(group, "resampling worker idle", ms(paste), f"decode alone {ms(idle_decode)}",
                            paste / idle_decode, target_verdict(paste / idle_decode, 1.2)))
        elif busy and idle_decode:
            busy_decode, paste = float(busy[1]), float(busy[2])
            rows.append(Row(group, "worker busy with the previous picture", ms(paste),
                            f"decode alone {ms(idle_decode)}", paste / idle_decode,
                            target_verdict(paste / idle_decode, 1.2)))
            rows.append(Row(group, "worker busy, against the decode with the worker busy", ms(paste),
                            f"decode, worker busy {ms(busy_decode)}", paste / busy_decode))
        elif worth_keeping(line):
            rows.append(unparsed(group, line))
    return rows


DECODE_ROW = re.compile(r"^(?P<path>.+?)\s+(?P<bytes>\d+) bytes\s+(?P<result>decoded|refused|large)\s+(?P<w>\d+) x "
                        r"(?P<h>\d+)\s+(?P<ms>[\d.]+) ms\s+peak\s+(?P<peak>[\d.]+) MiB")


def decoded_pixel_bytes(lines):
    sizes = []
    for line in lines:
        match = DECODE_ROW.match(line)
        if match and match["result"] == "decoded" and os.path.basename(os.path.dirname(match["path"])) == "large":
            sizes.append(int(match["w"]) * int(match["h"]) * 4)
    return sizes


def parse_decode(lines, copies):
    """copies: memcpy time in ms by byte count, measured in the same repeat."""
    rows = []
    for line in lines:
        match = DECODE_ROW.match(line)
        if not match:
            if worth_keeping(line):
                rows.append(unparsed("decode (bench/decoder_limits.sh)", line))
            continue
        name = os.path.basename(match["path"])
        w, h, took, peak = int(match["w"]), int(match["h"]), float(match["ms"]), float(match["peak"])
        size = f"{int(match['bytes'])} bytes"
        if os.path.basename(os.path.dirname(match["path"])) == "large":
            pixels = w * h * 4
            copy = copies.get(pixels)
            rows.append(Row("decode, large pictures (bench/decoder_limits.sh)", f"{name}, {size}", ms(took),
                            f"memcpy of its {w} x {h} pixels {ms(copy)}" if copy else "no memcpy",
                            took / copy if copy else None, "",
                            f"peak {peak:.0f} MiB, {peak * MIB / pixels:.2f} x the pixels' bytes"))
        else:
            bound_ms, bound_mib = decode_bounds(w, h, match["result"])
            verdict = "ok" if took <= bound_ms and peak <= bound_mib else "OVER"
            rows.append(Row("decode, worst inputs of each class (bench/decoder_limits.sh)",
                            f"{name}, {w} x {h}, {size}, {match['result']}", ms(took),
                            f"the bound for its size {ms(bound_ms)}", took / bound_ms,
                            f"≤ 1 x, memory ≤ 1 x {verdict}",
                            f"peak {peak:.1f} MiB, {peak / bound_mib:.2f} x its bound of {bound_mib:.0f} MiB"))
    return rows


PNG_ROW = re.compile(r"^png (?P<what>.+?): (?P<decoder>ours, all cores|ours, one core|stb_image|libspng|libpng)"
                     r"\s+(?P<ms>[\d.]+) ms\s+peak\s+(?P<peak>[\d.]+) MiB(?P<failed>  FAILED)?$")


def parse_png(lines):
    """Ours on all cores against the fastest other decoder, on one core against
    0.6 x stb_image, and the peak memory of each next to stb_image's."""
    group = "PNG decode, the whole intake decode against other decoders (quorrel_bench_png_decode)"
    found = {}
    rows = []
    for line in lines:
        match = PNG_ROW.match(line)
        if match:
            found.setdefault(match["what"], {})[match["decoder"]] = (float(match["ms"]), float(match["peak"]))
        elif worth_keeping(line):
            rows.append(unparsed(group, line))
    for what, by in found.items():
        if "stb_image" not in by or "ours, all cores" not in by or "ours, one core" not in by:
            continue
        stb_ms, stb_peak = by["stb_image"]
        peers = [(by[name][0], name) for name in ("stb_image", "libspng", "libpng") if name in by]
        fastest_ms, fastest = min(peers)
        ours_ms, ours_peak = by["ours, all cores"]
        notes = ", ".join(f"{name} {ms(by[name][0])}" for name in ("stb_image", "libspng", "libpng") if name in by)
        rows.append(Row(group, f"{what}, all cores", ms(ours_ms), f"the fastest other, {fastest}, {ms(fastest_ms)}",
                        ours_ms / fastest_ms, target_verdict(ours_ms / fastest_ms, 1), notes))
        one_ms = by["ours, one core"][0]
        rows.append(Row(group, f"{what}, one core", ms(one_ms), f"0.6 x stb_image {ms(0.6 * stb_ms)}",
                        one_ms / (0.6 * stb_ms), target_verdict(one_ms / (0.6 * stb_ms), 1), ""))
        rows.append(Row(group, f"{what}, peak memory", f"{ours_peak:.1f} MiB", f"stb_image's {stb_peak:.1f} MiB",
                        ours_peak / stb_peak if stb_peak else None,
                        target_verdict(ours_peak / stb_peak, 1) if stb_peak else "",
                        ", ".join(f"{name} {by[name][1]:.1f} MiB" for name in ("libspng", "libpng") if name in by)))
    return rows


def parse_desktop(lines):
    group = "the program under Wine (bench/desktop_figures.py)"
    figures = {}
    for line in lines:
        key, _, rest = line.partition(": ")
        figures[key] = rest
    rows = []
    start_q, start_m = figures.get("startup Quorrel"), figures.get("startup Minimal")
    if start_q and start_m:
        q, m = float(start_q.split()[0]), float(start_m.split()[0])
        runs = re.search(r"median of (\d+)", start_q)[1]
        rows.append(Row(group, "start-up to first frame: process start to the hint on screen", ms(q),
                        f"minimal Win32 window, the same {ms(m)}", q / m, "",
                        f"medians of {runs} runs each; quorrel.exe {start_q.split(', ', 1)[1]}; "
                        f"minimal {start_m.split(', ', 1)[1]}"))
    idle_q, idle_m = figures.get("idle Quorrel"), figures.get("idle Minimal")
    if idle_q and idle_m:
        q, m = float(idle_q.split()[0]), float(idle_m.split()[0])
        wake_q = float(re.search(r"([\d.]+) wake-ups/s", idle_q)[1])
        wake_m = float(re.search(r"([\d.]+) wake-ups/s", idle_m)[1])
        spans = re.search(r'median of .*', idle_q)[0]
        rows.append(Row(group, "idle CPU, the pointer away", f"{q:.2f} % of a core",
                        f"minimal Win32 window {m:.2f} %", q / m if m > 0 else None,
                        "< 2 % " + ("ok" if q < 2 else "OVER") + " (pointer_idle.py)",
                        f"{spans}, in clock ticks of 10 ms"))
        rows.append(Row(group, "idle wake-ups, the pointer away", f"{wake_q:.1f} /s",
                        f"minimal Win32 window {wake_m:.1f} /s", wake_q / wake_m if wake_m > 0 else None,
                        "≤ 16 /s " + ("ok" if wake_q <= 16 else "OVER"),
                        f"voluntary context switches of all threads; {spans}"))
    memory = figures.get("memory")
    if memory:
        kib = dict((name, int(value)) for value, name in re.findall(r"(\d+) KiB \((\w+)\)", memory))
        size = re.match(r"(\d+ x \d+)", memory)[1]
        rows.append(Row(group, f"peak memory (VmHWM), a {size} picture pasted, smooth copy made",
                        f"{kib['peak'] / 1024:.1f} MiB", f"its pixels' bytes {kib['pixels'] / 1024:.1f} MiB",
                        kib["peak"] / kib["pixels"], "",
                        f"{kib['before'] / 1024:.1f} MiB before the paste; private resident afterwards "
                        f"{kib['private'] / 1024:.1f} MiB"))
    quick = figures.get("quick pastes")
    if quick:
        values = dict((name, float(value)) for value, name in re.findall(r"([\d.]+|inf) ms \(([^)]+)\)", quick))
        pastes = quick.split(",")[0]
        gap, alone_gap = values["longest gap"], values["longest gap, pointer moving alone"]
        rows.append(Row(group, f"{pastes} quick pastes of the 6000 x 4000 PNG, pointer moving: longest gap "
                        "between frames", ms(gap), f"pointer moving alone {ms(alone_gap)}", gap / alone_gap,
                        "≤ 50 ms " + ("ok" if gap <= 50 else "OVER"),
                        "frames seen by polling the frame mark of the benchmark build"))
        waited, alone = values["last paste to its picture"], values["one paste alone"]
        rows.append(Row(group, f"{pastes} quick pastes: last paste to its picture", ms(waited),
                        f"one paste alone {ms(alone)}", waited / alone,
                        "≤ 1.5 x " + ("ok" if waited <= 1.5 * alone else "OVER")))
    pastes = [re.match(r"^paste (\S+): ([\d.]+) ms \(paste to first frame\), ([\d.]+) ms \(decode alone\), "
                       r"median of (\d+)", line) for line in lines]
    pastes = [paste for paste in pastes if paste]
    # The small picture shows what a paste costs beside its decode: the key,
    # Wine's clipboard and a frame.
    small = [paste for paste in pastes if paste[1].startswith("screenshot-300x200")]
    floor = f"; a 300 x 200 PNG pasted the same way {ms(float(small[0][2]))}" if small else ""
    for paste in pastes:
        if paste not in small:
            shown, decode = float(paste[2]), float(paste[3])
            rows.append(Row(group, f"paste of {paste[1]} to its first frame on screen", ms(shown),
                            f"its decode alone, same build {ms(decode)}", shown / decode, "",
                            f"Ctrl+V in a newly started window to the picture on screen; medians of {paste[4]}"
                            + floor))
    for line in lines:
        if worth_keeping(line) and not line.startswith(("startup ", "idle ", "memory", "quick pastes", "paste ")):
            rows.append(unparsed(group, line))
    return rows


# "jpeg NAME[ on one core]: ours 12.3 ms, stb 45.6 ms, turbojpeg 7.8 ms"
JPEG_ROW = re.compile(r"^jpeg (?P<name>\S+?)(?P<one> on one core)?: ours (?P<ours>[\d.]+) ms, stb (?P<stb>[\d.]+) ms, "
                      r"turbojpeg (?P<turbo>[\d.]+) ms(?P<other>\s+OTHER PIXELS)?\s*$")
JPEG_GROUP = "JPEG intake decode, ours next to stb_image and TurboJPEG to RGBA (quorrel_bench_jpeg_decode)"


def jpeg_photos(build):
    """The benchmark's photos, made once: 6000 x 4000 at quality 90, 4:2:0
    and 4:4:4, baseline and progressive, and 10000 x 10000."""
    large = os.path.join(build, "large")
    os.makedirs(large, exist_ok=True)
    made = []
    for width, height, sampling, progressive in [(6000, 4000, "2x2", False), (6000, 4000, "1x1", False),
                                                 (6000, 4000, "2x2", True), (6000, 4000, "1x1", True),
                                                 (10000, 10000, "2x2", False)]:
        name = f"jpeg-{width}x{height}-{'420' if sampling == '2x2' else '444'}{'-progressive' if progressive else ''}.jpg"
        path = os.path.join(large, name)
        if not os.path.exists(path):
            ppm = os.path.join(large, "jpeg-photo.ppm")
            subprocess.run([sys.executable, os.path.join(HERE, "photo_ppm.py"), str(width), str(height), ppm], check=True)
            with open(path, "wb") as out:
                subprocess.run(["cjpeg", "-quality", "90", "-sample", sampling] + (["-progressive"] if progressive else [])
                               + [ppm], stdout=out, check=True)
            os.remove(ppm)
        made.append(path)
    return made


def parse_jpeg(lines, peaks):
    rows = []
    for line in lines:
        match = JPEG_ROW.match(line)
        if not match:
            if worth_keeping(line):
                rows.append(unparsed(JPEG_GROUP, line))
            continue
        ours, stb, turbo = float(match["ours"]), float(match["stb"]), float(match["turbo"])
        other = "; OTHER PIXELS than stb_image" if match["other"] else ""
        if match["one"]:
            rows.append(Row(JPEG_GROUP, f"{match['name']}, one core", ms(ours), f"stb_image {ms(stb)}", ours / stb,
                            "≤ 0.6 x " + ("ok" if ours <= 0.6 * stb else "OVER"), f"TurboJPEG {ms(turbo)}{other}"))
        else:
            rows.append(Row(JPEG_GROUP, f"{match['name']}, all cores", ms(ours), f"TurboJPEG {ms(turbo)}",
                            ours / turbo, "≤ 1.0 x " + ("ok" if ours <= turbo else "OVER"),
                            f"stb_image {ms(stb)}{other}"))
    for name, (ours, stb) in peaks.items():
        rows.append(Row(JPEG_GROUP, f"{name}, peak memory", f"{ours:.0f} MiB", f"stb_image {stb:.0f} MiB", ours / stb,
                        "≤ 1.0 x " + ("ok" if ours <= stb else "OVER")))
    return rows


def jpeg_rows(programs, build, log):
    program = os.path.join(programs, "quorrel_bench_jpeg_decode")
    photos = jpeg_photos(build)
    lines = run(log, [program] + photos) + run(log, [program, "--one-core"] + photos)
    peaks = {}
    for photo in photos:
        figures = []
        for kind in ("ours", "stb"):
            out = run(log, [program, "--peak", kind, photo])
            match = re.match(r"^\S+ peak ([\d.]+) MiB", out[0]) if out else None
            figures.append(float(match[1]) if match else float("nan"))
        peaks[os.path.basename(photo)] = tuple(figures)
    return parse_jpeg(lines, peaks)


def run(log, command):
    print("running " + " ".join(command), file=sys.stderr, flush=True)
    result = subprocess.run(command, capture_output=True, text=True, stdin=subprocess.DEVNULL)
    log.write(f"$ {' '.join(command)}\n{result.stdout}{result.stderr}(exit {result.returncode})\n\n")
    log.flush()
    lines = result.stdout.splitlines()
    if result.returncode != 0:
        lines.append(f"FAILED with exit status {result.returncode}: {result.stderr.strip()[-200:]}")
    return lines


def native_rows(build, log):
    programs = os.path.join(build, "bench")
    rows = []
    rows += parse_render(run(log, [os.path.join(programs, "quorrel_bench")]))
    rows += parse_picture(run(log, [os.path.join(programs, "quorrel_bench_picture")]))
    rows += parse_picture(run(log, [os.path.join(programs, "quorrel_bench_picture"), "--one-thread"]))
    rows += parse_resample(run(log, [os.path.join(programs, "quorrel_bench_resample")]))
    rows += parse_paste(run(log, [os.path.join(programs, "quorrel_bench_paste")]))
    rows += parse_render(run(log, [os.path.join(programs, "quorrel_bench_orientation")]),
                         "turns of a 6000 x 4000 photo (quorrel_bench_orientation)")
    decoded = run(log, [os.path.join(HERE, "decoder_limits.sh"), build])
    sizes = sorted(set(decoded_pixel_bytes(decoded)))
    copies = {}
    for line in run(log, [os.path.join(programs, "quorrel_bench_memcpy")] + [str(s) for s in sizes]):
        match = re.match(r"^memcpy (\d+) bytes ([\d.]+) ms", line)
        if match:
            copies[int(match[1])] = float(match[2])
    rows += parse_decode(decoded, copies)
    png_bench = os.path.join(programs, "quorrel_bench_png_decode")
    if os.path.exists(png_bench):
        rows += parse_png(run(log, [png_bench, os.path.join(build, "large", "photo-6000x4000.png")]))
    rows += jpeg_rows(programs, build, log)
    return rows


def keyed(rows):
    """Each row by its group and case, and by how many rows before it had the same."""
    seen, out = {}, {}
    for row in rows:
        key = (row.group, row.case)
        seen[key] = seen.get(key, 0) + 1
        out[key + (seen[key],)] = row
    return out


def median_rows(repeats):
    """Per row, the repeat whose ratio is the median of its repeats; rows in
    the order of the first repeat."""
    by_key = [keyed(rows) for rows in repeats]
    chosen = []
    for key, first in by_key[0].items():
        timed = sorted((k[key] for k in by_key if key in k and k[key].ratio is not None), key=lambda r: r.ratio)
        row = timed[(len(timed) - 1) // 2] if timed else first
        if len(timed) > 1:
            spread = f"ratios {timed[0].ratio:.2f}-{timed[-1].ratio:.2f} over {len(timed)} repeats"
            row.notes = f"{row.notes}; {spread}" if row.notes else spread
        chosen.append(row)
    return chosen


def load_average():
    with open("/proc/loadavg") as f:
        return float(f.read().split()[0])


def machine():
    model = "unknown CPU"
    with open("/proc/cpuinfo") as f:
        for line in f:
            if line.startswith("model name"):
                model = line.split(":", 1)[1].strip()
                break
    with open("/proc/meminfo") as f:
        memory = int(f.readline().split()[1]) / 1024 / 1024
    wine = subprocess.run(["wine", "--version"], capture_output=True, text=True).stdout.strip()
    compiler = subprocess.run(["g++", "--version"], capture_output=True, text=True).stdout.splitlines()[0]
    return (f"{os.cpu_count()} cores ({model}), {memory:.0f} GiB, Linux {platform.release()}, {compiler}, "
            f"{wine} on Xvfb")


def cell(text):
    return str(text).replace("|", "\\|")


def table(rows, heading):
    out = [heading, "", "| Benchmark | Case | Measured | Anchor (same run) | Ratio | Target | Notes |",
           "|---|---|---:|---|---:|---|---|"]
    group = None
    for row in rows:
        shown = row.group if row.group != group else ""
        group = row.group
        ratio = f"{row.ratio:.2f} x" if row.ratio is not None else "—"
        out.append("| " + " | ".join(cell(c) for c in (shown, row.case, row.measured, row.anchor, ratio,
                                                         row.target, row.notes)) + " |")
    return "\n".join(out) + "\n"


def write_readme(path, text):
    with open(path) as f:
        old = f.read()
    begin, end = old.index(README_BEGIN), old.index(README_END)
    with open(path, "w") as f:
        f.write(old[:begin + len(README_BEGIN)] + "\n\n" + text + "\n" + old[end:])


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("native_build")
    parser.add_argument("windows_build")
    parser.add_argument("picture", help="the 6000 x 4000 PNG to paste into the running program")
    parser.add_argument("--repeat", type=int, default=3)
    parser.add_argument("--startup-runs", type=int, default=9)
    parser.add_argument("--readme")
    options = parser.parse_args()

    load_before = load_average()
    started = datetime.datetime.now()
    with open(os.path.join(options.native_build, "bench_output.txt"), "w") as log:
        repeats = [native_rows(options.native_build, log) for _ in range(options.repeat)]
        pasted = run(log, [os.path.join(options.native_build, "bench", "quorrel_bench_paste"), "--write-inputs",
                           os.path.join(options.native_build, "large")])
        desktop = run(log, [sys.executable, os.path.join(HERE, "desktop_figures.py"),
                            os.path.join(options.windows_build, "quorrel.exe"),
                            os.path.join(options.windows_build, "quorrel_minimal_window.exe"),
                            options.picture, "6000", "4000", str(options.startup_runs),
                            os.path.join(options.windows_build, "quorrel_decode_alone.exe")] +
                      [path for path in pasted if os.path.exists(path)])
    rows = median_rows(repeats) + parse_desktop(desktop)
    load_after = load_average()
    heading = (f"Measured {started:%Y-%m-%d} by `bench/run_all.sh` on {machine()}. "
               f"Native benchmarks: each row is the median of {options.repeat} repeats (by ratio); "
               f"start-up: medians of {options.startup_runs} runs of each program. "
               f"Load average (1 min) {load_before:.1f} before the run and {load_after:.1f} after it, "
               f"on {os.cpu_count()} cores.")
    text = table(rows, heading)
    print(text)
    if options.readme:
        write_readme(options.readme, text)


if __name__ == "__main__":
    main()
