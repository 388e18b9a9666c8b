// What the tests reach beyond render/grey_pixels.h: the choice between the
// rows' eight-lane and four-lane forms, so that both are checked on a
// processor that would only ever take one.
#pragma once

// Whether the rows take eight lanes at a time (AVX2). Set at start to what
// the processor has; true only where it has AVX2.
extern bool grey_rows_wide;
