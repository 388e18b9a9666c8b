// Inputs kept from fuzzing the decoder (tests/fixtures/decoder), compiled in
// by tests/decoder_fixtures.cmake.
#pragma once

#include "platform/os_window.h"

struct DecoderFixture {
    const char *name; // the file's name; null ends the table
    const String *bytes;
};

extern const DecoderFixture decoder_fixtures[];
