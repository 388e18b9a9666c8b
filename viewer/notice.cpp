// The word shown when a paste or drop brings no picture, and the label of a
// slow decode.
#include "viewer/notice.h"

#include "render/font.h"
#include "render/image.h"
#include "viewer/interface_assets.h"
#include "viewer/main_loop.h"
#include "viewer/view_state.h"

#include <stb_sprintf.h>
#include <string.h>

static const char LOADING_TEXT[] = "Loading";
static const uint32_t NOTICE_BACKDROP = 0xC0202020; // blended: the words stay readable over any picture
static const int32_t NOTICE_PADDING = 6;            // pixels around the words

// An empty string here means no word shows, so notice_since_us counts only while the first byte is
// not zero.
static char notice_text[NOTICE_CAPACITY];
static int64_t notice_since_us;
static uint8_t loading_shown;

void notice_refusal_text(const DecodeReport &report, char *text, int32_t capacity)
{
    switch (report.refusal) {
    case REFUSAL_UNSUPPORTED:
        stbsp_snprintf(text, capacity, "%s pictures are not supported",
                       report.format_name ? report.format_name : "These");
        break;
    case REFUSAL_DAMAGED: stbsp_snprintf(text, capacity, "Cannot read this picture"); break;
    case REFUSAL_TOO_LARGE:
        // The size is named only when both sides are known to be positive; the casts match %lli
        // whatever integer type the report uses.
        if (report.width > 0 && report.height > 0)
            stbsp_snprintf(text, capacity, "Too large: %lli x %lli", (long long)report.width,
                           (long long)report.height);
        else
            stbsp_snprintf(text, capacity, "Too large");
        break;
    case REFUSAL_NO_MEMORY: stbsp_snprintf(text, capacity, "Not enough memory for this picture"); break;
    case REFUSAL_UNREADABLE: stbsp_snprintf(text, capacity, "Cannot open this file"); break;
    case REFUSAL_NOTHING_TO_PASTE: stbsp_snprintf(text, capacity, "Nothing to paste"); break;
    default: stbsp_snprintf(text, capacity, "Not a picture"); break;
    }
}

void notice_show(const char *text, int64_t now_us)
{
    // The text is copied, so the caller's buffer may go afterwards. It is cut to 95 bytes and a
    // zero, and passing it through "%s" keeps a percent sign in it from being read as a format.
    stbsp_snprintf(notice_text, sizeof(notice_text), "%s", text);
    notice_since_us = now_us;
}

void notice_withdraw(const char *text)
{
    // Compared by content because notice_text is a copy, never the caller's pointer.
    if (text && strcmp(notice_text, text) == 0)
        notice_text[0] = 0;
}

void notice_clear(void)
{
    notice_text[0] = 0;
    loading_shown = 0;
}

bool notice_update(int64_t now_us, bool busy, int64_t busy_since_us)
{
    bool changed = false;
    // A word shown at 5000000 goes on the first turn at or after 7000000.
    if (notice_text[0] && now_us - notice_since_us >= NOTICE_SHOW_US) {
        notice_text[0] = 0;
        changed = true;
    }
    // Worked out afresh each turn, so the label drops on the first turn that is not busy. Busy
    // since 1000000, it shows from 1150000.
    uint8_t loading = busy && now_us - busy_since_us >= NOTICE_LOADING_AFTER_US;
    changed |= loading != loading_shown;
    loading_shown = loading;
    return changed;
}

bool notice_active(void)
{
    return notice_text[0] != 0 || loading_shown;
}

const char *notice_shown(void)
{
    return notice_text[0] ? notice_text : loading_shown ? LOADING_TEXT : nullptr;
}

void draw_notice(Image *canvas)
{
    const char *text = notice_shown();
    if (!text)
        return;
    // Laid out in 96-dpi pixels and drawn chrome_scale times as large.
    const int32_t s = chrome_scale;
    int32_t w = measure_text(&interface_font, 0, 1, TEXT_FLAG_SINGLE_LINE, text).widest + 2 * NOTICE_PADDING;
    int32_t h = interface_font.line_height + 2 * NOTICE_PADDING;
    // Centred in unscaled pixels: at s = 2, a view 600 wide and a box 100 wide give x = VIEW_INSET
    // + (300 - 100) / 2. Words wider than the view make the offset negative.
    int32_t x = VIEW_INSET + (view_width / s - w) / 2, y = VIEW_INSET + (view_height / s - h) / 2;
    for (int32_t row = y * s; row < (y + h) * s; row++)
        draw_line_blend(canvas, x * s, row, (x + w) * s, row, NOTICE_BACKDROP);
    // The position is already multiplied by s, while w and h go in unscaled beside it.
    draw_text_units(main_window, &interface_font, (x + NOTICE_PADDING) * s, (y + NOTICE_PADDING) * s, w, h, 1, s,
                    TEXT_FLAG_SINGLE_LINE, text);
}
