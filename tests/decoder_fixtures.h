// Inputs kept from fuzzing the decoder (tests/fixtures/decoder), made JPEGs
// (tests/fixtures/jpeg) and PNGs (tests/fixtures/png), compiled in by
// tests/decoder_fixtures.cmake; tests/fixtures/make_encoder_fixtures.sh
// made those from other encoders.
#pragma once

#include "platform/os_window.h"

struct DecoderFixture {
    const char *name; // the file's name; null ends the table
    const String *bytes;
};

extern const DecoderFixture decoder_fixtures[];
extern const DecoderFixture jpeg_fixtures[]; // made JPEGs (tests/fixtures/jpeg)
extern const DecoderFixture png_fixtures[];  // made PNGs (tests/fixtures/png)
