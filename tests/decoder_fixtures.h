// Inputs kept from fuzzing the decoder (tests/fixtures/decoder) and made
// JPEGs (tests/fixtures/jpeg), compiled in by tests/decoder_fixtures.cmake.
#pragma once

#include "platform/os_window.h"

struct DecoderFixture {
    const char *name; // the file's name; null ends the table
    const String *bytes;
};

extern const DecoderFixture decoder_fixtures[];
extern const DecoderFixture jpeg_fixtures[]; // made JPEGs (tests/fixtures/jpeg)
