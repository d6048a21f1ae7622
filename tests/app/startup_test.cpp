/*
 * Tests start-up for each operating system class. DetectOsKind maps an OS family and version to a
 * class, and a start on an unsupported class shows one warning and stops. A supported class first
 * shows the update-data box, then fills its driver label and list and searches for readers.
 * Reading DEVICE.TXT happens at start-up and again when UserISPInfo is pressed, and a missing
 * file, a driver that will not open or a machine with no reader each change the boxes or the first
 * report lines.
 */
#include "tests/app/WindowFixture.h"

namespace kestrel::testing {
namespace {

using device::OsKind;
using platform::OsFamily;

struct VersionCase {
    OsFamily family;
    uint8_t major;
    uint8_t minor;
    OsKind expected;
};

// Only 4.0, 4.10 and 4.90 count as Windows 9x versions, and only 5.0 and 5.1 as NT versions; every
// neighbouring version in the table is unsupported.
TEST(DetectOsKind, MapsEveryVersionToItsClass) {
    const VersionCase cases[] = {
        {OsFamily::Windows9x, 4, 0, OsKind::Win9x},   {OsFamily::Windows9x, 4, 10, OsKind::Win9x},
        {OsFamily::Windows9x, 4, 90, OsKind::WinMe},  {OsFamily::Windows9x, 4, 3, OsKind::Unsupported},
        {OsFamily::Windows9x, 5, 0, OsKind::Unsupported}, {OsFamily::WindowsNt, 4, 0, OsKind::Unsupported},
        {OsFamily::WindowsNt, 5, 0, OsKind::Win2K},   {OsFamily::WindowsNt, 5, 1, OsKind::WinXP},
        {OsFamily::WindowsNt, 5, 2, OsKind::Unsupported}, {OsFamily::WindowsNt, 6, 1, OsKind::Unsupported},
        {OsFamily::Linux, 6, 8, OsKind::Linux},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(app::DetectOsKind({c.family, c.major, c.minor}), c.expected)
            << int(c.family) << " " << int(c.major) << "." << int(c.minor);
    }
}

struct StartCase {
    const char* os;
    OsKind kind;
    const char* label;
    std::vector<std::string> entries;
    int selected;
};

// Listed in the order the list shows them; index 1, QMDKPDRV.PDR, is the one selected at start-up.
const std::vector<std::string> PortDrivers{"QM20DISK.PDR", "QMDKPDRV.PDR", "VA_DOVE.PDR"};

class StartUp : public WindowFixture {};

// Only win95 and win98 start with the driver list; winme starts with the product-name label like
// the NT and Linux classes.
TEST_F(StartUp, EverySupportedClassShowsTheUpdateDataThenItsDriverListAndDevices) {
    const StartCase cases[] = {
        {"win95", OsKind::Win9x, "Driver Select", PortDrivers, 1},
        {"win98", OsKind::Win9x, "Driver Select", PortDrivers, 1},
        {"winme", OsKind::WinMe, "Inq.ProductName", {}, -1},
        {"win2k", OsKind::Win2K, "Inq.ProductName", {}, -1},
        {"winxp", OsKind::WinXP, "Inq.ProductName", {}, -1},
        {"linux", OsKind::Linux, "Inq.ProductName", {}, -1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.os);
        // The fixture is reused across cases, so the recorded interface is reset before each
        // start.
        ui = RecordingUi{};
        WriteOperatorFiles(dir);
        Start(Machine(c.os, Readers(1)));
        ASSERT_TRUE(started);
        EXPECT_EQ(Device().osKind, c.kind);
        ASSERT_FALSE(ui.boxes.empty());
        EXPECT_EQ(ui.boxes[0].kind, ui::BoxKind::Plain);
        EXPECT_EQ(ui.boxes[0].caption, "User ISP Update Data Dialog");
        EXPECT_EQ(ui.driverLabel, c.label);
        EXPECT_EQ(ui.driverList, c.entries);
        EXPECT_EQ(ui.driverSelected, c.selected);
        if (c.selected >= 0) {
            EXPECT_EQ(Device().driver.driverFileName, "QMDKPDRV.PDR");
        }
        // Start-up leaves both switches and the self-driver flag off.
        EXPECT_EQ(Window().ispEnabled, 0u);
        EXPECT_EQ(Window().msFirmwareSelected, 0u);
        EXPECT_EQ(Device().driver.selfDriverSelected, 0u);
    }
}

TEST_F(StartUp, PassThroughClassesFindTheReaderAndShowItsReport) {
    for (const char* os : {"win2k", "winxp", "linux"}) {
        SCOPED_TRACE(os);
        ui = RecordingUi{};
        WriteOperatorFiles(dir);
        Start(Machine(os, Readers(1)));
        EXPECT_EQ(ui.boxes.size(), 1u); // the update-data report only
        EXPECT_EQ(Device().table.deviceCount, 1);
        EXPECT_EQ(ui.deviceList, std::vector<std::string>{"1"});
        EXPECT_EQ(ui.deviceSelected, 0);
        EXPECT_FALSE(ui.report.empty());
        EXPECT_FALSE(ui.deviceName.empty());
    }
}

TEST_F(StartUp, UnsupportedSystemShowsOnlyItsBoxAndReadsNoDeviceTxt) {
    // DEVICE.TXT is missing: reading it would add the "Cannot open" box.
    for (const char* os : {"nt4", "vista", "win7"}) {
        SCOPED_TRACE(os);
        ui = RecordingUi{};
        Start(Machine(os, Readers(1)));
        EXPECT_FALSE(started);
        ASSERT_EQ(ui.boxes.size(), 1u);
        EXPECT_EQ(ui.boxes[0].kind, ui::BoxKind::Warning);
        EXPECT_EQ(ui.boxes[0].caption, ui::texts::ApplicationName);
        EXPECT_EQ(ui.boxes[0].text, "This program must run under win9x or WinMe or Win2K or WinXP");
        // The start stops before any report is set or any driver label is filled.
        EXPECT_EQ(ui.reportSets, 0);
        EXPECT_TRUE(ui.driverLabel.empty());
    }
}

// Operator files are not written here, so DEVICE.TXT is missing; its error box comes first and
// start-up still goes on to the update-data box.
TEST_F(StartUp, MissingDeviceTxtIsReportedBeforeTheUpdateDataBox) {
    Start(Machine("winxp", Readers(1)));
    ASSERT_TRUE(started);
    ASSERT_GE(ui.boxes.size(), 2u);
    EXPECT_EQ(ui.boxes[0].kind, ui::BoxKind::Error);
    EXPECT_EQ(ui.boxes[0].text, "Error: Cannot open [DEVICE.TXT]");
    EXPECT_EQ(ui.boxes[1].caption, "User ISP Update Data Dialog");
}

// The selected port driver is not installed, so the second box reports it and the report opens
// with the two driver lines.
TEST_F(StartUp, DriverThatCannotBeOpenedHeadsTheReportWithItsTwoLines) {
    WriteOperatorFiles(dir);
    Start(Machine("win98", Readers(1))); // no driver installed
    ASSERT_TRUE(started);
    ASSERT_EQ(ui.boxes.size(), 2u);
    EXPECT_EQ(ui.boxes[1].kind, ui::BoxKind::Error);
    EXPECT_EQ(ui.boxes[1].caption, "Message Dialog");
    EXPECT_EQ(ui.boxes[1].text, "Error!!! Device not ready Or Error Driver select");
    EXPECT_TRUE(StartsWith(ui.report, "\nError: Can't Load the Driver QMDKPDRV.PDR"
                                      "\n  P/S: Device Not Ready Or Error Driver select."))
        << ui.report;
    EXPECT_NE(Window().openStatus, 0);
}

// An empty reader list gives the not-ready lines without any box beyond the update-data one.
TEST_F(StartUp, NoReaderHeadsTheReportWithTheNotReadyLines) {
    WriteOperatorFiles(dir);
    Start(Machine("winxp", {}));
    ASSERT_TRUE(started);
    EXPECT_EQ(ui.boxes.size(), 1u);
    EXPECT_TRUE(StartsWith(ui.report, "\nERROR: Device Not Ready when GET DEVICE VERSION!! "
                                      "\n  P/S: After ISP/Verify Device must plug-out first!"))
        << ui.report;
    EXPECT_TRUE(ui.deviceList.empty());
    EXPECT_EQ(Device().table.deviceCount, 0);
}

// The file is read at start-up and at each UserISPInfo press only; the press reports the driver
// chosen since start-up, which the start-up report could not know yet.
TEST_F(StartUp, UserIspInfoRereadsTheFileAndReportsTheCurrentDriver) {
    WriteOperatorFiles(dir);
    Start(Machine("win98", Readers(1)));
    ASSERT_TRUE(started);
    ASSERT_FALSE(ui.boxes.empty());
    // At start-up no driver has been opened yet, so the driver field is empty.
    EXPECT_NE(ui.boxes[0].text.find("\nDevice Driver : \nISP USB ROMCODE: FW.BIN\n"), std::string::npos)
        << ui.boxes[0].text;

    // DEVICE.TXT now holds only VID; vidValid stays 0 until the press shows that the file is not
    // reread before then.
    dir.Write("DEVICE.TXT", "VID = \"1234\";\n");
    EXPECT_EQ(session->updateData.vidValid, 0u);
    ui.boxes.clear();
    window->OnUserIspInfo();

    ASSERT_EQ(ui.boxes.size(), 1u);
    EXPECT_EQ(ui.boxes[0].kind, ui::BoxKind::Plain);
    EXPECT_EQ(ui.boxes[0].caption, "User ISP Update Data Dialog");
    // The press shows the driver chosen at start-up and an empty ROM code, since the new file does
    // not name one.
    EXPECT_NE(ui.boxes[0].text.find("\nDevice Driver : QMDKPDRV.PDR\nISP USB ROMCODE: \n"), std::string::npos)
        << ui.boxes[0].text;
    EXPECT_NE(ui.boxes[0].text.find("\nVID            : 0x1234 \n"), std::string::npos) << ui.boxes[0].text;
    EXPECT_EQ(session->updateData.vidValid, 1u);
    EXPECT_EQ(session->updateData.romCodeFile[0], '\0');
}

} // namespace
} // namespace kestrel::testing
