// Frame composition: every pixel of the back buffer is rewritten each call,
// so nothing of the previous frame survives.
#include "viewer/compose_frame.h"
#include "viewer/compose_frame_internal.h"

#include "input/input_table.h"
#include "render/font.h"
#include "render/image.h"
#include "render/row_bands.h"
#include "render/scaled_image.h"
#include "viewer/chrome_buttons.h"
#include "viewer/chrome_interaction.h"
#include "viewer/interface_assets.h"
#include "viewer/main_loop.h"
#include "viewer/notice.h"
#include "viewer/overlay.h"
#include "viewer/picture_drawing.h"
#include "viewer/view_state.h"

#include <stdio.h>

static const char HINT_TEXT[] = "Ctrl+V to paste, or drag and drop image here.";
static const int32_t ICON_ROW_Y = 64; // sheet pixels: the top of the icon cells

struct IntRect {
    int32_t x, y, w, h;
};

static IntRect truncated(const FloatRect &r)
{
    return {truncate_to_int32(r.x), truncate_to_int32(r.y), truncate_to_int32(r.width), truncate_to_int32(r.height)};
}

// A 96-dpi rectangle of the chrome in screen pixels.
static IntRect scaled(IntRect r)
{
    const int32_t s = chrome_scale;
    return {r.x * s, r.y * s, r.w * s, r.h * s};
}

// The one-pixel frame of a w x h rectangle with half-open line spans.
static void outline_ring(Image *canvas, IntRect r, uint32_t colour, bool blended)
{
    auto line = blended ? draw_line_blend : draw_line;
    line(canvas, r.x, r.y, r.x + r.w, r.y, colour);
    line(canvas, r.x, r.y + r.h - 1, r.x + r.w, r.y + r.h - 1, colour);
    line(canvas, r.x, r.y + 1, r.x, r.y + r.h - 1, colour);
    line(canvas, r.x + r.w - 1, r.y + 1, r.x + r.w - 1, r.y + r.h - 1, colour);
}

// The frame of a chrome line's width, chrome_scale rings deep: the rings
// never share a pixel, so a blended frame is blended once everywhere.
static void outline(Image *canvas, IntRect r, uint32_t colour, bool blended)
{
    for (int32_t k = 0; k < chrome_scale; k++)
        outline_ring(canvas, {r.x + k, r.y + k, r.w - 2 * k, r.h - 2 * k}, colour, blended);
}

// Light inside, dark outside: the frame of a hot or active control.
static void double_outline(Image *canvas, IntRect r, uint32_t light, uint32_t dark, bool blended)
{
    const int32_t s = chrome_scale;
    outline(canvas, {r.x + s, r.y + s, r.w - 2 * s, r.h - 2 * s}, light, blended);
    outline(canvas, r, dark, blended);
}

// Each row as a line: the lines clip, and a negative size counts from the
// other corner.
static void fill_rows(Image *canvas, IntRect r, uint32_t colour, bool blended)
{
    int64_t top = r.h < 0 ? (int64_t)r.y + r.h : r.y, bottom = r.h < 0 ? r.y : (int64_t)r.y + r.h;
    top = top < 0 ? 0 : top;
    bottom = bottom > canvas->height ? canvas->height : bottom;
    for (int64_t y = top; y < bottom; y++)
        (blended ? draw_line_blend : draw_line)(canvas, r.x, (int32_t)y, r.x + r.w, (int32_t)y, colour);
}

// ----------------------------------------------------- steps over the bands

// A large frame's picture has just kept the frame's helpers busy, so they
// are awake for the steps after it: the border's columns and the wide
// blended fills are shared out in bands too, each row then written by one
// core instead of being fetched from the cores that drew the picture.
// Small frames draw them alone, as they draw their picture.
static const int64_t BANDED_FRAME_PIXELS = ROW_BANDS_COPY_PIXELS;
static const int64_t BANDED_FILL_PIXELS = (int64_t)1 << 14;

// Rows [top, top + height) as an image of their own. A line across or down
// the canvas drawn into it `top` rows higher puts down exactly the pixels
// of those rows that it puts down on the whole canvas, so the bands of a
// step together draw what the step draws alone.
static Image rows_of(const Image *canvas, int32_t top, int32_t height)
{
    Image rows = *canvas;
    rows.data = canvas->data + (int64_t)top * canvas->width;
    rows.height = height;
    rows.capacity = (int32_t)((int64_t)height * canvas->width * 4);
    return rows;
}

struct BandedStep {
    Image *canvas;
    void (*draw)(Image *rows, int32_t top, const BandedStep &step);
    int32_t band_rows, first_band;
    IntRect r;
    uint32_t colour;
    bool blended;
};

static void banded_step_band(void *job, int32_t band, int32_t worker)
{
    (void)worker;
    const BandedStep &step = *(const BandedStep *)job;
    int32_t top = (band + step.first_band) * step.band_rows;
    int32_t height = step.canvas->height - top < step.band_rows ? step.canvas->height - top : step.band_rows;
    Image rows = rows_of(step.canvas, top, height);
    step.draw(&rows, top, step);
}

// Runs `draw` over the rows [first, end) of the canvas in bands when the
// frame is large and the step covers `pixels` or more; otherwise draws the
// whole canvas at once. Bands are cut from the canvas's top, those that
// miss [first, end) left out.
static void run_step(BandedStep step, int64_t first, int64_t end, int64_t row_pixels, int64_t pixels)
{
    Image *canvas = step.canvas;
    RowBandPool *pool = (int64_t)canvas->width * canvas->height >= BANDED_FRAME_PIXELS ? frame_pool() : nullptr;
    first = first < 0 ? 0 : first;
    end = end > canvas->height ? canvas->height : end;
    int32_t threads = row_band_pool_threads(pool);
    int32_t bands = end > first ? row_bands_for(end - first, row_pixels, pixels, threads) : 1;
    if (bands <= 1) {
        step.draw(canvas, 0, step);
        return;
    }
    step.band_rows = (int32_t)((end - first + bands - 1) / bands);
    step.first_band = (int32_t)(first / step.band_rows);
    int32_t last = (int32_t)((end - 1) / step.band_rows);
    row_band_pool_run(pool, banded_step_band, &step, last - step.first_band + 1, threads);
}

static void fill_step(Image *rows, int32_t top, const BandedStep &step)
{
    fill_rows(rows, {step.r.x, step.r.y - top, step.r.w, step.r.h}, step.colour, step.blended);
}

// fill_rows, in bands where it is wide and blended.
static void fill(Image *canvas, IntRect r, uint32_t colour, bool blended)
{
    int64_t top = r.h < 0 ? (int64_t)r.y + r.h : r.y, bottom = r.h < 0 ? r.y : (int64_t)r.y + r.h;
    int64_t width = r.w < 0 ? -(int64_t)r.w : r.w;
    if (!blended || bottom <= top) {
        fill_rows(canvas, r, colour, blended);
        return;
    }
    run_step({canvas, fill_step, 0, 0, r, colour, blended}, top, bottom, width, BANDED_FILL_PIXELS);
}

// Where the hint goes: 20 pixels in from the sides, between the chrome's top
// and bottom rows, so that hovering never puts a button over it.
static const int32_t HINT_SIDE = 20;             // client pixels
static const int32_t HINT_CLEAR = 6 + 32;        // client pixels: the button rows' reach from the border
static const int32_t HINT_MAX_HEIGHT = 100;      // client pixels
static const int32_t HINT_SCALES[] = {2, 1};
// The hint and its shorter forms, for views too small for the whole of it.
static const char *const HINT_TEXTS[] = {HINT_TEXT, "Ctrl+V or drop image here.", "Ctrl+V"};

// Whether `text` at `scale` wraps into `width` with no word cut and stays
// between `top` and `bottom`.
static bool hint_fits(const char *text, int32_t scale, int32_t width, int32_t top, int32_t bottom, int32_t *height)
{
    TextExtent e = measure_text(&interface_font, width, scale, TEXT_FLAG_CENTER, text);
    *height = e.lines * scale * interface_font.line_height;
    return e.lines > 0 && e.widest <= width && *height <= bottom - top && *height <= HINT_MAX_HEIGHT;
}

// Laid out in 96-dpi pixels and drawn chrome_scale times as large.
static void draw_hint(void)
{
    const int32_t s = chrome_scale;
    int32_t view_w = view_width / s, view_h = view_height / s;
    int32_t top = HINT_CLEAR, bottom = main_window->client_rect.height / s - HINT_CLEAR, height;
    int32_t width = view_w - 2 * HINT_SIDE;
    // Where the whole hint fits, it sits a little above the middle.
    int32_t y = view_h < 100 ? 20 : view_h / 2 - 30;
    if (hint_fits(HINT_TEXT, 2, width, y, bottom, &height) && y >= top) {
        draw_text_units(main_window, &interface_font, s * HINT_SIDE, s * y, width, HINT_MAX_HEIGHT, 2, s,
                        TEXT_FLAG_CENTER, HINT_TEXT);
        return;
    }
    // Otherwise the largest form that fits, centred between the rows.
    for (int32_t scale : HINT_SCALES)
        for (const char *text : HINT_TEXTS)
            if (hint_fits(text, scale, width, top, bottom, &height)) {
                y = top + (bottom - top - height) / 2;
                draw_text_units(main_window, &interface_font, s * HINT_SIDE, s * y, width, HINT_MAX_HEIGHT, scale, s,
                                TEXT_FLAG_CENTER, text);
                return;
            }
}

static bool mouse_button_held(void)
{
    return input_table && (input_table[INPUT_MOUSE_LEFT].value != 0 || input_table[INPUT_MOUSE_MIDDLE].value != 0 ||
                           input_table[INPUT_MOUSE_RIGHT].value != 0);
}

static bool chrome_visible(void)
{
    return pointer_inside || active_button != CHROME_NO_BUTTON ||
           ((main_window->flags & WINDOW_FOCUSED) && mouse_button_held());
}

// A cell of the sheet with each pixel a chrome_scale square, put down with
// the sheet's own mode: enlarged first into a copy that keeps its flags.
static void draw_icon(Image *canvas, int32_t sx, int32_t sy, IntRect r)
{
    const int32_t s = chrome_scale;
    const Image &sheet = interface_sheet;
    if (s == 1 || !image_has_pixels(&sheet) || sx < 0 || sy < 0) {
        draw_image(canvas, &sheet, sx, sy, r.w, r.h, r.x, r.y);
        return;
    }
    int32_t w = r.w / s < sheet.width - sx ? r.w / s : sheet.width - sx;
    int32_t h = r.h / s < sheet.height - sy ? r.h / s : sheet.height - sy;
    if (w <= 0 || h <= 0)
        return;
    // Kept from frame to frame: only a new scale or cell size makes another.
    static Image enlarged;
    if (enlarged.width != w * s || enlarged.height != h * s)
        image_alloc_exact(&enlarged, w * s, h * s);
    if (!image_has_pixels(&enlarged) || enlarged.width != w * s || enlarged.height != h * s)
        return;
    for (int32_t i = 0; i < h * s; i++) {
        const uint32_t *from = sheet.data + (int64_t)(sy + i / s) * sheet.width + sx;
        uint32_t *to = enlarged.data + (int64_t)i * enlarged.width;
        for (int32_t j = 0; j < w * s; j++)
            to[j] = from[j / s];
    }
    enlarged.flags = sheet.flags;
    draw_image(canvas, &enlarged, 0, 0, enlarged.width, enlarged.height, r.x, r.y);
}

static void draw_button(Image *canvas, const Button &b, bool hot)
{
    IntRect r = truncated(b.rect);
    const ButtonKind *kind = chrome_button_kind(b.kind);
    uint8_t look = kind ? kind->look : 0;
    if (look == BUTTON_LOOK_BAR) {
        if (hot)
            fill(canvas, r, CHROME_HOVER_FILL, true);
        // Translucent until hot, so the bar does not hide the picture.
        uint32_t alpha = (uint32_t)(hot ? 0xFF : CHROME_DRAG_BAR_IDLE_ALPHA) << 24;
        double_outline(canvas, r, (CHROME_OUTLINE_LIGHT & 0xFFFFFF) | alpha, (CHROME_OUTLINE_DARK & 0xFFFFFF) | alpha,
                       !hot);
    } else if (look == BUTTON_LOOK_ICON) {
        if (hot)
            fill(canvas, r, CHROME_HOVER_FILL, true);
        bool on = kind->on && *kind->on;
        draw_icon(canvas, on ? kind->icon_on_x : kind->icon_x, ICON_ROW_Y, r);
        if (hot || (on && kind->framed_when_on))
            double_outline(canvas, r, CHROME_OUTLINE_LIGHT, CHROME_OUTLINE_DARK, false);
    } else if (look == BUTTON_LOOK_ZONE) {
        // Resize zones are invisible until they are hot.
        if (hot) {
            fill(canvas, r, CHROME_ZONE_FILL, false);
            outline(canvas, r, CHROME_OUTLINE_DARK, false);
        }
    } else {
        if (hot)
            fill(canvas, r, CHROME_HOVER_FILL, true);
        outline(canvas, r, CHROME_OUTLINE_DARK, false);
    }
}

static void draw_buttons(Image *canvas, uint8_t hot_kind)
{
    for (int32_t i = 0; i < buttons.count; i++) {
        const Button &b = *chrome_button(i);
        if (collapsed && !(b.flags & BUTTON_IN_STRIP))
            continue;
        draw_button(canvas, b, b.kind == hot_kind);
    }
}

// A white line from the press height to the pointer height with a white
// tick at the pointer, both with a one-pixel black border.
static void draw_zoom_drag_indicator(Image *canvas)
{
    const InputEntry *held = nullptr;
    if (input_table && input_table[INPUT_MOUSE_MIDDLE].value != 0)
        held = &input_table[INPUT_MOUSE_MIDDLE];
    else if (input_table && input_table[INPUT_MOUSE_RIGHT].value != 0)
        held = &input_table[INPUT_MOUSE_RIGHT];
    if (!held)
        return;
    const Rect &client = main_window->client_rect;
    float px = held->position.x - (float)client.x, py = held->position.y - (float)client.y;
    float cy = input_table[INPUT_MOUSE_MOVE].position.y - (float)client.y;
    int32_t a = truncate_to_int32(py), b = truncate_to_int32(cy);
    int32_t top = a < b ? a : b, d = a < b ? b - a : a - b;
    // Its widths are the chrome's; its length is the drag's.
    const int32_t s = chrome_scale;
    const float f = (float)s;
    fill(canvas, {truncate_to_int32(px - f), top - s, 3 * s, d + 2 * s}, CHROME_OUTLINE_DARK, false);
    fill(canvas, {truncate_to_int32(px - 5 * f), truncate_to_int32(cy - f), 11 * s, 3 * s}, CHROME_OUTLINE_DARK,
         false);
    fill(canvas, {truncate_to_int32(px), top, s, d}, CHROME_OUTLINE_LIGHT, false);
    fill(canvas, {truncate_to_int32(px - 4 * f), b, 9 * s, s}, CHROME_OUTLINE_LIGHT, false);
}

void compose_zoom_label(char *text, int32_t capacity, double z)
{
    float v = (float)(z * 100.0);
    const char *sign = v < 0 ? "-" : "";
    float size = v < 0 ? -v : v;
    // The tenths digit is truncated, not rounded: 1/3 reads 33.3.
    double whole = size < 1 ? 0.0 : (double)size, tenths = (double)(size * 10.0f);
    const double CAP = 9e15; // beyond any zoom the gestures reach; keeps the conversions defined
    long long w = (long long)(whole < CAP ? whole : CAP), t = (long long)(tenths < CAP ? tenths : CAP) % 10;
    snprintf(text, (size_t)capacity, "Zoom %s%lld.%lld %%", sign, w, t);
}

static void draw_label_text(const char *text)
{
    const int32_t s = chrome_scale;
    int32_t width = view_width / s - 40 > 0 ? view_width / s - 40 : 0;
    draw_text_units(main_window, &interface_font, 6 * s, 44 * s, width, 100, 1, s, 0, text);
}

static void draw_zoom_label(void)
{
    char text[64];
    compose_zoom_label(text, sizeof(text), zoom);
    draw_label_text(text);
}

// A padlock drawn with lines in the middle of the drag bar: the window
// keeps its place and size.
static void draw_lock_mark(Image *canvas)
{
    for (int32_t i = 0; i < buttons.count; i++) {
        const Button &b = *chrome_button(i);
        if (b.kind != BUTTON_MOVE)
            continue;
        // Drawn in 96-dpi pixels within the bar's.
        IntRect bar = truncated(b.rect);
        const int32_t s = chrome_scale;
        int32_t x = bar.x / s + bar.w / s / 2 - 6, y = bar.y / s + bar.h / s / 2 - 7;
        IntRect body = {x, y + 6, 13, 9};
        fill(canvas, scaled(body), CHROME_OUTLINE_LIGHT, false);
        outline(canvas, scaled({body.x - 1, body.y - 1, body.w + 2, body.h + 2}), CHROME_OUTLINE_DARK, false);
        // The shackle: two posts and a bar over the body.
        fill(canvas, scaled({x + 2, y, 2, 6}), CHROME_OUTLINE_LIGHT, false);
        fill(canvas, scaled({x + 9, y, 2, 6}), CHROME_OUTLINE_LIGHT, false);
        fill(canvas, scaled({x + 2, y - 2, 9, 2}), CHROME_OUTLINE_LIGHT, false);
        fill(canvas, scaled({x + 5, y + 9, 3, 3}), CHROME_OUTLINE_DARK, false);
    }
}

// A pointer struck through, at the middle of the bottom edge, while the
// mouse goes through to the window below: drawn whether or not the chrome
// shows, as the pointer can no longer bring it up. '#' dark, 'L' light.
static const char *const CLICK_THROUGH_MARK[] = {
    "#............##",
    "##..........#L#",
    "#L#........#LL#",
    "#LL#......#LL#.",
    "#LLL#....#LL#..",
    "#LLLL#..#LL#...",
    "#LLLLL##LL#....",
    "#LLLLL#LL#.....",
    "#LLLL#LL#......",
    "#LLL#LL###.....",
    "#LL#LL#........",
    "#L#LL#L#.......",
    "##LL#LL#.......",
    "#LL#.#LL#......",
    "###..####......",
};
static const int32_t CLICK_THROUGH_MARK_SIZE = 15; // its rows and columns, in 96-dpi pixels

static void draw_click_through_mark(Image *canvas)
{
    const int32_t s = chrome_scale;
    int32_t left = canvas->width / s / 2 - CLICK_THROUGH_MARK_SIZE / 2;
    int32_t top = canvas->height / s - CLICK_THROUGH_MARK_SIZE - 10;
    for (int32_t y = 0; y < CLICK_THROUGH_MARK_SIZE; y++)
        for (int32_t x = 0; x < CLICK_THROUGH_MARK_SIZE; x++) {
            char c = CLICK_THROUGH_MARK[y][x];
            if (c != '.')
                fill(canvas, scaled({left + x, top + y, 1, 1}), c == 'L' ? CHROME_OUTLINE_LIGHT : CHROME_OUTLINE_DARK,
                     false);
        }
}

// The background everywhere except `covered`, which the picture paints
// whole: each back buffer pixel is then written once at zoom 1.
static void fill_background(Image *canvas, Rect covered)
{
    int32_t w = canvas->width;
    for (int32_t y = 0; y < canvas->height; y++) {
        if (y < covered.y || y >= covered.y + covered.height) {
            draw_line(canvas, 0, y, w, y, FRAME_BACKGROUND);
            continue;
        }
        draw_line(canvas, 0, y, covered.x, y, FRAME_BACKGROUND);
        draw_line(canvas, covered.x + covered.width, y, w, y, FRAME_BACKGROUND);
    }
}

static void border_step(Image *rows, int32_t top, const BandedStep &)
{
    int32_t w = main_window->client_rect.width, h = main_window->client_rect.height, s = chrome_scale;
    outline(rows, {0, -top, w, h}, FRAME_BORDER_OUTER, false);
    outline(rows, {s, s - top, w - 2 * s, h - 2 * s}, FRAME_BORDER_INNER, false);
}

// Its columns run down every row, which the picture's helpers have just
// drawn: in bands, each core fetches a share of them.
static void draw_border(Image *canvas)
{
    int32_t h = main_window->client_rect.height;
    run_step({canvas, border_step, 0, 0, {}, 0, false}, 0, h, 4 * chrome_scale, ROW_BANDS_ARITHMETIC_PIXELS / 1024);
}

#if defined(QUORREL_FRAME_COUNTER)
// Benchmark builds only: the top-left border pixel takes a new colour with
// every frame, so that a screen poll from outside sees each frame presented.
static uint32_t frames_composed;

static void mark_frame(Image *canvas)
{
    canvas->data[0] = 0xFF000000u | ((++frames_composed * 0x9E3779B1u) >> 8 & 0x7F7F7F);
}
#else
static void mark_frame(Image *)
{
}
#endif

void compose_frame(uint8_t hot_kind)
{
    Image *canvas = &main_window->image;
    if (!image_has_pixels(canvas))
        return;
    fill_background(canvas, picture_opaque_cover());
    draw_picture();
    // The hint gives way to a word about the paste or drop just made, and
    // the collapsed strip has no room for it.
    if (!picture.data && !notice_active() && !collapsed)
        draw_hint();
    bool visible = chrome_visible();
    if (visible)
        draw_buttons(canvas, hot_kind);
    if (visible && view_toggles.locked)
        draw_lock_mark(canvas);
    if (view_toggles.click_through)
        draw_click_through_mark(canvas);
    draw_zoom_drag_indicator(canvas);
    // A label the overlay shows takes the zoom label's place for a while.
    if (const char *label = overlay_label())
        draw_label_text(label);
    else if (visible && picture.data)
        draw_zoom_label();
    draw_notice(canvas);

    draw_border(canvas);
    mark_frame(canvas);
}
