/*
 * Tests the device report. ShowDeviceReport writes the report text and device name to a
 * RecordingUi and updates the family code and slot count in DeviceState. DeviceReportText builds
 * the text from a table, an OS kind, a driver choice and a log. DeviceNameText builds the name of
 * one record. Expected texts start from ReaderReport, the report of the fixed Reader() record, and
 * ReaderReportWith swaps lines by their label, so each case states only what differs. Each case
 * needs MakeSelectionCurrent before ShowDeviceReport.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <initializer_list>
#include <string>
#include <vector>

#include "device/Discovery.h"
#include "info/DeviceReport.h"
#include "tests/support/RecordingUi.h"

namespace kestrel::info {
namespace {

using device::DeviceRecord;
using device::DeviceState;
using device::OsKind;

template <size_t N>
std::array<uint8_t, N> Chars(std::string_view text) {
    // Bytes past the text stay zero, and text longer than N is cut at N.
    std::array<uint8_t, N> field{};
    for (size_t i = 0; i < text.size() && i < N; ++i) field[i] = static_cast<uint8_t>(text[i]);
    return field;
}

// A reader of hardware revision 0x61 0x18 0x43 with two slots.
DeviceRecord Reader() {
    DeviceRecord r;
    r.present = 1;
    r.slotCount = 2;
    r.driveLetters = Chars<5>("EF");
    r.stringManufacturer = Chars<24>("Generic");
    r.stringProduct = Chars<16>("Card Reader");
    r.stringSerial = Chars<12>("000000000001");
    // VID and PID appear as hex digit pairs in brackets: [1234]-[5678].
    r.vendorId = {0x12, 0x34};
    r.productId = {0x56, 0x78};
    r.inquiryVendor = Chars<8>("Generic ");
    r.inquiryProduct = Chars<16>("USB Reader      ");
    r.inquiryRevision = Chars<4>("01.A");
    // In the report these read 1.02.03-2004-06-15[OEM-01][CEM-01]: three version bytes, then 0x04
    // as the year 2004, 6 and 15 as month and day, then the last two bytes as hex pairs.
    r.firmwareVersion = {0x01, 0x02, 0x03, 0x04, 0x06, 15, 0x01, 0x01};
    // 0x43 gives both the year and the month: 2004-03, then day 21.
    r.baseFirmwareVersion = {0x01, 0x02, 0x43, 21};
    // The report shows 6118C, with the third byte as the character C, while the family code is all
    // three bytes in hex: 611843.
    r.hardwareRevision = {0x61, 0x18, 0x43};
    r.msFirmwareVersion = Chars<8>("verM1.3a");
    // The last two bytes show in lower-case hex: [OEM-ab][CEM-cd].
    r.usb20FirmwareVersion = {0x02, 0x10, 0x00, 0x05, 12, 31, 0xAB, 0xCD};
    return r;
}

const std::string Rule = "=====================================================";
const std::string Title = "====  Device String And Inquiry Information     =====";

// The report of Reader(), alone and selected, line by line.
std::vector<std::string> ReaderReport() {
    return {Rule, Title, Rule,
            " Str Manufacture Name :Generic",
            " Str Product Name     :Card Reader",
            " Str Serial Number    :0 0 0 0 0 0 0 0 0 0 0 1 ",
            " Device VID-PID       :[1234]-[5678]",
            " Inq Manufacture Name :Generic ",
            " Inq Product Name     :USB Reader      ",
            " Inq Revision         :01.A",
            " USB F/W Revision :1.02.03-2004-06-15[OEM-01][CEM-01]",
            " USB F/W RevisionOrg  :1.02-2004-03-21",
            " MS F/W Revision      :N/A",
            " USB H/W Revision     :6118C",
            " USB20 F/W Revision   :2.10.00-2005-12-31[OEM-ab][CEM-cd]",
            Rule, "",
            " Total Device Plug In : 1 ",
            " The Device Select Now is : 1 with 2 slot."};
}

// Reader()'s report with each line whose label (the text before its first colon) is that of a
// change replaced by the change, and the extra lines at its end; the whole text.
std::string ReaderReportWith(std::initializer_list<std::string> changes, std::initializer_list<std::string> extra = {}) {
    // The label is everything before the first colon; lines without a colon are never matched.
    auto label = [](const std::string& line) { return line.substr(0, line.find(':')); };
    std::vector<std::string> lines = ReaderReport();
    for (const auto& change : changes) {
        auto it = std::find_if(lines.begin(), lines.end(), [&](const std::string& line) {
            return line.find(':') != std::string::npos && label(line) == label(change);
        });
        // A change that matches no line fails the test instead of being silently dropped.
        EXPECT_NE(it, lines.end()) << "no line to change: " << change;
        if (it != lines.end()) *it = change;
    }
    lines.insert(lines.end(), extra.begin(), extra.end());
    std::string text;
    // Each line is preceded by a newline, so the text begins with "\n".
    for (const auto& line : lines) text += "\n" + line;
    return text;
}

struct ReportCase {
    const char* name;
    std::function<void(DeviceState&)> setup;
    std::string expected;
    std::string deviceName;
    std::string familyCode;
};

TEST(ShowDeviceReport, WholeTexts) {
    auto oneReader = [](DeviceState& s) {
        s.table.records[0] = Reader();
        s.table.deviceCount = 1;
    };
    // An empty record prints its dates from 2000-00-00 and a family code of 000000. The slot line
    // still names device 1 as selected, with 0 slots.
    const ReportCase cases[] = {
        {"empty table", [](DeviceState&) {},
         ReaderReportWith({" Str Manufacture Name :",
                           " Str Product Name     :",
                           " Str Serial Number    :",
                           " Device VID-PID       :[0000]-[0000]",
                           " Inq Manufacture Name :",
                           " Inq Product Name     :",
                           " Inq Revision         :",
                           " USB F/W Revision :0.00.00-2000-00-00[OEM-00][CEM-00]",
                           " USB F/W RevisionOrg  :0.00-2000-00-00",
                           " USB H/W Revision     :0000",
                           " USB20 F/W Revision   :0.00.00-2000-00-00[OEM-00][CEM-00]",
                           " Total Device Plug In : 0 ",
                           " The Device Select Now is : 1 with 0 slot."}),
         "", "000000"},
        {"hardware version 1", oneReader, ReaderReportWith({}), "USB Reader      [E:] [F:] ", "611843"},
        {"memory stick reader 0x61 0x13",
         [&](DeviceState& s) {
             oneReader(s);
             // With 0x61 0x13 the memory-stick revision is shown and the USB20 revision becomes
             // N/A.
             s.table.records[0].hardwareRevision = {0x61, 0x13, 0x47};
         },
         ReaderReportWith({" MS F/W Revision      :verM1.3a",
                           " USB H/W Revision     :6113G",
                           " USB20 F/W Revision   :N/A"}),
         "USB Reader      [E:] [F:] ", "611347"},
        {"group A code, zero third byte, one slot",
         [&](DeviceState& s) {
             oneReader(s);
             // A zero third byte is left out of the hardware revision (5807), although the family
             // code keeps it as 00.
             s.table.records[0].hardwareRevision = {0x58, 0x07, 0x00};
             s.table.records[0].slotCount = 1;
         },
         ReaderReportWith({" USB H/W Revision     :5807",
                           " USB20 F/W Revision   :N/A",
                           " The Device Select Now is : 1 with 1 slot."}),
         "USB Reader      [E:] ", "580700"},
        {"five-character serial, short strings, log first",
         [&](DeviceState& s) {
             oneReader(s);
             s.table.records[0].stringSerial = Chars<12>("12345");
             // Empty bytes end the strings, so the device name "Reader" runs straight into "[E:]".
             // Log lines come before the report.
             s.table.records[0].inquiryProduct = Chars<16>("Reader");
         },
         "\nError line one\nError line two" +
             ReaderReportWith({" Str Serial Number    :1 2 3 4 5 ",
                               " Inq Product Name     :Reader"}),
         "Reader[E:] [F:] ", "611843"},
        {"ten devices, the tenth selected",
         [](DeviceState& s) {
             for (auto& r : s.table.records) r = Reader();
             DeviceRecord& tenth = s.table.records[9];
             tenth.stringSerial = Chars<12>("00000000000A");
             tenth.hardwareRevision = {0x57, 0x20, 0x41};
             tenth.slotCount = 1;
             tenth.driveLetters = Chars<5>("M");
             // Counts and positions are printed as one hex digit, 1-based: 10 devices and selected
             // index 9 both show as "a".
             s.table.deviceCount = 10;
             s.table.selectedDevice = 9;
         },
         ReaderReportWith({" Str Serial Number    :0 0 0 0 0 0 0 0 0 0 0 A ",
                           " USB H/W Revision     :5720A",
                           " USB20 F/W Revision   :N/A",
                           " Total Device Plug In : a ",
                           " The Device Select Now is : a with 1 slot."}),
         "USB Reader      [M:] ", "572041"},
        {"WinMe without the self driver",
         [&](DeviceState& s) {
             oneReader(s);
             s.osKind = OsKind::WinMe;
             s.table.records[0].aspiAdapter = 1;
             // The target number 11 shows as "b" in the extra locate line.
             s.table.records[0].aspiTarget = 11;
         },
         ReaderReportWith({}, {" Locate [Adapter:Target] : [1:b]"}),
         "USB Reader      [E:] [F:] ", "611843"},
    };
    for (const auto& c : cases) {
        DeviceState state;
        // Each case starts on WinXP with a family code of "stale" and a slot count of 7, so the
        // checks show that the report overwrites them.
        state.osKind = OsKind::WinXP;
        state.familyCode = "stale";
        state.table.slotCount = 7;
        c.setup(state);
        ui::UpdateLog log;
        if (std::string(c.name).find("log first") != std::string::npos) {
            log.AppendLine("Error line one");
            log.AppendLine("Error line two");
        }
        testing::RecordingUi ui;

        // The selected record must be made current before the report is built.
        device::MakeSelectionCurrent(state);
        ShowDeviceReport(state, log, ui);

        EXPECT_EQ(ui.report, c.expected) << c.name;
        EXPECT_EQ(ui.deviceName, c.deviceName) << c.name;
        EXPECT_EQ(state.familyCode, c.familyCode) << c.name;
        // The table's slot count is copied from the selected record.
        EXPECT_EQ(state.table.slotCount, state.table.records[state.table.selectedDevice].slotCount) << c.name;
    }
}

// The location line belongs to the ASPI transport alone.
TEST(DeviceReportText, LocateLineOnlyOnWinMeWithoutSelfDriver) {
    struct Case {
        OsKind os;
        uint32_t selfDriver;
        bool locate;
    };
    const Case cases[] = {
        {OsKind::WinMe, 0, true},  {OsKind::WinMe, 1, false}, {OsKind::Win9x, 0, false},
        {OsKind::Win2K, 0, false}, {OsKind::WinXP, 0, false}, {OsKind::Linux, 0, false},
    };
    // Of the six cases, only WinMe with selfDriver 0 prints the locate line.
    device::DeviceTable table;
    table.records[0] = Reader();
    table.deviceCount = 1;
    for (const auto& c : cases) {
        device::DriverChoice driver{c.selfDriver, "", 0};
        std::string text = DeviceReportText(table, c.os, driver, ui::UpdateLog{});
        EXPECT_EQ(text.find("Locate [Adapter:Target]") != std::string::npos, c.locate)
            << static_cast<int>(c.os) << " " << c.selfDriver;
    }
}

TEST(DeviceReportText, MemoryStickRevisionEndsAtItsFirstZero) {
    device::DeviceTable table;
    table.records[0] = Reader();
    table.records[0].hardwareRevision = {0x61, 0x13, 0x47};
    struct Case {
        std::array<uint8_t, 8> revision;
        std::string line;
    };
    const Case cases[] = {
        {Chars<8>("verM1.3a"), "\n MS F/W Revision      :verM1.3a\n"},
        {Chars<8>(""), "\n MS F/W Revision      :\n"},
        {{'v', 'e', 'r', 0, 'M', '1', 0, 'a'}, "\n MS F/W Revision      :ver\n"},
    };
    for (const auto& c : cases) {
        table.records[0].msFirmwareVersion = c.revision;
        EXPECT_NE(DeviceReportText(table, OsKind::WinXP, {}, ui::UpdateLog{}).find(c.line), std::string::npos)
            << c.line;
    }
}

TEST(DeviceNameText, LettersUpToTheSlotCountAndNoneForAZeroLetter) {
    // One bracketed drive letter is printed per slot, but never past the five stored letters, and
    // a zero letter ends the list early.
    DeviceRecord r = Reader();
    r.driveLetters = Chars<5>("EFGHI");
    r.slotCount = 3;
    EXPECT_EQ(DeviceNameText(r), "USB Reader      [E:] [F:] [G:] ");
    r.slotCount = 9; // more slots than letters are kept: the five letters, nothing beyond
    EXPECT_EQ(DeviceNameText(r), "USB Reader      [E:] [F:] [G:] [H:] [I:] ");
    r.driveLetters = Chars<5>("E");
    r.slotCount = 2;
    EXPECT_EQ(DeviceNameText(r), "USB Reader      [E:] ");
}

} // namespace
} // namespace kestrel::info
