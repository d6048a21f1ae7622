/*
 * Checks the DEVICE.TXT parsing helpers from the bottom up. It covers hex pair and four-digit
 * conversion, FindKeyValue's token rules for key = "value"; entries, ReadKeyValue's open failure,
 * and DeviceSettingBytes' extraction of byte entries. FindKeyValue reports its outcome as a
 * position or KeyValueNotFound together with a keyFound flag. ValueOf reads the value back out of
 * the KeyValueBuffer using that position.
 */
#include <gtest/gtest.h>

#include <string>

#include "info/DeviceSetting.h"
#include "info/DeviceTxt.h"
#include "info/HexDigits.h"

namespace kestrel::info {
namespace {

// A character that is not a hex digit counts as 0 instead of failing the pair, so 'g','1' gives
// 0x01 and '"',';' gives 0x00. Case is ignored on either side.
TEST(HexPairToByte, DigitsOfBothCasesAndOthersAsZero) {
    struct Case {
        char high, low;
        uint8_t byte;
    };
    const Case cases[] = {
        {'0', '0', 0x00}, {'9', '9', 0x99}, {'A', 'f', 0xAF}, {'a', 'F', 0xAF},
        {'g', '1', 0x01}, {'1', 'G', 0x10}, {'"', ';', 0x00}, {'\0', '7', 0x07},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(HexPairToByte(c.high, c.low), c.byte) << c.high << c.low;
    }
}

// Unlike HexPairToByte, a bad digit or a length other than four yields nullopt. A leading blank is
// not skipped, so " 123" fails.
TEST(HexWord, OnlyExactlyFourHexDigits) {
    EXPECT_EQ(HexWord("1a2B"), 0x1A2Bu);
    EXPECT_EQ(HexWord("0000"), 0u);
    EXPECT_EQ(HexWord("123"), std::nullopt);
    EXPECT_EQ(HexWord("12345"), std::nullopt);
    EXPECT_EQ(HexWord("12G4"), std::nullopt);
    EXPECT_EQ(HexWord(" 123"), std::nullopt);
}

// The lookup result is the 1-based position of the closing semicolon: the value has result - 3
// characters, starting after the opening quote.
TEST(FindKeyValue, ResultAndValue) {
    struct Case {
        const char* name;
        std::string file;
        const char* key;
        int maximumLength;
        int result;
        std::string value;
    };
    // Positions count within the value token, not the file. In S = "a;b"; the token "a;b"; has its
    // final semicolon at 6, so the value is 3 characters and the inner semicolon does not end it.
    // A value with blanks spans several tokens and must end with a quote directly before the
    // semicolon. maximumLength bounds the value: abcd passes at 4, abcde fails.
    const Case cases[] = {
        {"plain entry", "VID = \"1234\";", "VID", 4, 7, "1234"},
        {"entry between other text", "# ids\nPID = \"5678\"; trailing words", "PID", 4, 7, "5678"},
        {"tabs and line breaks separate tokens", "VID\t=\n\"12\";", "VID", 4, 5, "12"},
        {"key compared case-sensitively", "vid = \"1234\";", "VID", 4, KeyValueNotFound, ""},
        {"key only as part of a token", "MYVID = \"1234\";", "VID", 4, KeyValueNotFound, ""},
        {"key missing", "PID = \"1234\";", "VID", 4, KeyValueNotFound, ""},
        {"key at end of file", "VID", "VID", 4, KeyValueNotFound, ""},
        {"equals sign missing", "VID \"1234\";", "VID", 4, KeyValueNotFound, ""},
        {"value missing", "VID =", "VID", 4, KeyValueNotFound, ""},
        {"value without quotes", "VID = 1234;", "VID", 4, KeyValueNotFound, ""},
        {"empty value", "VID = \"\";", "VID", 4, KeyValueNotFound, ""},
        {"empty value with a quoted tail", "S = \"\";\"ab", "S", 4, KeyValueNotFound, ""},
        {"empty value with a tail quoted to its end", "S = \"\";\"ab\"", "S", 4, KeyValueNotFound, ""},
        {"no semicolon", "VID = \"1234\"", "VID", 4, KeyValueNotFound, ""},
        {"longest value", "S = \"abcd\";", "S", 4, 7, "abcd"},
        {"one character too long", "S = \"abcde\";", "S", 4, KeyValueNotFound, ""},
        {"semicolon inside the value", "S = \"a;b\";", "S", 4, 6, "a;b"},
        {"text after the semicolon", "S = \"ab\";xyz", "S", 4, 5, "ab"},
        {"character between quote and semicolon", "S = \"abc\"x;", "S", 8, KeyValueNotFound, ""},
        {"blanks inside", "S = \"Card  Reader\";", "S", 24, 15, "Card  Reader"},
        {"line break inside", "S = \"Card\nReader\";", "S", 24, 14, "Card\nReader"},
        {"blank value continued to its quote", "S = \"a b\" ;", "S", 24, KeyValueNotFound, ""},
        {"value cut off by the end of the file", "S = \"Card Reader;", "S", 24, KeyValueNotFound, ""},
        {"quote inside a value with blanks ends it", "S = \"Card Re\"ader\";", "S", 24, KeyValueNotFound, ""},
        {"quote inside a one-word value", "S = \"a\"b\";", "S", 4, 6, "a\"b"},
        {"first occurrence decides", "S = x; S = \"ab\";", "S", 4, KeyValueNotFound, ""},
    };
    for (const auto& c : cases) {
        KeyValueBuffer buffer{};
        uint32_t keyFound = 0;
        int result = FindKeyValue(c.file, c.key, c.maximumLength, buffer, keyFound);
        EXPECT_EQ(result, c.result) << c.name;
        // keyFound is expected to be 1 exactly when a position comes back, so a key that is
        // present but has a malformed value still reports 0.
        EXPECT_EQ(keyFound, c.result == KeyValueNotFound ? 0u : 1u) << c.name;
        if (c.result != KeyValueNotFound) {
            // The value is read back only on success; on failure the buffer content is not
            // checked.
            EXPECT_EQ(ValueOf(buffer, result), c.value) << c.name;
        }
    }
}

// Text before the key is skipped even when one of its tokens is 2000 characters, while a value
// token that long counts as absent. The last two cases put the bound at the token's length: "ab";
// plus 506 z's is 511 characters and still yields 5, while plus 507 makes 512 and fails.
TEST(FindKeyValue, TokensLongerThanTheBufferAreAbsentNotOverflowing) {
    const std::string longWord(2000, 'a');
    struct Case {
        const char* name;
        std::string file;
        int result;
    };
    const Case cases[] = {
        {"long text before the key", longWord + " S = \"ab\";", 5},
        {"long first value token", "S = \"" + longWord + "\";", KeyValueNotFound},
        {"long value with blanks", "S = \"a " + longWord + "\";", KeyValueNotFound},
        {"value of 511 characters with semicolon early", "S = \"ab\";" + std::string(511 - 5, 'z'), 5},
        {"value token of 512 characters", "S = \"ab\";" + std::string(512 - 5, 'z'), KeyValueNotFound},
    };
    for (const auto& c : cases) {
        KeyValueBuffer buffer{};
        uint32_t keyFound = 0;
        EXPECT_EQ(FindKeyValue(c.file, "S", 256, buffer, keyFound), c.result) << c.name;
    }
}

TEST(ReadKeyValue, MissingFileIsCannotOpen) {
    KeyValueBuffer buffer{};
    uint32_t keyFound = 0;
    // The path is a directory that does not exist, so nothing can be opened, and keyFound stays 0
    // alongside KeyValueCannotOpen.
    EXPECT_EQ(ReadKeyValue("/nonexistent-kestrel-dir", "VID", 4, buffer, keyFound), KeyValueCannotOpen);
    EXPECT_EQ(keyFound, 0u);
}

TEST(DeviceSettingBytes, EntriesInOrderRestFilledWithFF) {
    // Entries may be separated by commas, blanks or semicolons. Each yields one byte in order, and
    // every byte after the last entry reads as 0xFF.
    auto bytes = DeviceSettingBytes("\"0x01,0x02 0xAb;0xfE\";");
    EXPECT_EQ(bytes[0], 0x01);
    EXPECT_EQ(bytes[1], 0x02);
    EXPECT_EQ(bytes[2], 0xAB);
    EXPECT_EQ(bytes[3], 0xFE);
    for (size_t i = 4; i < bytes.size(); ++i) EXPECT_EQ(bytes[i], 0xFF) << i;
}

// The scan keys on a lower-case x and takes the two characters after it. The upper-case 0X20
// therefore contributes nothing, and the third byte comes from the entry after it.
TEST(DeviceSettingBytes, AnyLowerCaseXStartsAnEntry) {
    // "xyz" reads as an entry of "yz", both non-digits: 0.
    auto bytes = DeviceSettingBytes("\"0x10 xyz 0X20 0x3\";");
    EXPECT_EQ(bytes[0], 0x10);
    EXPECT_EQ(bytes[1], 0x00);
    EXPECT_EQ(bytes[2], 0x30); // "3" and the closing quote
    EXPECT_EQ(bytes[3], 0xFF);
}

// Each entry 0xNN, takes 5 characters, so all 40 fit well within the 256-position scan. The cap
// comes from the byte count, and every kept byte equals its index.
TEST(DeviceSettingBytes, MoreThan26EntriesKeepTheFirst26) {
    std::string token = "\"";
    for (int i = 0; i < 40; ++i) {
        char entry[8];
        std::snprintf(entry, sizeof entry, "0x%02x,", i);
        token += entry;
    }
    token += "\";";
    auto bytes = DeviceSettingBytes(token);
    for (size_t i = 0; i < bytes.size(); ++i) EXPECT_EQ(bytes[i], i) << i;
}

TEST(DeviceSettingBytes, ScanEndsAtPosition256) {
    // An entry whose "x" stands at position 256 counts; one at 257 does not.
    std::string token = "\"" + std::string(254, ',') + "0x11,0x22\";";
    // The token opens with a quote at 0, commas fill 1 to 254, the 0 sits at 255 and the x at 256.
    // The second entry's x lands at 261.
    ASSERT_EQ(token[256], 'x');
    auto bytes = DeviceSettingBytes(token);
    EXPECT_EQ(bytes[0], 0x11);
    EXPECT_EQ(bytes[1], 0xFF);
    token = "\"" + std::string(255, ',') + "0x11\";";
    // One more comma moves the only x to 257, so nothing is read and the first byte stays 0xFF.
    EXPECT_EQ(DeviceSettingBytes(token)[0], 0xFF);
}

} // namespace
} // namespace kestrel::info
