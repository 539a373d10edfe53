#pragma once

#include <cstddef>
#include <cstdint>

// One call per input, for libFuzzer's entry point and for the regression test that replays the
// inputs kept under tests/data/fuzz. Each returns 0 and aborts when the code under test breaks a
// promise, so that both report it the same way.
int fuzz_decode_one(const uint8_t *data, size_t size);
int fuzz_image_writers_one(const uint8_t *data, size_t size);
int fuzz_metadata_one(const uint8_t *data, size_t size);
int fuzz_rename_rules_one(const uint8_t *data, size_t size);
