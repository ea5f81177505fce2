// The bit-parallel helpers of byte_words.h, each against a plain loop over
// the same bytes: the word tests at every place of a word, with the bytes
// that differ from the one sought in one bit and the bytes where the short
// zero-byte test marks a byte falsely; the 64-byte masks in both halves,
// the portable one on every build and the vector one where it is built.
#include <gtest/gtest.h>

#include <string>

#include "platform/runtime/byte_words.h"

namespace {

// A small generator of its own, so that every run sees the same bytes.
struct Bytes {
    unsigned seed;
    unsigned Next() {
        seed = seed * 1103515245u + 12345u;
        return seed >> 16;
    }
    // count bytes, each drawn from the alphabet.
    std::string Draw(const std::string& alphabet, size_t count) {
        std::string bytes(count, '\0');
        for (char& c : bytes) c = alphabet[Next() % alphabet.size()];
        return bytes;
    }
};

// The high bit of byte i of the word set where test(byte i) holds.
template <class Test>
unsigned long long PlainHighBits(const char* bytes, Test test) {
    unsigned long long highs = 0;
    for (int i = 0; i < 8; ++i)
        if (test(bytes[i])) highs |= 0x80ULL << (8 * i);
    return highs;
}

// Bytes next to zero, CR, LF, "=" and the letters in value or in one bit,
// and high bytes: where a word test that borrows or carries across bytes,
// or that ignores the high bit, goes wrong.
const char kAlphabetBytes[] = "\0\x01\x7F\x80\xFF\r\n\x0E\x0C\x8D\x8A=<>\x1D iIjJ\xC9\xE9\x29\t;:";
const std::string kAlphabet(kAlphabetBytes, sizeof kAlphabetBytes - 1);

TEST(ZeroBytes, MarksExactlyTheZeroBytes) {
    Bytes draw = {7};
    for (int round = 0; round < 20000; ++round) {
        std::string word = draw.Draw(kAlphabet, 8);
        // A zero byte right below a 0x01 is where (word - 0x01...) & ~word
        // marks the 0x01 too.
        if (round % 3 == 0) word[round % 7] = '\0', word[round % 7 + 1] = '\x01';
        ASSERT_EQ(ZeroBytes(LoadWord(word.data())), PlainHighBits(word.data(), [](char c) { return c == 0; }))
            << "round " << round;
    }
}

TEST(LoadWord, PutsTheFirstByteInTheLowestBits) {
    const char bytes[] = {'\x01', '\x02', '\x03', '\x04', '\x05', '\x06', '\x07', '\x80'};
    EXPECT_EQ(LoadWord(bytes), 0x8007060504030201ULL);
}

// A letter in either case and nothing else: not the bytes that differ from
// it in another bit than 0x20, nor those with the high bit set.
TEST(LettersEqualTo, MarksTheLetterInEitherCaseOnly) {
    for (char letter : {'a', 'i', 'j', 'z'})
        for (int value = 0; value < 256; ++value)
            for (int at = 0; at < 8; ++at) {
                char word[8] = {'.', '.', '.', '.', '.', '.', '.', '.'};
                word[at] = static_cast<char>(value);
                const unsigned long long expected =
                    PlainHighBits(word, [letter](char c) { return c == letter || c == letter - 'a' + 'A'; });
                ASSERT_EQ(LettersEqualTo(word, letter), expected) << "letter " << letter << ", byte " << value;
            }
}

struct WordSearch {
    const char* what;
    size_t (*search)(const char* bytes);
    bool (*sought)(char c);
};

const WordSearch kWordSearches[] = {
    {"LineBreakInWord", LineBreakInWord, [](char c) { return c == '\r' || c == '\n'; }},
    {"LineBreakOrEqualsInWord", LineBreakOrEqualsInWord, [](char c) { return c == '\r' || c == '\n' || c == '='; }},
};

// The first byte sought of the word, or 8: every byte value at every place,
// alone and before a second byte sought, and over words drawn at random.
TEST(WordSearches, FindTheFirstByteSoughtAsAPlainLoopDoes) {
    for (const WordSearch& search : kWordSearches) {
        auto plain = [&](const char* word) {
            size_t at = 0;
            while (at < 8 && !search.sought(word[at])) ++at;
            return at;
        };
        for (int value = 0; value < 256; ++value)
            for (int at = 0; at < 8; ++at)
                for (int second = at; second < 8; ++second) {
                    char word[8] = {'a', 'a', 'a', 'a', 'a', 'a', 'a', 'a'};
                    word[at] = static_cast<char>(value);
                    if (second > at) word[second] = '\n';
                    ASSERT_EQ(search.search(word), plain(word))
                        << search.what << ": byte " << value << " at " << at << ", LF at " << second;
                }
        Bytes draw = {11};
        for (int round = 0; round < 20000; ++round) {
            std::string word = draw.Draw(kAlphabet, 8);
            ASSERT_EQ(search.search(word.data()), plain(word.data())) << search.what << ": round " << round;
        }
    }
}

struct MaskHalf {
    const char* what;
    unsigned long long (*one)(const char* bytes, char c);
    unsigned long long (*equal)(const char* bytes, char a, char b, char c);
    unsigned long long (*beforeLetter)(const char* bytes, char c, size_t distance, char letter);
};

const MaskHalf kMaskHalves[] = {
    {"portable", BytesEqualToMask64Portable, BytesEqualToAnyMask64Portable, ByteBeforeLetterMask64Portable},
#if defined(__SSE2__)
    {"vector", BytesEqualToMask64Vector, BytesEqualToAnyMask64Vector, ByteBeforeLetterMask64Vector},
#endif
    {"chosen", BytesEqualToMask64, BytesEqualToAnyMask64, ByteBeforeLetterMask64},
};

// Bit i for byte i of 64, in every half: the byte sought, the bytes of a
// set of one, two or three, and the byte sought with the letter (either case) `distance` bytes
// behind it.
TEST(Masks64, MarkTheBytesAsAPlainLoopDoes) {
    for (const MaskHalf& half : kMaskHalves) {
        Bytes draw = {3};
        for (int round = 0; round < 4000; ++round) {
            const size_t distance = draw.Next() % 5;
            std::string bytes = draw.Draw(kAlphabet, 64 + distance);
            const char sought = "\0\r\n= "[round % 5];
            const char second = round % 3 ? "\n\t\x80"[round % 3] : sought, third = round % 2 ? ';' : sought;
            unsigned long long one = 0, any = 0, beforeLetter = 0;
            for (size_t i = 0; i < 64; ++i) {
                if (bytes[i] == sought) one |= 1ULL << i;
                if (bytes[i] == sought || bytes[i] == second || bytes[i] == third) any |= 1ULL << i;
                if (bytes[i] == sought && (bytes[i + distance] | 0x20) == 'i') beforeLetter |= 1ULL << i;
            }
            ASSERT_EQ(half.one(bytes.data(), sought), one) << half.what << ": round " << round;
            ASSERT_EQ(half.equal(bytes.data(), sought, second, third), any) << half.what << ": round " << round;
            ASSERT_EQ(half.beforeLetter(bytes.data(), sought, distance, 'i'), beforeLetter)
                << half.what << ": round " << round;
        }
    }
}

}  // namespace
