// Decoding Text and Memo values as Jet 4 and later store them, on byte strings made here: plain
// UTF-16LE, the compressed form with its switches, surrogate pairs in every position, and the
// damaged forms that must give U+FFFD without losing the text around them.

#include <gtest/gtest.h>

#include <string>

#include "engine/jet/stored_text.h"

using engine::jet::decodeStoredText;

namespace {

std::string bytes(std::initializer_list<int> b) {
    std::string s;
    for (int c : b) s += static_cast<char>(c);
    return s;
}

const std::string kSkinTone = "\xF0\x9F\x8F\xBE";  // U+1F3FE, stored as D83C DFFE
const std::string kExtB = "\xF0\xA0\x80\x80";      // U+20000, stored as D840 DC00
const std::string kFffd = "\xEF\xBF\xBD";

struct Case {
    const char* what;
    std::string stored;
    std::string expected;
};

class StoredText : public ::testing::TestWithParam<Case> {};

TEST_P(StoredText, DecodesAsWritten) {
    const Case& c = GetParam();
    EXPECT_EQ(decodeStoredText(c.stored), c.expected) << c.what;
}

INSTANTIATE_TEST_SUITE_P(
    Forms, StoredText,
    ::testing::Values(
        Case{"empty", "", ""},
        Case{"only the compression mark", bytes({0xFF, 0xFE}), ""},
        Case{"plain UTF-16LE", bytes({'A', 0, 0xE9, 0, 0xAC, 0x20}), "A\xC3\xA9\xE2\x82\xAC"},
        Case{"compressed one-byte run", bytes({0xFF, 0xFE, 'a', 'b', 0xE9}), "ab\xC3\xA9"},
        Case{"compressed, switched to two-byte units and back", bytes({0xFF, 0xFE, 'a', 0, 0xAC, 0x20, 0x3A, 0x04, 0, 'b'}),
             "a\xE2\x82\xAC\xD0\xBA" "b"},
        Case{"pair in plain UTF-16LE", bytes({'x', 0, 0x3C, 0xD8, 0xFE, 0xDF, 'y', 0}), "x" + kSkinTone + "y"},
        Case{"CJK extension B letter", bytes({0x40, 0xD8, 0x00, 0xDC}), kExtB},
        Case{"pair in a two-byte run of a compressed value", bytes({0xFF, 0xFE, 'x', 0, 0x3C, 0xD8, 0xFE, 0xDF, 0, 'y'}),
             "x" + kSkinTone + "y"},
        Case{"pair split by two switches", bytes({0xFF, 0xFE, 0, 0x3C, 0xD8, 0, 0, 0xFE, 0xDF}), kSkinTone},
        Case{"pair ends the value", bytes({'a', 0, 0x3C, 0xD8, 0xFE, 0xDF}), "a" + kSkinTone},
        Case{"high surrogate ends the value", bytes({'a', 0, 0x3C, 0xD8}), "a" + kFffd},
        Case{"high surrogate before a letter", bytes({0x3C, 0xD8, 'b', 0}), kFffd + "b"},
        Case{"high surrogate before a one-byte run", bytes({0xFF, 0xFE, 0, 0x3C, 0xD8, 0, 'b'}), kFffd + "b"},
        Case{"two high surrogates, then a low one", bytes({0x3C, 0xD8, 0x3C, 0xD8, 0xFE, 0xDF}), kFffd + kSkinTone},
        Case{"low surrogate alone", bytes({'a', 0, 0xFE, 0xDF, 'b', 0}), "a" + kFffd + "b"},
        Case{"lone last byte", bytes({'a', 0, 'b'}), "a" + kFffd},
        Case{"line break kept", bytes({0xFF, 0xFE, 'a', '\r', '\n', 'b'}), "a\r\nb"}));

// A long Memo is put together from several pages before it is decoded: a pair at its very end, or
// across the place where one page's part ends, reads as the one character.
TEST(StoredTextLong, PairAtTheEndOfALongValueInBothForms) {
    std::string plain, compressed = bytes({0xFF, 0xFE});
    for (int i = 0; i < 5000; ++i) {
        plain += bytes({'a' + i % 26, 0});
        compressed += static_cast<char>('a' + i % 26);
    }
    plain += bytes({0x3C, 0xD8, 0xFE, 0xDF});
    compressed += bytes({0, 0x3C, 0xD8, 0xFE, 0xDF});
    for (const std::string& stored : {plain, compressed}) {
        const std::string got = decodeStoredText(stored);
        ASSERT_EQ(got.size(), 5004u);
        EXPECT_EQ(got.substr(0, 3), "abc");
        EXPECT_EQ(got.substr(4998, 2), "gh");  // the last letters, 4998 % 26 = 6 and 7
        EXPECT_EQ(got.substr(5000), kSkinTone);
    }
}

}  // namespace
