/*
 * Tests for the serial number: how a date and counter become a descriptor and a report line, how
 * SERIAL.TXT is parsed into the counter, and how AdvanceSerialCounter saves the advanced value.
 * Parsing and saving tests share one SerialFileTest fixture: a temporary folder, a recording UI, a
 * log and a counter. Each test gets a fresh fixture, but the table-driven tests reuse it across
 * their cases, so they reset the boxes, the log and the counter before each case. Saves are
 * checked through the file text, the boxes shown and what is left in the folder.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "tests/support/RecordingUi.h"
#include "tests/support/TempDir.h"
#include "update/SerialNumber.h"

namespace kestrel::update {
namespace {

// The line of 56 '=' that BuildSerialDescriptor writes after the serial number in the log.
const std::string Separator(56, '=');

// Takes the bytes at even indices from 2 on, each read as one character; the odd bytes after index
// 2 are checked separately to be zero. Twelve characters thus fill 24 bytes after the two leading
// ones, 26 in all, the value d[0] is checked against.
std::string Characters(const SerialDescriptor& d) {
    std::string text;
    for (size_t i = 2; i < d.size(); i += 2) text += static_cast<char>(d[i]);
    return text;
}

struct DescriptorCase {
    platform::LocalDate date;
    uint32_t pc;
    uint32_t cnt;
    const char* expected;
};

// The last six characters are pc as two hex digits and cnt as four, so 0x12 and 0x0345 end in
// "120345"; the first two are the cem 0x0A. Neighbouring dates sit side by side so a change in one
// part shows which digits move: months 10, 11 and 12 give A, B and C in the fourth character.
TEST(SerialDescriptorTest, DateAndCounterGiveTwelveDigits) {
    const DescriptorCase cases[] = {
        {{2004, 3, 16}, 0x12, 0x0345, "0A4310120345"},
        {{2017, 12, 31}, 0x00, 0x0000, "0A1C3F000000"},
        {{2026, 10, 5}, 0xFF, 0xFFFF, "0AAA25FFFFFF"},
        {{2026, 11, 5}, 0x01, 0x0001, "0AAB25010001"},
        {{2026, 12, 5}, 0x01, 0x0001, "0AAC25010001"},
        {{2026, 1, 15}, 0x01, 0x0001, "0AA12F010001"},
        {{2026, 1, 16}, 0x01, 0x0001, "0AA130010001"},
        {{2026, 1, 31}, 0x01, 0x0001, "0AA13F010001"},
        {{2001, 1, 1}, 0x00, 0x1234, "0A1101001234"},
        {{2260, 3, 16}, 0x12, 0x0345, "0A4310120345"}, // the year counts modulo 256
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.expected);
        SerialCounter counter{0x0A, c.pc, c.cnt, true};
        const SerialDescriptor d = SerialDescriptorOf(c.date, counter);
        EXPECT_EQ(d[0], 26);
        EXPECT_EQ(d[1], 3);
        // Every character byte has a zero byte after it.
        for (size_t i = 3; i < d.size(); i += 2) EXPECT_EQ(d[i], 0) << i;
        EXPECT_EQ(Characters(d), c.expected);
    }
}

TEST(SerialDescriptorTest, ReportShowsTheNumberOrTheOperatorsSerial) {
    info::UpdateData data;
    ui::UpdateLog log;
    const SerialCounter counter{0x0A, 0x12, 0x0345, true};
    // With serialValid unset, the log shows the descriptor's own twelve characters.
    const auto d = BuildSerialDescriptor({2004, 3, 16}, counter, data, log);
    EXPECT_EQ(Characters(d), "0A4310120345");
    EXPECT_EQ(log.text, "\nSERIAL NUMBER: 0A4310120345\n" + Separator);

    log.Clear();
    data.serialValid = 1;
    data.serialText = {'K', 'S', '0', '0', '7'}; // zero bytes add nothing
    // Once serialValid is set, only the logged text changes to the operator's serial; the
    // descriptor built from the date and counter stays the same.
    const auto withUserSerial = BuildSerialDescriptor({2004, 3, 16}, counter, data, log);
    EXPECT_EQ(log.text, "\nSERIAL NUMBER: KS007\n" + Separator);
    EXPECT_EQ(Characters(withUserSerial), "0A4310120345");
}

// The members persist across the cases of one test, so a table-driven test resets them per case.
class SerialFileTest : public ::testing::Test {
protected:
    testing::TempDir dir;
    testing::RecordingUi ui;
    ui::UpdateLog log;
    SerialCounter counter;

    std::filesystem::path SerialPath() const { return dir.Path() / "SERIAL.TXT"; }
};

struct ReadCase {
    const char* name;
    const char* contents;
    bool accepted;
    uint32_t pc;
    uint32_t cnt;
};

// Reading stops at the first field that does not parse, and fields not read keep the values held
// before. A value is refused only when pc exceeds 0xFF or cnt exceeds 0xFFFF, and it is still
// stored in the counter. Text beyond 32 bits reads as 0xFFFFFFFF, and "-1" as 0xFFFFFFFF too.
TEST_F(SerialFileTest, ReadsThreeHexNumbers) {
    const ReadCase cases[] = {
        {"prefixed", "0x5 0x12 0x345", true, 0x12, 0x345},
        {"bare digits", "5 12 345", true, 0x12, 0x345},
        {"upper case and mixed blanks", "0XA\n0x1F\t\t0xABCD ", true, 0x1F, 0xABCD},
        {"empty file keeps held values", "", true, 0x07, 0x0009},
        {"missing third keeps held count", "0xa 0x12", true, 0x12, 0x0009},
        {"unreadable second stops reading", "0xa zz 0x5", true, 0x07, 0x0009},
        {"largest values", "0xa 0xff 0xffff", true, 0xFF, 0xFFFF},
        {"PC 0x100", "0xa 0x100 0x0", false, 0x100, 0x0},
        {"CNT 0x10000", "0xa 0x1 0x10000", false, 0x1, 0x10000},
        {"CNT beyond 32 bits", "0xa 0x1 0x123456789", false, 0x1, 0xFFFFFFFF},
        {"negative PC", "0xa -1 0x0", false, 0xFFFFFFFF, 0x0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ui.boxes.clear();
        log.Clear();
        // Start values unlike any in the files, so a kept value can be told from a read one.
        counter = {0x33, 0x07, 0x0009, false};
        dir.Write("SERIAL.TXT", c.contents);
        EXPECT_EQ(ReadSerialCounter(dir.Path(), counter, ui, log), c.accepted);
        // The cem becomes 0x0A whatever the file's first number says, even for an empty file.
        EXPECT_EQ(counter.cem, 0x0Au);
        EXPECT_EQ(counter.pc, c.pc);
        EXPECT_EQ(counter.cnt, c.cnt);
        // Set on refusal too; only a file that cannot be opened leaves it false.
        EXPECT_TRUE(counter.readThisRun);
        if (c.accepted) {
            EXPECT_TRUE(ui.boxes.empty());
            EXPECT_EQ(log.text, "");
        } else {
            ASSERT_EQ(ui.boxes.size(), 1u);
            EXPECT_EQ(ui.boxes[0].text, "Error!!! CEM,PC,SERIAL Not Correct !!!");
            EXPECT_EQ(ui.boxes[0].caption, "Message Dialog");
            EXPECT_EQ(log.text, "\nError!!! CEM,PC,SERIAL Not Correct !!!");
        }
    }
}

TEST_F(SerialFileTest, MissingFileIsRefused) {
    EXPECT_FALSE(ReadSerialCounter(dir.Path(), counter, ui, log));
    ASSERT_EQ(ui.boxes.size(), 1u);
    EXPECT_EQ(ui.boxes[0].kind, ui::BoxKind::Error);
    EXPECT_EQ(ui.boxes[0].text, "Error!!!  Can Not Open Serial.txt !!!");
    EXPECT_EQ(log.text, "\nError!!!  Can Not Open Serial.txt !!!");
    EXPECT_FALSE(counter.readThisRun);
}

TEST_F(SerialFileTest, AdvanceRewritesTheFileInItsFormat) {
    struct AdvanceCase {
        uint32_t cnt;
        const char* written;
    };
    // The saved text is lowercase hex without padding and ends in a blank, and the cem is written
    // as 0xa although the file held 0x5. 0xFFFF wraps to 0, so the count stays within four hex
    // digits.
    const AdvanceCase cases[] = {{0x345, "0xa 0x12 0x346 "}, {0xFFFF, "0xa 0x12 0x0 "}, {0x0, "0xa 0x12 0x1 "}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.written);
        dir.Write("SERIAL.TXT", "0x5 0x12 0x345");
        counter = {0x0A, 0x12, c.cnt, true};
        EXPECT_TRUE(AdvanceSerialCounter(dir.Path(), counter, ui));
        EXPECT_EQ(dir.Read("SERIAL.TXT"), c.written);
        EXPECT_TRUE(ui.boxes.empty());
    }
    // Nothing is left beside the file.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.Path()), std::filesystem::directory_iterator()), 1);
}

TEST_F(SerialFileTest, AdvanceCreatesAMissingFile) {
    counter = {0x0A, 0x12, 0x345, true};
    EXPECT_TRUE(AdvanceSerialCounter(dir.Path(), counter, ui));
    EXPECT_EQ(dir.Read("SERIAL.TXT"), "0xa 0x12 0x346 ");
}

TEST_F(SerialFileTest, FailedSaveKeepsTheStoredCounter) {
    dir.Write("SERIAL.TXT", "0xa 0x12 0x345 ");
    // The new file cannot be created beside the old one.
    std::filesystem::create_directory(dir.Path() / "SERIAL.TXT.new");
    counter = {0x0A, 0x12, 0x345, true};
    // The directory takes the name the new file would be written under, so the save fails before
    // the old file is touched.
    EXPECT_FALSE(AdvanceSerialCounter(dir.Path(), counter, ui));
    ASSERT_EQ(ui.boxes.size(), 1u);
    EXPECT_EQ(ui.boxes[0].kind, ui::BoxKind::Error);
    EXPECT_EQ(ui.boxes[0].caption, "Message Dialog");
    EXPECT_EQ(ui.boxes[0].text, "nError!!! Cannot save [SERIAL.TXT], program terminate");
    EXPECT_EQ(dir.Read("SERIAL.TXT"), "0xa 0x12 0x345 ");
    EXPECT_EQ(counter.cnt, 0x346u); // the advanced value stays in memory
}

TEST_F(SerialFileTest, LinkedCounterIsUpdatedWhereItLives) {
    std::filesystem::create_directory(dir.Path() / "shared");
    dir.Write("shared/COUNTER.TXT", "0xa 0x12 0x345 ");
    // The relative target resolves against the link's folder, so the link points at
    // shared/COUNTER.TXT; the save must write through the link and keep it.
    std::filesystem::create_symlink("shared/COUNTER.TXT", SerialPath());
    counter = {0x0A, 0x12, 0x345, true};
    EXPECT_TRUE(AdvanceSerialCounter(dir.Path(), counter, ui));
    EXPECT_TRUE(std::filesystem::is_symlink(SerialPath()));
    EXPECT_EQ(dir.Read("shared/COUNTER.TXT"), "0xa 0x12 0x346 ");
    EXPECT_TRUE(ui.boxes.empty());
}

TEST_F(SerialFileTest, ReplacedFileKeepsItsPermissions) {
    namespace fs = std::filesystem;
    dir.Write("SERIAL.TXT", "0xa 0x12 0x345 ");
    const auto shared = fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read | fs::perms::group_write;
    fs::permissions(SerialPath(), shared);
    counter = {0x0A, 0x12, 0x345, true};
    EXPECT_TRUE(AdvanceSerialCounter(dir.Path(), counter, ui));
    EXPECT_EQ(dir.Read("SERIAL.TXT"), "0xa 0x12 0x346 ");
    EXPECT_EQ(fs::status(SerialPath()).permissions(), shared);
}

TEST_F(SerialFileTest, ReadOnlyCounterIsNotReplaced) {
    namespace fs = std::filesystem;
    dir.Write("SERIAL.TXT", "0xa 0x12 0x345 ");
    fs::permissions(SerialPath(), fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
    // Opening the file for appending shows whether this user can write it despite the mode; when
    // it can, the refusal under test cannot happen.
    if (std::ofstream(SerialPath(), std::ios::app).is_open()) GTEST_SKIP() << "this user may write read-only files";
    counter = {0x0A, 0x12, 0x345, true};
    EXPECT_FALSE(AdvanceSerialCounter(dir.Path(), counter, ui));
    EXPECT_EQ(ui.BoxTexts(), std::vector<std::string>{"nError!!! Cannot save [SERIAL.TXT], program terminate"});
    EXPECT_EQ(dir.Read("SERIAL.TXT"), "0xa 0x12 0x345 ");
}

TEST_F(SerialFileTest, FailedRenameLeavesNoHalfWrittenFile) {
    std::filesystem::create_directory(SerialPath());
    dir.Write("SERIAL.TXT/keep", "x"); // a non-empty directory cannot be replaced
    counter = {0x0A, 0x12, 0x345, true};
    EXPECT_FALSE(AdvanceSerialCounter(dir.Path(), counter, ui));
    EXPECT_EQ(ui.BoxTexts(), std::vector<std::string>{"nError!!! Cannot save [SERIAL.TXT], program terminate"});
    // Even when the final rename fails, the new file written beside the counter is removed.
    EXPECT_FALSE(std::filesystem::exists(dir.Path() / "SERIAL.TXT.new"));
}

} // namespace
} // namespace kestrel::update
