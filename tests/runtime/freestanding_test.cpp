// The C-library functions that the PE libraries bring themselves, compiled
// here under names of their own so that they do not stand in for the test
// program's C library.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "runtime.h"

#define memcpy freestanding_memcpy
#define memmove freestanding_memmove
#define memset freestanding_memset
#define strlen freestanding_strlen
#define memchr freestanding_memchr
#define memcmp freestanding_memcmp
#include "platform/runtime/freestanding.cpp"
#undef memcpy
#undef memmove
#undef memset
#undef strlen
#undef memchr
#undef memcmp

namespace {

// Lengths and places around the eight-byte words that the search reads.
TEST(FreestandingMemchr, FindsTheFirstMatchAtEveryPlace) {
    char bytes[48];
    for (size_t count = 0; count <= 40; ++count)
        for (size_t place = 0; place <= count; ++place) {
            std::memset(bytes, 'x', sizeof bytes);
            bytes[place] = '\xE9';
            bytes[count + 1] = '\xE9';  // behind the range: never found
            if (place + 3 < count) bytes[place + 3] = '\xE9';
            const void* expected = place < count ? bytes + place : nullptr;
            ASSERT_EQ(freestanding_memchr(bytes, 0xE9, count), expected) << count << " bytes, match at " << place;
        }
}

// Every length up to five words, and moves by up to nine bytes either way
// over the range itself.
TEST(FreestandingCopies, CopyAndMoveEveryLengthAndOverlap) {
    char source[64];
    for (int i = 0; i < 64; ++i) source[i] = static_cast<char>('A' + i % 50);
    for (size_t count = 0; count <= 40; ++count) {
        char out[64];
        std::memset(out, '-', sizeof out);
        freestanding_memcpy(out + 1, source + 3, count);
        ASSERT_EQ(std::string(out + 1, count), std::string(source + 3, count)) << count;
        ASSERT_EQ(out[0], '-');
        ASSERT_EQ(out[count + 1], '-') << count;
        for (int shift = -9; shift <= 9; ++shift) {
            char moved[64];
            std::memcpy(moved, source, sizeof moved);
            freestanding_memmove(moved + 12 + shift, moved + 12, count);
            ASSERT_EQ(std::string(moved + 12 + shift, count), std::string(source + 12, count))
                << count << " bytes by " << shift;
        }
    }
}

}  // namespace
