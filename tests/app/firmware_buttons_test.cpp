/*
 * Clicks the main window's firmware buttons on emulated machines and checks what the operator
 * sees: the boxes, the report, the ISP counters, the readers' flash and the handles left open.
 * GuardCase rows go through Arrange, which builds the machine and ticks the chosen options, and
 * then through Check, which compares the first box and the report. The other tests build their own
 * machines for the self-driver, ASPI, port-driver, memory-stick and multi-reader paths. StartReady
 * rewrites the operator files each time, so an FW.BIN overwritten by one case does not reach the
 * next.
 */
#include "device/ActiveTransport.h"
#include "tests/app/WindowFixture.h"

namespace kestrel::testing {
namespace {

constexpr const char* ProgramBanner = "Internal System Program";
constexpr const char* VerifyBanner = "Verify Firmware Program";
constexpr const char* E9 = "ISP_E9: ISP must run under win98 or WinMe with DRIVER Install.";
constexpr const char* UnknownHardware = "123456"; // normalised to 000000 by discovery

// Counts are printed with %x, so eleven runs show as "b" and sixteen as "10", as
// SixteenProgrammingsCountInHexadecimal expects.
std::string CounterLines(int success, int error, int total) {
    char text[160];
    std::snprintf(text, sizeof text,
                  "\n\nSuccess Number Of ISP: %x\nError   Number Of ISP: %x\nTotal   Number Of ISP: %x", success,
                  error, total);
    return text;
}

// One click of a firmware button on a machine in a given state, and what the operator sees.
struct GuardCase {
    const char* name;
    const char* os;
    int readers;
    const char* hardware;
    // Arrange ticks ena, ms and self through OnIspEna, OnIspMsFw and OnSelfDriverSel, in that
    // order, after the window has started.
    bool ena;
    bool ms;
    bool self;
    const char* box;      // the one box expected ("" = none before the job)
    const char* report;   // what the report must start with ("" = unchanged after a box)
    const char* job;      // the job's banner in the report (nullptr = no job ran)
    // Check accepts only the counter endings 0 0 0, 1 0 1 and 0 1 1, so a row with counterLines
    // set expects at most one run.
    bool counterLines;    // the report ends with the counter lines
    std::vector<std::string> drivers = {}; // installed on the machine
    bool aspi = false;                     // the ASPI library with one host adapter
};

// The port driver file that the Windows 9x and Me rows install; without it those systems report a
// driver that cannot load.
const std::vector<std::string> PortDriver = {"QMDKPDRV.PDR"};

class FirmwareButtons : public WindowFixture {
protected:
    void Arrange(const GuardCase& c) {
        auto scenario = Machine(c.os, Readers(c.readers, c.hardware), c.drivers);
        if (c.aspi) scenario["aspi"] = {{"adapters", 1}};
        StartReady(scenario);
        if (c.ena) window->OnIspEna();
        if (c.ms) window->OnIspMsFw();
        if (c.self) window->OnSelfDriverSel();
        // Discovery must have found the case's readers, unless the driver could not be opened; an
        // unsupported system has no transport at all.
        const auto& record = Device().table.records[0];
        if (device::ActiveTransport(Device().osKind, Device().driver)) {
            EXPECT_TRUE(c.readers == 0 || record.present || Window().openStatus != 0) << "discovery found no reader";
        }
        // Boxes raised by ticking the options are dropped, so Check sees only those of the click
        // itself.
        ui.boxes.clear();
    }
    void Check(const GuardCase& c, int reportsBefore) {
        // When no box is named and a job runs, the job's own boxes go unchecked; with neither a
        // box nor a job, no box at all may appear.
        if (*c.box) {
            ASSERT_FALSE(ui.boxes.empty());
            EXPECT_EQ(ui.boxes[0].text, c.box);
            EXPECT_EQ(ui.boxes[0].caption, ui::texts::ApplicationName);
        } else if (!c.job) {
            EXPECT_TRUE(ui.boxes.empty());
        }
        // A row refused by a box, with no report text and no job, must not write the report again;
        // reportSets taken before the click must not move.
        if (!*c.report && !c.job && *c.box) {
            EXPECT_EQ(ui.reportSets, reportsBefore);
        }
        if (*c.report) {
            EXPECT_TRUE(StartsWith(ui.report, c.report)) << ui.report;
        }
        if (c.job) {
            EXPECT_NE(ui.report.find(c.job), std::string::npos) << ui.report;
        }
        // The report must end with one of the three counter endings exactly when the row says so;
        // "9x driver missing", for one, refuses the job yet still ends with them.
        EXPECT_EQ(EndsWith(ui.report, CounterLines(0, 0, 0)) || EndsWith(ui.report, CounterLines(1, 0, 1)) ||
                      EndsWith(ui.report, CounterLines(0, 1, 1)),
                  c.counterLines)
            << ui.report;
    }
};

// Program button rows. Ticking the MS firmware on XP and 2000 draws E9. Windows 2000 refuses two
// readers, while XP programs with them. The hardware revision is checked on XP, Linux, 2000 and
// Me, but not on 9x or with the self driver on XP.
const GuardCase IspCases[] = {
    {"unsupported", "nt4", 1, "611843", true, false, false,
     "ISP_E1: ISP must run under win98 or WinMe or Win2K or WinXP", "", nullptr, false},
    {"not armed", "winxp", 1, "611843", false, false, false,
     "ISP_E2: Before ISP, Please select the [ISP_ena] first!!!", "", nullptr, false},
    {"xp ms", "winxp", 1, "611843", true, true, false, E9, "", nullptr, false},
    {"xp unknown hardware", "winxp", 1, UnknownHardware, true, false, false,
     "ISP_E8: ISP must run under win98 or WinMe or WIN2K with DRIVER Install.", "", nullptr, false},
    {"xp self skips the check", "winxp", 1, UnknownHardware, true, false, true, "", "", ProgramBanner, true},
    {"xp hv1", "winxp", 1, "611843", true, false, false, "", "", ProgramBanner, true},
    {"xp 61 38", "winxp", 1, "613800", true, false, false, "", "", ProgramBanner, true},
    {"xp group a", "winxp", 1, "580701", true, false, false, "", "", ProgramBanner, true},
    {"xp group c", "winxp", 1, "564000", true, false, false, "", "", ProgramBanner, true},
    {"xp two readers", "winxp", 2, "611843", true, false, false, "", "", ProgramBanner, true},
    {"linux unknown hardware", "linux", 1, UnknownHardware, true, false, false,
     "ISP_E8: ISP must run under win98 or WinMe or WIN2K with DRIVER Install.", "", nullptr, false},
    {"linux hv1", "linux", 1, "611843", true, false, false, "", "", ProgramBanner, true},
    {"2k ms", "win2k", 1, "611843", true, true, false, E9, "", nullptr, false},
    {"2k unknown hardware", "win2k", 1, UnknownHardware, true, false, false,
     "ISP_E7: ISP must run under win98 or WinMe or WIN2K with DRIVER Install.", "", nullptr, false},
    {"2k two readers", "win2k", 2, "611843", true, false, false,
     "ISP_E8: There are more then one USB device were detected!!!\n        ISP can't process normally!!! ", "",
     nullptr, false},
    {"2k one reader", "win2k", 1, "611843", true, false, false, "", "", ProgramBanner, true},
    {"2k self driver missing", "win2k", 1, "611843", true, false, true, "",
     "\nISP_E6: Can't Load the Driver : DARIVA.SYS", nullptr, false},
    {"me unknown hardware", "winme", 1, UnknownHardware, true, false, false,
     "ISP_E5: ISP must run under win98 or WinMe or WIN2K with DRIVER Install.", "", nullptr, false, {}, true},
    {"me ms without driver", "winme", 1, "611843", true, true, false, E9, "", nullptr, false, {}, true},
    {"me self driver missing", "winme", 1, "611843", true, false, true, "",
     "\nISP_E4: Can't Load the Driver : QMDKPDRV.PDR\n\nSuccess", nullptr, true},
    {"9x driver missing", "win98", 1, "611843", true, false, false, "",
     "\nISP_E3: Can't Load the Driver : QMDKPDRV.PDR\n\nSuccess", nullptr, true},
    {"9x unknown hardware is not checked", "win95", 1, UnknownHardware, true, false, false, "",
     "\nISP_E3: Can't Load the Driver : QMDKPDRV.PDR", nullptr, true},
    {"9x ms driver missing", "win98", 1, "611843", true, true, false, "",
     "\nISP_E3: Can't Load the Driver : QMDKPDRV.PDR", nullptr, true},
    {"9x port driver", "win98", 1, "611843", true, false, false, "", "", ProgramBanner, true, PortDriver},
    {"9x port driver, unknown hardware", "win98", 1, UnknownHardware, true, false, false, "", "", ProgramBanner, true,
     PortDriver},
    {"me self port driver", "winme", 1, "611843", true, false, true, "", "", ProgramBanner, true, PortDriver},
};

TEST_F(FirmwareButtons, ProgrammingGuards) {
    for (const auto& c : IspCases) {
        SCOPED_TRACE(c.name);
        Arrange(c);
        const int reports = ui.reportSets;
        // Counters are read after Arrange, so a refused click is shown to leave the total where
        // start-up put it.
        const auto counters = Counters();
        window->OnIsp();
        Check(c, reports);
        if (!c.job) {
            EXPECT_EQ(Counters().total, counters.total);
            EXPECT_FALSE(Window().lastJobSucceeded);
        }
    }
}

// Verify button rows. Unlike programming, verify skips the hardware check on XP and runs on
// Windows 2000 with two readers. It never prints counter lines, not even when the driver cannot
// load.
const GuardCase VerifyCases[] = {
    {"unsupported", "nt4", 1, "611843", true, false, false,
     "Verify must run under win98 or WinMe or Win2K Oor WinXP with self-driver", "", nullptr, false},
    {"not armed", "winxp", 1, "611843", false, false, false,
     "Before Verify Firmware, Please select the [ISP_ena] first!!!", "", nullptr, false},
    {"xp ms", "winxp", 1, "611843", true, true, false, E9, "", nullptr, false},
    {"xp unknown hardware is not checked", "winxp", 1, UnknownHardware, true, false, false, "", "", VerifyBanner,
     false},
    {"xp two readers", "winxp", 2, "611843", true, false, false, "", "", VerifyBanner, false},
    {"linux", "linux", 1, "611843", true, false, false, "", "", VerifyBanner, false},
    {"2k ms", "win2k", 1, "611843", true, true, false, E9, "", nullptr, false},
    {"2k", "win2k", 2, "611843", true, false, false, "", "", VerifyBanner, false},
    {"2k self driver missing", "win2k", 1, "611843", true, false, true, "",
     "\nCan't Load the Driver : DARIVA.SYS", nullptr, false},
    {"me ms without driver", "winme", 1, "611843", true, true, false, E9, "", nullptr, false},
    {"me", "winme", 1, "611843", true, false, false, "", "", VerifyBanner, false},
    {"me self driver missing", "winme", 1, "611843", true, false, true, "",
     "\nCan't Load the Driver : QMDKPDRV.PDR", nullptr, false},
    {"9x driver missing", "win98", 1, "611843", true, false, false, "",
     "\nCan't Load the Driver : QMDKPDRV.PDR", nullptr, false},
    {"9x port driver", "win98", 1, "611843", true, false, false, "", "", VerifyBanner, false, PortDriver},
    {"me self port driver", "winme", 1, "611843", true, false, true, "", "", VerifyBanner, false, PortDriver},
    {"me ms without the self driver", "winme", 1, "611843", true, true, false, E9, "", nullptr, false, PortDriver},
};

TEST_F(FirmwareButtons, VerifyGuards) {
    for (const auto& c : VerifyCases) {
        SCOPED_TRACE(c.name);
        Arrange(c);
        const int reports = ui.reportSets;
        window->OnVerify();
        Check(c, reports);
        // Verify never counts as an ISP run, so the total stays zero even when the job succeeds.
        EXPECT_EQ(Counters().total, 0u);
    }
}

TEST_F(FirmwareButtons, SuccessfulProgrammingEndsWithTheCounterLines) {
    StartReady(Machine("winxp", Readers(1)));
    window->OnIspEna();
    window->OnIsp();
    EXPECT_TRUE(Window().lastJobSucceeded) << ui.report;
    EXPECT_TRUE(ui.boxes.empty());
    EXPECT_TRUE(EndsWith(ui.report, CounterLines(1, 0, 1))) << ui.report;
    // The report on screen must be the session log's whole text.
    EXPECT_EQ(ui.report, session->log.text);
    EXPECT_EQ(Device().familyCode, "611843");
    // The reader took the image: its type and marker lead the flash.
    const auto& flash = platform->GetMachine().Readers()[0].Flash();
    // WriteOperatorFiles put 0x02 and 0xFE at the head of FW.BIN.
    EXPECT_EQ(flash[0], 0x02);
    EXPECT_EQ(flash[1], 0xFE);
}

TEST_F(FirmwareButtons, SixteenProgrammingsCountInHexadecimal) {
    StartReady(Machine("winxp", Readers(1)));
    window->OnIspEna();
    // Sixteen runs share one session and the counters carry from run to run, so run 11 ends with b
    // and run 16 with 10.
    for (int run = 1; run <= 16; ++run) {
        window->OnIsp();
        ASSERT_TRUE(Window().lastJobSucceeded) << "run " << run << ui.report;
        if (run == 11) {
            EXPECT_TRUE(EndsWith(ui.report, CounterLines(11, 0, 11)));
        }
    }
    EXPECT_TRUE(EndsWith(ui.report, "\n\nSuccess Number Of ISP: 10\nError   Number Of ISP: 0\nTotal   Number Of ISP: 10"))
        << ui.report;
    EXPECT_TRUE(ui.boxes.empty());
}

TEST_F(FirmwareButtons, FailedProgrammingCountsAnError) {
    auto reader = Readers(1)[0];
    // The fault list gives VerifyCode three scripted statuses, enough to make the run fail; a
    // failed run adds one error and one to the total, and raises a box.
    reader["faults"] = {{"status", {{"VerifyCode", {"0x33", "0x33", "0x33"}}}}};
    StartReady(Machine("winxp", {reader}));
    window->OnIspEna();
    window->OnIsp();
    EXPECT_FALSE(Window().lastJobSucceeded);
    EXPECT_FALSE(ui.boxes.empty());
    EXPECT_TRUE(EndsWith(ui.report, CounterLines(0, 1, 1))) << ui.report;
}

TEST_F(FirmwareButtons, Win2KRefusesWhenItsOwnDiscoveryFindsNoReader) {
    auto reader = Readers(1)[0];
    reader["faults"] = {{"fail", {{"Inquiry", {2}}}}}; // the button's discovery does not reach it
    StartReady(Machine("win2k", {reader}));
    window->OnIspEna();
    const int reports = ui.reportSets;
    window->OnIsp();
    // The refusal is a single warning box: the report is not written, nothing is counted and the
    // flash keeps its erased 0xFF.
    ASSERT_EQ(ui.boxes.size(), 1u);
    EXPECT_EQ(ui.boxes[0].kind, ui::BoxKind::Warning);
    EXPECT_EQ(ui.boxes[0].text, "Error: Unknow error happen!!!");
    EXPECT_EQ(ui.reportSets, reports);
    EXPECT_EQ(Counters().total, 0u);
    EXPECT_EQ(platform->GetMachine().Readers()[0].Flash()[0], 0xFF);
}

TEST_F(FirmwareButtons, Win2KWithTwoReadersProgramsNothing) {
    StartReady(Machine("win2k", Readers(2)));
    window->OnIspEna();
    window->OnIsp();
    // Two readers on Windows 2000 give an information box and leave every reader's flash erased.
    ASSERT_EQ(ui.boxes.size(), 1u);
    EXPECT_EQ(ui.boxes[0].kind, ui::BoxKind::Information);
    EXPECT_EQ(Counters().total, 0u);
    for (auto& reader : platform->GetMachine().Readers()) EXPECT_EQ(reader.Flash()[0], 0xFF);
}

// Windows 2000 with SelfDriverSel checked: the jobs go through the self driver DARIVA.SYS.
struct SelfDriverCase {
    const char* name;
    std::vector<nlohmann::json> readers;
    std::vector<std::string> drivers;
    // Drivers the scenario marks busy; "program, driver busy" expects the same E6 report as a
    // missing DARIVA.SYS.
    std::vector<std::string> busy;
    char button;            // 'p' WIN9xISP, 'v' WIN9xVER, 'g' GetInfo
    ui::BoxKind boxKind;
    const char* box;        // "" = no box
    const char* report;     // what the report starts with ("" = any)
    const char* job;        // the job's banner (nullptr = no job ran)
    int counterLines;       // -1 none, else the success count shown with total 1 (0: 0 0 0)
    // Checked through the first reader's first flash byte: 0x02 when programmed, 0xFF when erased.
    bool programmed;        // the first reader took the image
};

TEST_F(FirmwareButtons, Win2KWithTheSelfDriver) {
    const std::vector<std::string> dariva = {"DARIVA.SYS"};
    auto unreachable = Readers(1)[0];
    unreachable["faults"] = {{"fail", {{"Inquiry", {2}}}}}; // the button's discovery does not reach it
    // Only a single reachable reader with DARIVA.SYS installed and free is programmed; a refresh
    // without the driver raises an error box as well as its report.
    const SelfDriverCase cases[] = {
        {"program", Readers(1), dariva, {}, 'p', ui::BoxKind::Plain, "", "", ProgramBanner, 1, true},
        {"program two readers", Readers(2), dariva, {}, 'p', ui::BoxKind::Information,
         "ISP_E8: There are more then one USB device were detected!!!\n        ISP can't process normally!!! ", "",
         nullptr, -1, false},
        {"program, no reader found", {unreachable}, dariva, {}, 'p', ui::BoxKind::Warning,
         "Error: Unknow error happen!!!", "", nullptr, -1, false},
        {"program, driver missing", Readers(1), {}, {}, 'p', ui::BoxKind::Plain, "",
         "\nISP_E6: Can't Load the Driver : DARIVA.SYS", nullptr, -1, false},
        {"program, driver busy", Readers(1), dariva, dariva, 'p', ui::BoxKind::Plain, "",
         "\nISP_E6: Can't Load the Driver : DARIVA.SYS", nullptr, -1, false},
        {"verify", Readers(1), dariva, {}, 'v', ui::BoxKind::Plain, "", "", VerifyBanner, -1, false},
        {"verify, driver missing", Readers(1), {}, {}, 'v', ui::BoxKind::Plain, "",
         "\nCan't Load the Driver : DARIVA.SYS", nullptr, -1, false},
        {"refresh, driver missing", Readers(1), {}, {}, 'g', ui::BoxKind::Error,
         "Error!!! Device not ready Or Error Driver select",
         "\nError: Can't Load the Driver DARIVA.SYS\n  P/S: Device Not Ready Or Error Driver select.", nullptr, -1,
         false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto scenario = Machine("win2k", c.readers, c.drivers);
        scenario["busyDrivers"] = c.busy;
        StartReady(scenario);
        // A verify compares with the erased flash.
        if (c.button == 'v') dir.WriteBytes("FW.BIN", std::vector<uint8_t>(4096, 0xFF));
        window->OnIspEna();
        window->OnSelfDriverSel();
        // Ticking SelfDriverSel names DARIVA.SYS as the driver even on a machine where it is not
        // installed; loading it is left to the button.
        EXPECT_EQ(Device().driver.driverFileName, "DARIVA.SYS");
        ui.boxes.clear();

        if (c.button == 'p') window->OnIsp();
        else if (c.button == 'v') window->OnVerify();
        else window->RefreshDevices();

        if (*c.box) {
            ASSERT_EQ(ui.boxes.size(), 1u);
            EXPECT_EQ(ui.boxes[0].kind, c.boxKind);
            EXPECT_EQ(ui.boxes[0].text, c.box);
        } else {
            EXPECT_TRUE(ui.boxes.empty()) << ui.boxes[0].text;
        }
        if (*c.report) {
            EXPECT_TRUE(StartsWith(ui.report, c.report)) << ui.report;
        }
        if (c.job) {
            EXPECT_NE(ui.report.find(c.job), std::string::npos) << ui.report;
        }
        // A run counts as succeeded exactly when its banner is expected, refresh rows included.
        EXPECT_EQ(Window().lastJobSucceeded, c.job != nullptr) << ui.report;
        if (c.counterLines >= 0) {
            EXPECT_TRUE(EndsWith(ui.report, CounterLines(c.counterLines, 0, c.counterLines))) << ui.report;
        } else {
            EXPECT_EQ(ui.report.find("Number Of ISP"), std::string::npos) << ui.report;
        }
        // Only the "program" row writes the image, whose first byte 0x02 replaces the erased 0xFF.
        EXPECT_EQ(platform->GetMachine().Readers()[0].Flash()[0], c.programmed ? 0x02 : 0xFF);
        // Every handle the button opened, a driver's included, must be closed again whether or not
        // the job ran.
        EXPECT_EQ(platform->OpenHandleCount(), 0);
    }
}

// Windows Me without SelfDriverSel: the readers are reached through the ASPI library.
TEST_F(FirmwareButtons, WinMeThroughAspi) {
    // Rows for Windows Me without the self driver; "program without the library" still starts the
    // job and puts the library load failure in the report.
    const struct {
        const char* name;
        const char* hardware;
        bool aspi;        // the library is installed
        bool verify;
        const char* box;  // "" = none
        const char* job;  // the job's banner (nullptr = no job ran)
        const char* line; // in the report
    } cases[] = {
        {"program", "611843", true, false, "", ProgramBanner, "SUCCESS! ISP STATUS:5a [Verify Data sucessfull]"},
        {"verify", "611843", true, true, "", VerifyBanner, "SUCCESS! Verify STATUS:5a [Verify Data sucessfull]"},
        {"unknown hardware", UnknownHardware, true, false,
         "ISP_E5: ISP must run under win98 or WinMe or WIN2K with DRIVER Install.", nullptr, ""},
        {"program without the library", "611843", false, false, "", ProgramBanner,
         "Load WNASPI32.DLL or Get Function Address Fail!!!"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto scenario = Machine("winme", Readers(1, c.hardware));
        if (c.aspi) scenario["aspi"] = {{"adapters", 1}};
        StartReady(scenario);
        if (c.verify) dir.WriteBytes("FW.BIN", std::vector<uint8_t>(4096, 0xFF));
        if (c.aspi) {
            // With the library present, start-up discovery found the one reader.
            ASSERT_EQ(Device().table.deviceCount, 1);
        } else {
            // As if found before the library went away.
            Device().table.records[0].present = 1;
            Device().table.records[0].hardwareRevision = {0x61, 0x18, 0x43};
        }
        // ISP_ena is ticked first; without it both buttons refuse with a box, as the "not armed"
        // rows show.
        window->OnIspEna();
        ui.boxes.clear();
        c.verify ? window->OnVerify() : window->OnIsp();
        if (*c.box) {
            ASSERT_FALSE(ui.boxes.empty());
            EXPECT_EQ(ui.boxes[0].text, c.box);
        }
        if (c.job) {
            EXPECT_NE(ui.report.find(c.job), std::string::npos) << ui.report;
        }
        EXPECT_NE(ui.report.find(c.line), std::string::npos) << ui.report;
        EXPECT_EQ(platform->OpenHandleCount(), 0);
    }
}

TEST_F(FirmwareButtons, APortDriverJobRefusedBeforeItsSequenceStillReleasesTheDriver) {
    StartReady(Machine("win98", Readers(1), PortDriver));
    // FW.BIN becomes an image of a kind no reader takes, so programming is refused before its
    // sequence starts.
    dir.WriteBytes("FW.BIN", {0x09, 0x77, 1, 2, 3}); // a kind no reader takes
    window->OnIspEna();
    for (bool verify : {false, true}) {
        // For verify, DEVICE.TXT names NONE.BIN, a file never written, and OnUserIspInfo rereads
        // it before the click.
        dir.Write("DEVICE.TXT", verify ? "ISP_ROMCODE = \"NONE.BIN\";\n" : DeviceTxt);
        window->OnUserIspInfo();
        verify ? window->OnVerify() : window->OnIsp();
        EXPECT_FALSE(Window().lastJobSucceeded);
        // The port driver loaded for the job must be released on each refusal.
        EXPECT_EQ(platform->OpenHandleCount(), 0) << (verify ? "verify" : "program");
    }
}

TEST_F(FirmwareButtons, XpWithTwoReadersProgramsTheSelectedOne) {
    StartReady(Machine("winxp", Readers(2)));
    window->OnIspEna();
    window->OnIsp();
    ASSERT_TRUE(Window().lastJobSucceeded) << ui.report;
    const auto& readers = platform->GetMachine().Readers();
    // Only the first reader takes the image; the second keeps its erased first byte.
    EXPECT_EQ(readers[0].Flash()[0], 0x02);
    EXPECT_EQ(readers[1].Flash()[0], 0xFF);
}

TEST_F(FirmwareButtons, VerifyOfMatchingFirmwareSucceedsWithoutCounterLines) {
    StartReady(Machine("winxp", Readers(1)));
    dir.WriteBytes("FW.BIN", std::vector<uint8_t>(4096, 0xFF)); // the reader's flash is erased
    window->OnIspEna();
    window->OnVerify();
    EXPECT_TRUE(Window().lastJobSucceeded) << ui.report;
    EXPECT_TRUE(ui.boxes.empty());
    // A successful verify leaves the counters out of the report altogether.
    EXPECT_EQ(ui.report.find("Number Of ISP"), std::string::npos);
}

TEST_F(FirmwareButtons, MemoryStickFirmwareOnWindows98) {
    StartReady(Machine("win98", Readers(1), PortDriver));
    // MS_ISP_ROMCODE names MS.BIN as the memory-stick image; OnUserIspInfo rereads DEVICE.TXT so
    // that the new line is taken up.
    dir.Write("DEVICE.TXT", std::string(DeviceTxt) + "MS_ISP_ROMCODE = \"MS.BIN\";\n");
    const std::vector<uint8_t> image(20000, 0x5C);
    dir.WriteBytes("MS.BIN", image);
    window->OnUserIspInfo();
    window->OnIspEna();
    // OnIspMsFw makes the program button write MS.BIN rather than FW.BIN.
    window->OnIspMsFw();
    ui.boxes.clear();

    window->OnIsp();
    EXPECT_TRUE(Window().lastJobSucceeded) << ui.report;
    EXPECT_TRUE(ui.boxes.empty());
    EXPECT_NE(ui.report.find("MS Internal System Program"), std::string::npos) << ui.report;
    EXPECT_TRUE(EndsWith(ui.report, CounterLines(0, 0, 0))) << "the ISP counters are the main firmware's";
    const auto& reader = platform->GetMachine().Readers()[0];
    // The whole image must lead the reader's memory-stick flash, while its main flash stays
    // erased.
    EXPECT_TRUE(std::equal(image.begin(), image.end(), reader.MsFlash().begin()));
    EXPECT_EQ(reader.Flash()[0], 0xFF);

    // Verify then runs against the same MS.BIN; it must print no counters and leave no handle
    // open.
    window->OnVerify();
    EXPECT_TRUE(Window().lastJobSucceeded) << ui.report;
    EXPECT_NE(ui.report.find("SUCCESS! ISP STATUS:a5 [Verify Data sucessfull]"), std::string::npos) << ui.report;
    EXPECT_EQ(ui.report.find("Number Of ISP"), std::string::npos);
    EXPECT_EQ(platform->OpenHandleCount(), 0);
}

} // namespace
} // namespace kestrel::testing
