/*
 * Drives the firmware programming and verify jobs end to end against an emulated Windows XP
 * machine with one card reader. Each test checks what the job leaves behind: the bytes in the
 * reader's flash, the serial counter file, the update log, message boxes and the command trace.
 * Tests write the ROM image, the 12-byte string address file and SERIAL.TXT into a temporary
 * folder, plug a reader of a chosen hardware revision, then call Program or Verify once or twice.
 * Plug rebuilds the session and job context and clears the trace after discovery, so every trace
 * or request check sees only what the job sent. The counters in update survive Plug, so tests that
 * loop must reset them by hand.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <vector>

#include "device/FamilyCode.h"
#include "emulator/Trace.h"
#include "platform/Sha256.h"
#include "tests/support/EmulatedSession.h"
#include "tests/support/NothingLeftOpen.h"
#include "tests/support/RecordingUi.h"
#include "tests/support/TempDir.h"
#include "update/FirmwareJobs.h"

namespace kestrel::update {
namespace {

using nlohmann::json;
using Revision = std::array<uint8_t, 3>;
// Hardware revisions given to the emulated reader; Plug checks that discovery reports each one
// unchanged and that the family code derived from it is the one Program later passes to the job.
constexpr Revision Hv1{0x61, 0x18, 0x43};
constexpr Revision GroupA{0x58, 0x07, 0x00};
constexpr Revision GroupB{0x57, 0x40, 0x00};
constexpr Revision GroupC{0x56, 0x00, 0x00};
constexpr Revision Other{0x61, 0x13, 0x47};

// Every report block is framed by a line of 56 '=' characters; ProgramHead is the framed title the
// programming job logs first.
const std::string Separator(56, '=');
const std::string ProgramHead = Separator + "\n==  Internal System Program Ver1.60             \n" + Separator;

// Keys handed to session->Requests to pick out the program and the verify requests from everything
// the job sent.
constexpr const char* ProgramCdb = "06b1";
constexpr const char* VerifyCdb = "06b2";

// The emulated PC a job runs on: one reader on E: on the pass-through line.
struct ReaderSetup {
    // The defaults give a reader of the Other revision, a fixed date, no injected faults and
    // erased flash.
    Revision revision = Other;
    // The emulated machine's date; the expected serial in the first test and the year check both
    // depend on it.
    std::string date = "2026-03-16";
    // Passed to the emulator as the reader's fault script, keyed by command name, as the cases in
    // FailedRunLeavesSerialFileUntouched show.
    json faults = json::object();
    std::string flashFile; // in the work folder; none leaves the flash erased
};

class FirmwareJobTest : public ::testing::Test {
protected:
    // dir is declared first so it outlives session and context; data and update are not touched by
    // Plug, so they carry over when a test plugs again.
    testing::TempDir dir;
    info::UpdateData data;
    UpdateState update;
    std::unique_ptr<testing::EmulatedSession> session;
    std::unique_ptr<JobContext> context;

    // Every test starts with the default reader, then names the image and address files in the
    // fixed-size buffers the job reads; strcpy needs room for at least seven bytes in each.
    FirmwareJobTest() {
        Plug({});
        std::strcpy(data.romCodeFile.data(), "FW.BIN");
        std::strcpy(data.addressFile.data(), "FW.adr");
    }

    // Builds the machine with this reader and fills the device table as discovery does. The
    // trace starts after discovery, so it holds only what the job sent.
    void Plug(const ReaderSetup& setup) {
        // The context is dropped first because it was built from the old session's parts; it must
        // not outlive them while the session is replaced.
        context.reset();
        session.reset();
        // One reader on slot E with its revision as hex text; a flash key is only added when a
        // file is named, otherwise the reader starts with erased flash.
        json reader{{"slots", {"E"}}, {"hardwareRevision", RevisionText(setup.revision)}, {"faults", setup.faults}};
        if (!setup.flashFile.empty()) reader["flash"] = setup.flashFile;
        session = std::make_unique<testing::EmulatedSession>(
            json{{"os", "winxp"}, {"date", setup.date}, {"readers", json::array({reader})}}, testing::Line::PassThrough,
            dir.Path());
        auto& s = *session;
        // The job context joins the session's transports, device, platform, UI and log with the
        // fixture's data and update.
        context = std::make_unique<JobContext>(
            JobContext{dir.Path(), s.transports, s.device, data, s.platform, s.ui, s.log, update});
        // Discovery fills the device table the job reads; these checks stop a test early if the
        // revision or family code came back different.
        EXPECT_EQ(s.Discover(), device::DiscoveryResult::Found);
        EXPECT_EQ(s.device.table.records[0].hardwareRevision, setup.revision);
        EXPECT_EQ(s.device.familyCode, device::FamilyCodeOf(setup.revision));
        // After this, the trace and the request list hold only the job's own commands.
        s.ClearTrace();
    }
    // Plugs a default reader with only the revision changed.
    void SetReader(const Revision& revision) {
        ReaderSetup setup;
        setup.revision = revision;
        Plug(setup);
    }

    // The parts of the session the tests look at.
    testing::RecordingUi& Ui() { return session->ui; }
    ui::UpdateLog& Log() { return session->log; }
    device::DeviceState& Device() { return session->device; }
    // Empty text means the job sent nothing to the reader.
    std::string TraceText() const { return session->trace.str(); }

    // Passes the family code that discovery derived, as a caller of the job would.
    bool Program() { return ProgramFirmwareJob(*context, session->device.familyCode); }
    bool Verify() { return VerifyFirmwareJob(*context); }

    // Fills size bytes with i*31+1 (wrapping at 256) so personalised bytes stand out from the
    // file, then sets byte 0 to the image type and byte 1 to the marker; the cases vary these two
    // bytes to choose what each reader accepts.
    std::vector<uint8_t> WriteImage(uint8_t type, uint8_t marker, size_t size = 4096) {
        std::vector<uint8_t> bytes(size);
        for (size_t i = 0; i < size; ++i) bytes[i] = static_cast<uint8_t>(i * 31 + 1);
        bytes[0] = type;
        bytes[1] = marker;
        dir.WriteBytes("FW.BIN", bytes);
        return bytes;
    }

    // Writes each number as a 32-bit little-endian word, 12 bytes in all; 256, for example,
    // becomes 00 01 00 00.
    void WriteAddress(int32_t base, int32_t index, int32_t stride) {
        std::vector<uint8_t> bytes;
        for (int32_t v : {base, index, stride}) {
            for (int i = 0; i < 4; ++i) bytes.push_back(static_cast<uint8_t>(static_cast<uint32_t>(v) >> (8 * i)));
        }
        dir.WriteBytes("FW.adr", bytes);
    }

    // The job's working copy of the image; when it still equals the file, the job stopped before
    // personalising anything.
    std::vector<uint8_t> ImageHeld(size_t size) const {
        return {update.romImage.bytes.begin(), update.romImage.bytes.begin() + static_cast<std::ptrdiff_t>(size)};
    }

    // The first size bytes of the reader's flash.
    std::vector<uint8_t> Programmed(size_t size) const {
        // Reads the emulated reader's flash, so it shows what actually landed there.
        const auto& flash = session->platform.GetMachine().Readers()[0].Flash();
        return {flash.begin(), flash.begin() + static_cast<std::ptrdiff_t>(size)};
    }

private:
    // Hex text of the three revision bytes, the form the emulator description takes.
    static std::string RevisionText(const Revision& revision) {
        return emulator::HexText(revision.data(), revision.size());
    }
};

TEST_F(FirmwareJobTest, ProgramsThePersonalisedImageAndAdvancesTheCounter) {
    // A group C reader with an address file, so the image is personalised with the vendor id and
    // the serial the job builds.
    SetReader(GroupC);
    auto expected = WriteImage(5, 0xFE);
    WriteAddress(256, 3, 200);
    dir.Write("SERIAL.TXT", "0x5 0x12 0x345");
    data.vid = 0x1234;
    data.vidValid = 1;

    EXPECT_TRUE(Program());

    // vid at base + 6 + 138, the serial descriptor at base + 6 + 3 x 200.
    expected[400] = 0x34;
    // Worked offsets with base 256, index 3 and stride 200: vid at 256 + 6 + 138 = 400, low byte
    // first; the descriptor at 256 + 6 + 3 x 200 = 862.
    expected[401] = 0x12;
    const std::string serial = "0AA330120345"; // 16 March 2026
    // Descriptor head: length 26 = 2 head bytes + 12 characters x 2 bytes, followed by 3; each
    // serial character then follows as a low byte with a zero high byte.
    const uint8_t head[] = {26, 3};
    std::copy(std::begin(head), std::end(head), expected.begin() + 862);
    for (size_t i = 0; i < 12; ++i) {
        expected[864 + 2 * i] = static_cast<uint8_t>(serial[i]);
        expected[865 + 2 * i] = 0;
    }
    // Compares the whole 4096-byte image in flash; apart from those offsets it must match the file
    // byte for byte.
    EXPECT_EQ(Programmed(expected.size()), expected);
    // After success the file is rewritten: first field as 0xa, counter 0x345 moved on to 0x346,
    // and every field followed by a space.
    EXPECT_EQ(dir.Read("SERIAL.TXT"), "0xa 0x12 0x346 ");
    EXPECT_EQ(update.counters.success, 1u);
    // The report shows the fields as read before the run, with CEM padded to two digits and CNT to
    // four, then the image name, an empty driver name and the serial.
    const std::string report = ProgramHead + "\n==  CEM= 0x0a || PC= 0x12 || CNT= 0x0345" +
                               "\n==  ROMCODE = FW.BIN || VxD DRIVER =  \n" + Separator +
                               "\nSERIAL NUMBER: 0AA330120345\n" + Separator;
    EXPECT_EQ(Log().text.substr(0, report.size()), report);
    EXPECT_TRUE(Ui().boxes.empty());
}

TEST_F(FirmwareJobTest, FailedRunLeavesSerialFileUntouched) {
    struct Case {
        const char* name;
        json faults;
        char driveLetter; // the letter the device table names
        uint32_t errors;  // added to the error counter
        std::string lastLine;
    };
    // Each case fails at a different stage: opening the drive, entering the loader, writing, and
    // verify answering 0x33 three times; only the write and verify failures add to the error
    // counter.
    const Case cases[] = {
        {.name = "drive cannot be opened", .faults = json::object(), .driveLetter = 'G', .errors = 0,
         .lastLine = "ERROR: Access Disk Drive Failed!!!"},
        {.name = "loader not entered", .faults = {{"fail", {{"EnterIsp", {1}}}}}, .driveLetter = 'E', .errors = 0,
         .lastLine = "Error!!! JMP ISP STATUS ERROR!!!"},
        {.name = "write refused", .faults = {{"fail", {{"ProgramCode", {1}}}}}, .driveLetter = 'E', .errors = 1,
         .lastLine = "Error!!! ISP TRANSFER DATA ERROR WHEN PROGRAMING CODE!!!"},
        {.name = "verify mismatch three times", .faults = {{"status", {{"VerifyCode", {"0x33", "0x33", "0x33"}}}}},
         .driveLetter = 'E', .errors = 1, .lastLine = "Error!!! ISP Data Verify Error, Program Fail!!!"},
    };
    // Image and address are written once; SERIAL.TXT and the counters are restored on every pass.
    WriteImage(1, 0xFE);
    WriteAddress(256, 3, 200);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        dir.Write("SERIAL.TXT", "0x5 0x12 0x345");
        // Plug does not rebuild update, so the previous case's counters must be cleared here.
        update.counters = {};
        ReaderSetup setup;
        setup.faults = c.faults;
        Plug(setup);
        // Overwrites the drive letter discovery found, so the job tries to open a drive the
        // machine does not have.
        Device().table.records[0].driveLetters[0] = static_cast<uint8_t>(c.driveLetter);

        EXPECT_FALSE(Program());
        EXPECT_EQ(update.counters.success, 0u);
        EXPECT_EQ(update.counters.error, c.errors);
        // Compares only the text after the last newline, the job's final log line.
        EXPECT_EQ(Log().text.substr(Log().text.rfind('\n') + 1), c.lastLine);
        EXPECT_EQ(dir.Read("SERIAL.TXT"), "0x5 0x12 0x345");
        // Every failure path must also release whatever it opened on the platform.
        testing::ExpectNothingLeftOpen(session->platform);
    }
}

TEST_F(FirmwareJobTest, UserSerialIsReadButNeverAdvanced) {
    WriteImage(1, 0xFE);
    WriteAddress(256, 3, 200);
    // A valid user serial replaces the built one in the report, while SERIAL.TXT must still exist
    // and is written back unchanged.
    data.serialValid = 1;
    data.serialText = {'U', 'S', 'E', 'R'};

    // SERIAL.TXT is still required and validated.
    EXPECT_FALSE(Program());
    EXPECT_EQ(Ui().BoxTexts(), std::vector<std::string>{"Error!!!  Can Not Open Serial.txt !!!"});

    dir.Write("SERIAL.TXT", "0xa 0x12 0x345 ");
    // With a readable file the run succeeds and the file keeps exactly its text.
    EXPECT_TRUE(Program());
    EXPECT_EQ(dir.Read("SERIAL.TXT"), "0xa 0x12 0x345 ");
    EXPECT_NE(Log().text.find("\nSERIAL NUMBER: USER\n"), std::string::npos);
}

TEST_F(FirmwareJobTest, GroupAReaderFirstInTheRunKeepsTheStoredCounter) {
    SetReader(GroupA);
    // A group A image needs no address file; SERIAL.TXT is not read before programming, yet the
    // counter stored in it still moves on afterwards.
    WriteImage(3, 0xFE);
    dir.Write("SERIAL.TXT", "0xa 0x12 0x345 ");

    EXPECT_TRUE(Program());
    // Not read before programming: the report shows the zeros held in memory ...
    EXPECT_NE(Log().text.find("\n==  CEM= 0x00 || PC= 0x00 || CNT= 0x0000\n"), std::string::npos);
    // ... but the stored counter moves on instead of being replaced by 0x1.
    EXPECT_EQ(dir.Read("SERIAL.TXT"), "0xa 0x12 0x346 ");

    // A second run starts from the saved value, so 0x346 becomes 0x347.
    EXPECT_TRUE(Program());
    EXPECT_EQ(dir.Read("SERIAL.TXT"), "0xa 0x12 0x347 ");
}

TEST_F(FirmwareJobTest, GroupAReaderDoesNotSaveOverAnUnreadableCounter) {
    SetReader(GroupA);
    WriteImage(3, 0xFE);
    // PC field 0x100 is not accepted: programming still succeeds, but the file is kept as it was
    // and an error box is shown.
    dir.Write("SERIAL.TXT", "0xa 0x100 0x345 ");

    EXPECT_TRUE(Program());
    EXPECT_EQ(dir.Read("SERIAL.TXT"), "0xa 0x100 0x345 ");
    EXPECT_EQ(Ui().BoxTexts(), std::vector<std::string>{"Error!!! CEM,PC,SERIAL Not Correct !!!"});
}

TEST_F(FirmwareJobTest, GroupsAAndBNeedNoAddressFile) {
    struct Case {
        Revision reader;
        uint8_t type;
        uint8_t marker;
    };
    // Group A takes type 3 with marker FE and group B type 4 with marker FC, both with no FW.adr
    // present.
    for (const Case& c : {Case{GroupA, 3, 0xFE}, Case{GroupB, 4, 0xFC}}) {
        SCOPED_TRACE(device::FamilyCodeOf(c.reader));
        SetReader(c.reader);
        const auto file = WriteImage(c.type, c.marker);
        dir.Write("SERIAL.TXT", "0xa 0x1 0x10 ");
        EXPECT_TRUE(Program());
        EXPECT_EQ(Programmed(file.size()), file); // fixed kinds are programmed as the file holds them
        EXPECT_TRUE(Ui().boxes.empty());
    }
}

TEST_F(FirmwareJobTest, GroupsAAndBRefuseImagesThatNeedAnAddress) {
    struct Case {
        Revision reader;
        uint8_t type;
        uint8_t marker;
        std::string message;
    };
    // Type and marker pairs each reader refuses; the messages are compared exactly as the job
    // shows them.
    const Case cases[] = {
        {GroupA, 1, 0xFE, "nError!!! This Firmware not correct!!!"},
        {GroupA, 2, 0xFE, "nError!!! HardWare version not correct!!!"},
        {GroupB, 6, 0xFE, "nError!!! This Firmware not correct!!!"},
        {GroupB, 0x00, 0x00, "nError!!! This Firmware not correct!!!"},
    };
    // SERIAL.TXT exists, so each refusal comes from the image check alone.
    dir.Write("SERIAL.TXT", "0xa 0x1 0x10 ");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.message + " type " + std::to_string(c.type));
        Ui().boxes.clear();
        SetReader(c.reader);
        const auto file = WriteImage(c.type, c.marker);

        EXPECT_FALSE(Program());
        EXPECT_EQ(Ui().BoxTexts(), std::vector<std::string>{c.message});
        EXPECT_EQ(ImageHeld(file.size()), file); // nothing was written without an address
        EXPECT_EQ(Log().text.substr(Log().text.size() - Separator.size() - 1), "\n" + Separator); // no report line
        EXPECT_EQ(TraceText(), ""); // the reader was not even opened
    }
}

TEST_F(FirmwareJobTest, HardwareVersionOneTakesLowTwoImages) {
    SetReader(Hv1);
    WriteImage(0x12, 0xFE); // an older image by its whole type byte: only the descriptor is written
    // Base 100 with index and stride zero.
    WriteAddress(100, 0, 0);
    dir.Write("SERIAL.TXT", "0xa 0x1 0x10 ");
    EXPECT_TRUE(Program());
    // The length byte 26 is found at 102 and the first serial character at 104.
    EXPECT_EQ(Programmed(4096)[102], 26);
    EXPECT_EQ(Programmed(4096)[104], '0');
}

// With neither file present only the address error appears, so FW.adr is read before FW.BIN.
TEST_F(FirmwareJobTest, MissingAddressFileEndsTheJobBeforeTheImage) {
    EXPECT_FALSE(Program()); // neither file exists
    EXPECT_EQ(Ui().BoxTexts(), std::vector<std::string>{"Error!!! Can Not Open FW.adr String address file."});
    EXPECT_EQ(Log().text, ProgramHead + "\nError!!! Can Not Open FW.adr String address file.");
}

// The box and the log line word the empty-image error differently.
TEST_F(FirmwareJobTest, EmptyImageEndsTheJob) {
    WriteAddress(0, 0, 0);
    dir.Write("FW.BIN", "");
    EXPECT_FALSE(Program());
    EXPECT_EQ(Ui().BoxTexts(), std::vector<std::string>{"Error!!! Problem reading file!!!"});
    EXPECT_EQ(Log().text, ProgramHead + "\nError!!! Problem reading ROM code file!!!");
}

// Base 5000 lies past the end of the 4096-byte image, so the job stops before personalising,
// opening the reader or rewriting SERIAL.TXT.
TEST_F(FirmwareJobTest, AddressOutsideTheImageIsRefusedBeforeAnyWrite) {
    const auto file = WriteImage(1, 0xFE);
    WriteAddress(5000, 0, 0);
    dir.Write("SERIAL.TXT", "0xa 0x1 0x10 ");

    EXPECT_FALSE(Program());
    const std::string message = "Error!!! String address in FW.adr points outside the ROM code!!!";
    EXPECT_EQ(Ui().BoxTexts(), std::vector<std::string>{message});
    EXPECT_EQ(Log().text.substr(Log().text.size() - message.size() - 1), "\n" + message);
    EXPECT_EQ(ImageHeld(file.size()), file);
    EXPECT_EQ(TraceText(), "");
    EXPECT_EQ(dir.Read("SERIAL.TXT"), "0xa 0x1 0x10 ");
}

TEST_F(FirmwareJobTest, YearUpTo2000IsRefused) {
    const auto file = WriteImage(1, 0xFE);
    WriteAddress(256, 3, 200);
    dir.Write("SERIAL.TXT", "0xa 0x1 0x10 ");
    ReaderSetup setup;
    setup.date = "2000-12-31";
    Plug(setup);

    EXPECT_FALSE(Program());
    EXPECT_EQ(Ui().BoxTexts(), std::vector<std::string>{"Error!!! Year too small, 2000"});
    EXPECT_EQ(Log().text.find("SERIAL NUMBER"), std::string::npos);
    // The last 30 log characters are a newline plus the 29-character message; no serial line is
    // logged before the refusal.
    EXPECT_EQ(Log().text.substr(Log().text.size() - 30), "\nError!!! Year too small, 2000");
    EXPECT_EQ(ImageHeld(file.size()), file);
}

TEST_F(FirmwareJobTest, UnsupportedSystemRunsNoSequence) {
    WriteImage(1, 0xFE);
    WriteAddress(256, 3, 200);
    dir.Write("SERIAL.TXT", "0xa 0x1 0x10 ");
    // Changing the system kind after discovery makes the job fail quietly: no box, no command
    // sent, SERIAL.TXT untouched.
    Device().osKind = device::OsKind::Unsupported;

    EXPECT_FALSE(Program());
    EXPECT_TRUE(Ui().boxes.empty());
    EXPECT_EQ(TraceText(), "");
    EXPECT_EQ(dir.Read("SERIAL.TXT"), "0xa 0x1 0x10 ");
}

TEST_F(FirmwareJobTest, VerifyComparesTheFileUnchanged) {
    const auto file = WriteImage(1, 0xFE); // would be personalised by programming
    // FLASH.BIN holds the file as written, so the reader starts with exactly the unpersonalised
    // bytes.
    dir.WriteBytes("FLASH.BIN", file);
    ReaderSetup setup;
    setup.flashFile = "FLASH.BIN"; // the reader already holds this image
    Plug(setup);
    // Appears only in the report's driver field.
    Device().driver.driverFileName = "QM20DISK.PDR";

    // The loader answers 5a only when what it was sent matches its flash.
    EXPECT_TRUE(Verify()); // needs neither the address file nor SERIAL.TXT
    // Exactly one verify request of 4096 bytes whose SHA-256 matches the file shows that verify
    // sends the image unpersonalised; no program request is sent at all.
    const auto verifies = session->Requests(VerifyCdb);
    ASSERT_EQ(verifies.size(), 1u);
    EXPECT_EQ(verifies[0]["dataOutLength"], 4096);
    EXPECT_EQ(verifies[0]["dataOutSha256"], platform::Sha256Hex(file.data(), file.size()));
    EXPECT_TRUE(session->Requests(ProgramCdb).empty());
    // The verify report has its own title and names the driver; a successful verify leaves the
    // success counter at 0.
    const std::string report = Separator + "\n==  Verify Firmware Program Ver1.60             \n" + Separator +
                               "\n==  ROMCODE = FW.BIN || VxD DRIVER = QM20DISK.PDR \n" + Separator;
    EXPECT_EQ(Log().text.substr(0, report.size()), report);
    EXPECT_EQ(update.counters.success, 0u);
    EXPECT_TRUE(Ui().boxes.empty());
}

TEST_F(FirmwareJobTest, VerifyRefusesAMissingImage) {
    // Without FW.BIN, verify fails with the same open error that ReadRomImage shows.
    EXPECT_FALSE(Verify());
    EXPECT_EQ(Ui().BoxTexts(), std::vector<std::string>{"Error!!! Can Not Open FW.BIN ISP Binary ROM Code"});
}

} // namespace
} // namespace kestrel::update
