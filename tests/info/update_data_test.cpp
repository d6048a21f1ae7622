/*
 * Tests ReadUpdateData, which fills an UpdateData from DEVICE.TXT in a directory, and the report
 * that ShowUpdateData shows and UpdateDataReport builds. Each read starts from the UpdateData
 * passed in, so a second read shows which fields are cleared, switched off or left as they were.
 * Cases compare whole records through Describe against AfterEmptyFile with the expected fields
 * applied. RecordingUi captures the message boxes, so errors and report text can be checked
 * verbatim.
 */
#include <gtest/gtest.h>

#include <functional>
#include <sstream>
#include <string>

#include "info/UpdateDataReader.h"
#include "info/UpdateDataReport.h"
#include "tests/support/RecordingUi.h"
#include "tests/support/TempDir.h"

namespace kestrel::info {
namespace {

using device::DriverChoice;
using device::OsKind;

// Renders a fixed-size field as text, writing each zero byte as a backslash and a zero so padding
// is visible in a failure message.
template <size_t N, typename T>
std::string Shown(const std::array<T, N>& bytes) {
    std::string text;
    for (T b : bytes) {
        if (b == 0)
            text += "\\0";
        else
            text += static_cast<char>(b);
    }
    return text;
}

// Every field, so that a case shows all differences at once.
std::string Describe(const UpdateData& d) {
    // Ids and setting bytes are printed in hex and lengths in decimal, so the stream base is
    // switched between them.
    std::ostringstream out;
    out << std::hex << "vid " << d.vid << " valid " << d.vidValid << "\npid " << d.pid << " valid " << d.pidValid
        << "\nmanufacturer [" << Shown(d.manufacturerText) << "] length " << std::dec << d.manufacturerLength
        << "\nproduct [" << Shown(d.productText) << "] length " << d.productLength << "\nserial ["
        << Shown(d.serialText) << "] valid " << d.serialValid << "\ninqVendor [" << Shown(d.inqVendorText)
        << "] valid " << d.inqVendorValid << "\ninqProduct [" << Shown(d.inqProductText) << "] valid "
        << d.inqProductValid << "\ninqVersion [" << Shown(d.inqVersionText) << "] valid " << d.inqVersionValid
        << "\nromCodeFile [" << Shown(d.romCodeFile) << "]\naddressFile [" << Shown(d.addressFile)
        << "]\nmsRomCodeFile [" << Shown(d.msRomCodeFile) << "]\ninquiryA [" << Shown(d.inquiryA) << "]\ninquiryB ["
        << Shown(d.inquiryB) << "]\nsetting" << std::hex;
    // Bytes are widened to int so they print as numbers rather than characters.
    for (uint8_t b : d.deviceSetting) out << ' ' << static_cast<int>(b);
    out << " valid " << d.deviceSettingValid;
    return out.str();
}

// Fills the whole field with pad first, then copies at most N characters of text, so the result
// always has all N elements set.
template <size_t N, typename T>
void Put(std::array<T, N>& field, std::string_view text, T pad) {
    field.fill(pad);
    for (size_t i = 0; i < text.size() && i < N; ++i) field[i] = static_cast<T>(text[i]);
}

// What a first read of a file without any key leaves: only the identities are filled, with blanks.
UpdateData AfterEmptyFile() {
    UpdateData d;
    d.inquiryA.fill(' ');
    d.inquiryB.fill(' ');
    return d;
}

// Takes data by value so a test can pass an earlier read's result as the starting state. Any
// message box counts as a failure, since these files are all readable.
UpdateData ReadFile(const std::string& content, UpdateData data = {}) {
    testing::TempDir dir;
    dir.Write("DEVICE.TXT", content);
    testing::RecordingUi ui;
    ReadUpdateData(dir.Path(), data, ui);
    EXPECT_TRUE(ui.boxes.empty());
    return data;
}

// expect edits the baseline record into the one the file should produce; an empty lambda means the
// file changes nothing.
struct FileCase {
    const char* name;
    std::string file;
    std::function<void(UpdateData&)> expect; // applied to AfterEmptyFile()
};

TEST(ReadUpdateData, FileCases) {
    // A key glued to its = or value, or a blank before the semicolon, leaves the field untouched.
    // Keys, = and values must be separate tokens, and the closing quote must meet the semicolon.
    const FileCase cases[] = {
        {"key, equals and value as one token", "String_Manufacture=\"Card\";", [](UpdateData&) {}},
        {"blank before the semicolon", "String_Manufacture = \"Card\" ;", [](UpdateData&) {}},
        {"value with a blank inside", "String_Manufacture = \"Card Reader\";",
         [](UpdateData& d) {
             // The text is blank-padded across the 25-byte field and its length is recorded
             // separately. The 24- and 25-character cases below put the longest accepted product
             // name at 24.
             Put<25, uint8_t>(d.manufacturerText, "Card Reader", ' ');
             d.manufacturerLength = 11;
         }},
        {"24 characters", "String_Product = \"ABCDEFGHIJKLMNOPQRSTUVWX\";",
         [](UpdateData& d) {
             Put<25, uint8_t>(d.productText, "ABCDEFGHIJKLMNOPQRSTUVWX", ' ');
             d.productLength = 24;
         }},
        {"25 characters", "String_Product = \"ABCDEFGHIJKLMNOPQRSTUVWXY\";", [](UpdateData&) {}},
        {"serial of 12 characters, zero-padded", "QZ~@$^_Str_Serial = \"000000000001\";",
         [](UpdateData& d) {
             // The serial is padded with zeros rather than blanks and must be 12 characters; 13 is
             // refused.
             Put<13, uint8_t>(d.serialText, "000000000001", 0);
             d.serialValid = 1;
         }},
        {"serial of 13 characters", "QZ~@$^_Str_Serial = \"0000000000001\";", [](UpdateData&) {}},
        {"inquiry texts",
         "Inquiry_Manufacture = \"Generic\";\nInquiry_Product = \"USB Reader\";\nInquiry_Version = \"01.A\";",
         [](UpdateData& d) {
             // Each inquiry field is blank-padded to its own size of 9, 17 or 4 bytes. The version
             // must fill all 4 characters, as the three-character case shows.
             Put<9, uint8_t>(d.inqVendorText, "Generic", ' ');
             d.inqVendorValid = 1;
             Put<17, uint8_t>(d.inqProductText, "USB Reader", ' ');
             d.inqProductValid = 1;
             Put<4, uint8_t>(d.inqVersionText, "01.A", ' ');
             d.inqVersionValid = 1;
         }},
        {"inquiry version of three characters", "Inquiry_Version = \"1.A\";", [](UpdateData&) {}},
        {"ids", "VID = \"1a2B\";\nPID = \"C3d4\";",
         [](UpdateData& d) {
             // Four hex digits of either case are parsed. A non-hex digit or a shorter id leaves
             // both fields untouched.
             d.vid = 0x1A2B;
             d.vidValid = 1;
             d.pid = 0xC3D4;
             d.pidValid = 1;
         }},
        {"id with a non-digit", "VID = \"12G4\"; PID = \"123\";", [](UpdateData&) {}},
        {"refused vendor id also refuses the product id", "VID = \"6e52\"; PID = \"5678\";",
         [](UpdateData& d) {
             // The numbers are stored but both valid flags stay 0: this vendor id is not accepted,
             // and neither is the product id read with it.
             d.vid = 0x6E52;
             d.pid = 0x5678;
         }},
        {"image name giving an address file", "ISP_ROMCODE = \"FIRMWARE.BIN\"; MS_ISP_ROMCODE = \"MS.BIN\";",
         [](UpdateData& d) {
             Put<13, char>(d.romCodeFile, "FIRMWARE.BIN", 0);
             // The address file name replaces the image name's extension with adr; FIRMWARE has 8
             // characters before the dot.
             Put<13, char>(d.addressFile, "FIRMWARE.adr", 0);
             Put<13, char>(d.msRomCodeFile, "MS.BIN", 0);
         }},
        {"one character before the dot", "ISP_ROMCODE = \"F.BIN\";",
         [](UpdateData& d) {
             // Across these cases an address name is derived only when the dot follows 1 to 8
             // characters. One works, while nine, no dot or a leading dot leave addressFile empty.
             Put<13, char>(d.romCodeFile, "F.BIN", 0);
             Put<13, char>(d.addressFile, "F.adr", 0);
         }},
        {"nine characters before the dot", "ISP_ROMCODE = \"FIRMWARE1.BI\";",
         [](UpdateData& d) { Put<13, char>(d.romCodeFile, "FIRMWARE1.BI", 0); }},
        {"name without a dot", "ISP_ROMCODE = \"FIRMWARE\";",
         [](UpdateData& d) { Put<13, char>(d.romCodeFile, "FIRMWARE", 0); }},
        {"name starting with a dot", "ISP_ROMCODE = \".BIN\";",
         [](UpdateData& d) { Put<13, char>(d.romCodeFile, ".BIN", 0); }},
        {"discovery identities",
         "FA_Inquiry_Manufacture = \"Generic\"; FA_Inquiry_Product = \"USB Reader\"; FA_Inquiry_Version = \"01.A\";\n"
         "FB_Inquiry_Manufacture = \"Maker B\"; FB_Inquiry_Version = \"1.B\";",
         [](UpdateData& d) {
             // Block A is vendor, product and version laid end to end at 8, 16 and 4 bytes:
             // Generic plus one blank, USB Reader plus six, then 01.A, 28 in all.
             Put<28, uint8_t>(d.inquiryA, "Generic USB Reader" + std::string(6, ' ') + "01.A", ' ');
             // Block B gets only its padded vendor. Its three-character version 1.B is not placed,
             // leaving the last four bytes blank.
             Put<28, uint8_t>(d.inquiryB, "Maker B", ' ');
         }},
        {"10 setting entries",
         "Device_setting = \"0x01,0x02,0x03,0x04,0x05,0x06,0x07,0x08,0x09,0x0a\";",
         [](UpdateData& d) {
             // Entries after the tenth read as 0xFF, and the flag is set once the value parses.
             d.deviceSetting = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10};
             std::fill(d.deviceSetting.begin() + 10, d.deviceSetting.end(), 0xFF);
             d.deviceSettingValid = 1;
         }},
        {"setting over several lines",
         "Device_setting = \"0x10 0x20\n0x30\";",
         [](UpdateData& d) {
             // A line break inside the quotes separates entries the way a blank does.
             d.deviceSetting.fill(0xFF);
             d.deviceSetting[0] = 0x10;
             d.deviceSetting[1] = 0x20;
             d.deviceSetting[2] = 0x30;
             d.deviceSettingValid = 1;
         }},
        {"malformed first occurrence, valid later one",
         "String_Manufacture = Card; String_Manufacture = \"Card\";", [](UpdateData&) {}},
        {"key inside a comment hides a later entry",
         "# set VID here\nVID = \"1234\";", [](UpdateData&) {}},
        {"value too long for its buffer",
         "String_Manufacture = \"" + std::string(600, 'a') + "\";\nVID = \"1234\";",
         [](UpdateData& d) {
             // The oversized value counts as absent, yet reading goes on and the VID after it is
             // still taken. In the two cases before, the first occurrence of a key decides, so a
             // malformed entry or a mention inside a comment hides a later correct one.
             d.vid = 0x1234;
             d.vidValid = 1;
         }},
        {"windows line ends", "String_Product = \"Card\r\nReader\";\r\nVID = \"1234\";\r\n",
         [](UpdateData& d) {
             // The carriage return inside the value is dropped, so the stored product is Card, a
             // line break and Reader: 11 characters.
             Put<25, uint8_t>(d.productText, "Card\nReader", ' ');
             d.productLength = 11;
             d.vid = 0x1234;
             d.vidValid = 1;
         }},
    };
    for (const auto& c : cases) {
        UpdateData expected = AfterEmptyFile();
        c.expect(expected);
        // Comparing full descriptions shows every differing field in one message.
        EXPECT_EQ(Describe(ReadFile(c.file)), Describe(expected)) << c.name;
    }
}

TEST(ReadUpdateData, MoreThan26SettingEntriesKeepTheFirst26) {
    std::string value;
    // Entry i is 0x, the digit i % 16, then 1, so i = 17 gives 0x11 = 17. Thirty entries are
    // written, and the 26 kept cycle from 0x01 to 0xf1.
    for (int i = 0; i < 30; ++i) value += "0x" + std::string(1, "0123456789abcdef"[i % 16]) + "1,";
    UpdateData d = ReadFile("Device_setting = \"" + value + "\";");
    EXPECT_EQ(d.deviceSettingValid, 1u);
    for (size_t i = 0; i < d.deviceSetting.size(); ++i) EXPECT_EQ(d.deviceSetting[i], (i % 16) * 16 + 1) << i;
}

TEST(ReadUpdateData, KeyRemovedBetweenTwoReads) {
    const std::string full =
        "VID = \"1234\"; PID = \"5678\"; String_Manufacture = \"Generic\"; QZ~@$^_Str_Serial = \"000000000001\";\n"
        "ISP_ROMCODE = \"FIRMWARE.BIN\"; FA_Inquiry_Manufacture = \"Generic\"; Device_setting = \"0x01\";";
    UpdateData first = ReadFile(full);
    // The second read starts from the first read's result, and its file holds only PID.
    UpdateData second = ReadFile("PID = \"5678\";", first);

    // Absent keys are switched off; their texts and numbers keep what they held.
    UpdateData expected = first;
    expected.vidValid = 0;
    expected.manufacturerLength = 0;
    expected.serialValid = 0;
    expected.deviceSettingValid = 0;
    // File names and identities are cleared at every read.
    expected.romCodeFile.fill(0);
    expected.addressFile.fill(0);
    expected.inquiryA.fill(' ');
    EXPECT_EQ(Describe(second), Describe(expected));
}

TEST(ReadUpdateData, RefusedVendorIdLeftFromAnEarlierReadRefusesTheProductId) {
    UpdateData first = ReadFile("VID = \"6E21\";");
    // This VID is not four hex digits, so vid keeps 0x6E21 from the first read. That leftover
    // value is enough to refuse the freshly read PID.
    UpdateData second = ReadFile("VID = \"12G4\"; PID = \"5678\";", first);
    EXPECT_EQ(second.vid, 0x6E21u);
    EXPECT_EQ(second.pid, 0x5678u);
    EXPECT_EQ(second.pidValid, 0u);
}

TEST(DiscoveryIdentities, AreTheTwoInquiryBlocks) {
    UpdateData d = ReadFile("FA_Inquiry_Product = \"USB Reader\"; FB_Inquiry_Manufacture = \"Maker B\";");
    // Block A holds 8 blanks for the missing vendor, then USB Reader and 10 blanks. Block B holds
    // Maker B followed by 21 blanks.
    auto ids = DiscoveryIdentities(d);
    EXPECT_EQ(std::string(ids.a.begin(), ids.a.end()), std::string(8, ' ') + "USB Reader" + std::string(10, ' '));
    EXPECT_EQ(std::string(ids.b.begin(), ids.b.end()), "Maker B" + std::string(21, ' '));
}

// Frames each report section; it starts with a line break so it can be appended directly.
const std::string Separator = "\n=====================================================";

// Wraps the system lines in the report's first framed section.
std::string SystemPart(const std::string& lines) {
    return Separator + "\n==== SYSTEM Information For ISP" + Separator + lines;
}

// The second section when no field is active, ending with a closing separator.
const std::string AllInactive = Separator + "\n====Update String Or Inquiry Information For ISP " + Separator +
                                "\nVID            : No Active"
                                "\nPID            : No Active"
                                "\nStr_Manufacture: No Active"
                                "\nStr_Product    : No Active"
                                "\nStr_Serial     : No Active"
                                "\nInq_Manufacture: No Active"
                                "\nInq_Product    : No Active"
                                "\nInq_Version    : No Active"
                                "\nDEV_Setting    : No Active" +
                                Separator;

// data holds values read from another directory. After the failed open, the report shows no file
// names and every field inactive, so none of those earlier values appear.
TEST(ShowUpdateData, MissingFileGivesOneErrorThenAnInactiveReport) {
    testing::TempDir dir;
    testing::TempDir earlier;
    earlier.Write("DEVICE.TXT", "VID = \"1234\"; String_Product = \"Reader\"; ISP_ROMCODE = \"FIRMWARE.BIN\";");
    testing::RecordingUi ui;
    UpdateData data;
    ReadUpdateData(earlier.Path(), data, ui);

    // The OS is XP, for which no driver line is printed.
    ShowUpdateData(dir.Path(), OsKind::WinXP, DriverChoice{}, data, ui);

    ASSERT_EQ(ui.boxes.size(), 2u);
    EXPECT_EQ(ui.boxes[0].kind, ui::BoxKind::Error);
    EXPECT_EQ(ui.boxes[0].caption, "Message Dialog");
    EXPECT_EQ(ui.boxes[0].text, "Error: Cannot open [DEVICE.TXT]");
    EXPECT_EQ(ui.boxes[1].kind, ui::BoxKind::Plain);
    EXPECT_EQ(ui.boxes[1].caption, "User ISP Update Data Dialog");
    EXPECT_EQ(ui.boxes[1].text, SystemPart("\nOS            : Windows XP"
                                           "\nISP USB ROMCODE: "
                                           "\nISP ADDRESS    : "
                                           "\nISP QZ5900 ROM : ") +
                                    AllInactive);
}

TEST(ReadUpdateData, UnreadableFileIsReportedLikeAMissingOne) {
    testing::TempDir dir;
    // A directory named DEVICE.TXT exists but cannot be read as a file.
    std::filesystem::create_directory(dir.Path() / "DEVICE.TXT");
    testing::RecordingUi ui;
    UpdateData data;
    ReadUpdateData(dir.Path(), data, ui);
    EXPECT_EQ(ui.BoxTexts(), std::vector<std::string>{"Error: Cannot open [DEVICE.TXT]"});
    // Even on the failed open the identity blocks are set to blanks, matching the baseline record.
    EXPECT_EQ(Describe(data), Describe(AfterEmptyFile()));
}

TEST(ShowUpdateData, ReportOfEveryField) {
    testing::TempDir dir;
    dir.Write("DEVICE.TXT", "VID = \"1a2b\"; PID = \"00C3\";\n"
                            "String_Manufacture = \"Card Maker\"; String_Product = \"Reader\";\n"
                            "QZ~@$^_Str_Serial = \"000000000042\";\n"
                            "Inquiry_Manufacture = \"Generic\"; Inquiry_Product = \"USB Reader\";\n"
                            "Inquiry_Version = \"01.A\";\n"
                            "ISP_ROMCODE = \"FIRMWARE.BIN\"; MS_ISP_ROMCODE = \"MSFW.BIN\";\n"
                            "Device_setting = \"0x01,0x02,0x03,0x04,0x05,0x06,0x07,0x08,0x09,0x0a\";\n");
    testing::RecordingUi ui;
    UpdateData data;
    // Under Windows 98 the driver name is printed whatever the first field holds, as the table
    // case with 0 also shows.
    DriverChoice driver{0, "QM20DISK.PDR", 1};
    ShowUpdateData(dir.Path(), OsKind::Win9x, driver, data, ui);

    ASSERT_EQ(ui.boxes.size(), 1u);
    // Ids print as 0x, four lower-case hex digits and a trailing blank. Text fields print their
    // full padded width (Card Maker plus 15 blanks is 25), and the serial prints without padding.
    // The 26 setting bytes come in rows of eight labelled by index range, the last row being 24 ~
    // 25.
    EXPECT_EQ(ui.boxes[0].text,
              SystemPart("\nOS            : Windows 98"
                         "\nDevice Driver : QM20DISK.PDR"
                         "\nISP USB ROMCODE: FIRMWARE.BIN"
                         "\nISP ADDRESS    : FIRMWARE.adr"
                         "\nISP QZ5900 ROM : MSFW.BIN") +
                  Separator + "\n====Update String Or Inquiry Information For ISP " + Separator +
                  "\nVID            : 0x1a2b "
                  "\nPID            : 0x00c3 "
                  "\nStr_Manufacture: Card Maker" + std::string(15, ' ') +
                  "\nStr_Product    : Reader" + std::string(19, ' ') +
                  "\nStr_Serial     : 000000000042"
                  "\nInq_Manufacture: Generic" + std::string(2, ' ') +
                  "\nInq_Product    : USB Reader" + std::string(7, ' ') +
                  "\nInq_Version    : 01.A"
                  "\nDEV_setting    : "
                  "\n         0 ~ 7 : 0x01 0x02 0x03 0x04 0x05 0x06 0x07 0x08 "
                  "\n         8 ~ 15: 0x09 0x0a 0xff 0xff 0xff 0xff 0xff 0xff "
                  "\n        16 ~ 23: 0xff 0xff 0xff 0xff 0xff 0xff 0xff 0xff "
                  "\n        24 ~ 25: 0xff 0xff " +
                  Separator);
}

// Windows 98 always gets the driver line, Windows ME only when the first DriverChoice field is 1,
// and the others never. An unsupported OS prints Unknown.
TEST(UpdateDataReport, SystemLinesByOsAndDriver) {
    struct Case {
        OsKind os;
        uint32_t selfDriver;
        std::string lines;
    };
    const Case cases[] = {
        {OsKind::Win9x, 0, "\nOS            : Windows 98\nDevice Driver : VA_DOVE.PDR"},
        {OsKind::WinMe, 0, "\nOS            : Windows ME"},
        {OsKind::WinMe, 1, "\nOS            : Windows ME\nDevice Driver : VA_DOVE.PDR"},
        {OsKind::Win2K, 0, "\nOS            : Windows 2K"},
        {OsKind::WinXP, 0, "\nOS            : Windows XP"},
        {OsKind::Linux, 0, "\nOS            : Linux"},
        {OsKind::Unsupported, 0, "\nOS            : Unknown"},
    };
    // A default UpdateData leaves every field inactive, so only the system lines differ between
    // cases.
    UpdateData data;
    for (const auto& c : cases) {
        DriverChoice driver{c.selfDriver, "VA_DOVE.PDR", 0};
        EXPECT_EQ(UpdateDataReport(c.os, driver, data),
                  SystemPart(c.lines + "\nISP USB ROMCODE: \nISP ADDRESS    : \nISP QZ5900 ROM : ") + AllInactive)
            << static_cast<int>(c.os) << " " << c.selfDriver;
    }
}

} // namespace
} // namespace kestrel::info
