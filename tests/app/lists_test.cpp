/*
 * Tests the driver list, the device list and the two switches of the window. Picking a port driver
 * sets the file name and the USB 2.0 flag, then refreshes. Device entries come from
 * DeviceListEntries, and picking an entry selects a reader only on the driver lines. On the
 * pass-through lines the pick is refused with a warning. A refresh that finds no reader empties
 * the list, and the self-driver switch refills the driver list without finding the devices again.
 */
#include "app/DeviceList.h"
#include "tests/app/WindowFixture.h"

namespace kestrel::testing {
namespace {

class Lists : public WindowFixture {};

// The choices alternate so the USB 2.0 flag is seen turning both on and off: QM20DISK.PDR gives 1,
// the other two give 0.
TEST_F(Lists, PortDriverChoiceDecidesTheUsb20DialectAtTheNextRefresh) {
    WriteOperatorFiles(dir);
    Start(Machine("win98", Readers(1)));
    const struct {
        const char* entry;
        uint32_t usb20;
    } choices[] = {{"QM20DISK.PDR", 1}, {"VA_DOVE.PDR", 0}, {"QM20DISK.PDR", 1}, {"QMDKPDRV.PDR", 0}};
    for (const auto& choice : choices) {
        // Cleared on each pass so that only the box of this pick's refresh is counted.
        ui.boxes.clear();
        window->OnDriverSelect(choice.entry);
        EXPECT_EQ(Device().driver.driverFileName, choice.entry);
        EXPECT_EQ(Device().driver.usb20PortDriver, choice.usb20) << choice.entry;
        // The driver is not installed on this machine: every refresh says so.
        ASSERT_EQ(ui.boxes.size(), 1u);
        EXPECT_TRUE(StartsWith(ui.report, std::string("\nError: Can't Load the Driver ") + choice.entry));
    }
}

// On winxp there is no driver list, so a pick leaves the driver fields as they were and only
// causes one report refresh.
TEST_F(Lists, DriverChoiceOutsideADriverModeOnlyRefreshes) {
    WriteOperatorFiles(dir);
    Start(Machine("winxp", Readers(1)));
    const int reports = ui.reportSets;
    window->OnDriverSelect("QM20DISK.PDR");
    EXPECT_TRUE(Device().driver.driverFileName.empty());
    EXPECT_EQ(Device().driver.usb20PortDriver, 0u);
    EXPECT_EQ(ui.reportSets, reports + 1);
}

// Entries are the characters from '1' upward, so the tenth is ':', the character after '9'.
TEST(DeviceListEntries, RunFromOneToColonForTheTenthDevice) {
    EXPECT_TRUE(app::DeviceListEntries(0).empty());
    EXPECT_EQ(app::DeviceListEntries(3), (std::vector<std::string>{"1", "2", "3"}));
    EXPECT_EQ(app::DeviceListEntries(10),
              (std::vector<std::string>{"1", "2", "3", "4", "5", "6", "7", "8", "9", ":"}));
}

TEST_F(Lists, EveryReaderGetsAnEntry) {
    for (int n : {1, 3, 10}) {
        SCOPED_TRACE(n);
        WriteOperatorFiles(dir);
        Start(Machine("win2k", Readers(n)));
        EXPECT_EQ(Device().table.deviceCount, n);
        EXPECT_EQ(ui.deviceList, app::DeviceListEntries(n));
        EXPECT_EQ(ui.deviceSelected, 0);
    }
}

// An entry selects index entry minus one, so "3" gives 2 and "1" gives 0.
TEST_F(Lists, ChoosingTheThirdOfThreeSelectsIndexTwo) {
    WriteOperatorFiles(dir);
    Start(Machine("win2k", Readers(3)));
    const std::string firstName = ui.deviceName;
    window->OnDeviceSel("3");
    EXPECT_EQ(Device().table.selectedDevice, 2);
    EXPECT_TRUE(ui.boxes.size() == 1u); // the start-up's update-data box only
    EXPECT_NE(ui.deviceName, firstName); // the third reader sits on drive G
    window->OnDeviceSel("1");
    EXPECT_EQ(Device().table.selectedDevice, 0);
    EXPECT_EQ(ui.deviceName, firstName);
}

TEST_F(Lists, WithOneReaderEveryChoiceSelectsIt) {
    WriteOperatorFiles(dir);
    Start(Machine("win98", Readers(1)));
    Device().table.deviceCount = 1;
    window->OnDeviceSel("1");
    EXPECT_EQ(Device().table.selectedDevice, 0);
}

TEST_F(Lists, AnEntryNamingNoReaderSelectsNothing) {
    WriteOperatorFiles(dir);
    Start(Machine("win2k", Readers(3)));
    window->OnDeviceSel("2");
    const int reports = ui.reportSets;
    // Each entry names no reader of three: ':' would be the tenth, "4" is past the count, "0" is
    // below it, and "" and "12" are not one character; the selection stays on index 1 and no
    // report is set.
    for (const char* entry : {":", "4", "0", "", "12"}) {
        window->OnDeviceSel(entry);
        EXPECT_EQ(Device().table.selectedDevice, 1) << entry;
    }
    EXPECT_EQ(ui.reportSets, reports);
}

// Both pass-through systems refuse the pick, leave the selection on the first reader and set the
// list back to it without a new report.
TEST_F(Lists, DeviceChoiceIsRefusedOnThePassThroughLine) {
    for (const char* os : {"winxp", "linux"}) {
        SCOPED_TRACE(os);
        WriteOperatorFiles(dir);
        Start(Machine(os, Readers(2)));
        ASSERT_EQ(Device().table.deviceCount, 2);
        ui.boxes.clear();
        const int reports = ui.reportSets;
        window->OnDeviceSel("2");
        ASSERT_EQ(ui.boxes.size(), 1u);
        EXPECT_EQ(ui.boxes[0].kind, ui::BoxKind::Warning);
        EXPECT_EQ(ui.boxes[0].text, "AP must run under win98 or WinMe with self-driver");
        EXPECT_EQ(Device().table.selectedDevice, 0);
        EXPECT_EQ(ui.deviceSelected, 0) << "the list is back on the reader still selected";
        EXPECT_EQ(ui.deviceList, (std::vector<std::string>{"1", "2"}));
        EXPECT_EQ(ui.reportSets, reports);
    }
}

TEST_F(Lists, RefreshThatFindsNoReaderEmptiesTheDeviceList) {
    auto reader = Readers(1)[0];
    // The Inquiry fault on the second call makes only the refresh below fail; the refresh after it
    // reaches the reader again.
    reader["faults"] = {{"fail", {{"Inquiry", {2}}}}}; // the second refresh does not reach the reader
    StartReady(Machine("winxp", {reader}));
    ASSERT_EQ(ui.deviceList, std::vector<std::string>{"1"});

    window->RefreshDevices();
    EXPECT_TRUE(StartsWith(ui.report, "\nERROR: Device Not Ready when GET DEVICE VERSION!! "
                                      "\n  P/S: After ISP/Verify Device must plug-out first!"));
    // The failed refresh empties both the list and the count and shows no box, only the report
    // lines.
    EXPECT_TRUE(ui.deviceList.empty());
    EXPECT_EQ(Device().table.deviceCount, 0);
    EXPECT_TRUE(ui.boxes.empty());

    window->RefreshDevices();
    EXPECT_EQ(ui.deviceList, std::vector<std::string>{"1"});
    EXPECT_EQ(Device().table.deviceCount, 1);
}

class Switches : public WindowFixture {};

// Each press flips the flag between 0 and 1 without refreshing the report.
TEST_F(Switches, IspEnaAndMsFirmwareToggle) {
    WriteOperatorFiles(dir);
    Start(Machine("winxp", Readers(1)));
    const int reports = ui.reportSets;
    window->OnIspEna();
    EXPECT_EQ(Window().ispEnabled, 1u);
    window->OnIspEna();
    EXPECT_EQ(Window().ispEnabled, 0u);
    window->OnIspMsFw();
    EXPECT_EQ(Window().msFirmwareSelected, 1u);
    window->OnIspMsFw();
    EXPECT_EQ(Window().msFirmwareSelected, 0u);
    EXPECT_EQ(ui.reportSets, reports);
}

// With the self-driver switch on, win98 and winme list the three port drivers with the second
// selected, win2k lists only DARIVA.SYS, and winxp keeps its product-name label with no list.
TEST_F(Switches, SelfDriverSwitchRefillsTheDriverListWithoutRediscovery) {
    const struct {
        const char* os;
        const char* label;
        std::vector<std::string> entries;
        int selected;
        const char* driverFile;
    } cases[] = {
        {"win2k", "Driver Select", {"DARIVA.SYS"}, 0, "DARIVA.SYS"},
        {"winme", "Driver Select", {"QM20DISK.PDR", "QMDKPDRV.PDR", "VA_DOVE.PDR"}, 1, "QMDKPDRV.PDR"},
        {"win98", "Driver Select", {"QM20DISK.PDR", "QMDKPDRV.PDR", "VA_DOVE.PDR"}, 1, "QMDKPDRV.PDR"},
        {"winxp", "Inq.ProductName", {}, -1, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.os);
        WriteOperatorFiles(dir);
        Start(Machine(c.os, Readers(2)));
        const auto devices = Device().table.deviceCount;
        const auto opensBefore = platform->OpenHandleCount();
        window->OnSelfDriverSel();
        EXPECT_EQ(Device().driver.selfDriverSelected, 1u);
        EXPECT_EQ(ui.driverLabel, c.label);
        EXPECT_EQ(ui.driverList, c.entries);
        EXPECT_EQ(ui.driverSelected, c.selected);
        EXPECT_EQ(Device().driver.driverFileName, c.driverFile);
        // An unchanged device count and open-handle count show that the switch did not search for
        // readers again.
        EXPECT_EQ(Device().table.deviceCount, devices);
        EXPECT_EQ(platform->OpenHandleCount(), opensBefore);

        window->OnSelfDriverSel();
        EXPECT_EQ(Device().driver.selfDriverSelected, 0u);
    }
}

} // namespace
} // namespace kestrel::testing
