#include <mutex>
#include <set>

#include "app/Station.h"
#include "platform/OperatorFile.h"
#include "tests/app/WindowFixture.h"
#include "update/SerialNumber.h"

namespace kestrel::testing {
namespace {

using Phase = app::SocketState::Phase;

struct Bench {
    explicit Bench(const nlohmann::json& scenario) : platform(emulator::ParseScenario(scenario, dir.Path())) {
        WriteOperatorFiles(dir);
    }
    app::Station Make() {
        return app::Station(platform, {dir.Path(), std::nullopt}, [this](const app::SocketState& s) {
            std::lock_guard lock(mutex);
            changes.push_back(s);
        });
    }
    uint32_t Counter() const {
        update::SerialCounter counter;
        const auto file = platform::ReadOperatorFile(dir.Path() / "SERIAL.TXT");
        EXPECT_TRUE(file && update::ParseSerialCounter(file->bytes, counter));
        return counter.cnt;
    }
    TempDir dir;
    emulator::EmulatedPlatform platform;
    std::mutex mutex;
    std::vector<app::SocketState> changes;
};

// Eight readers at once, with a compare that always differs on one, a loader that does not start
// on another and a reader whose hardware no image fits: every reader gets its job once, the
// passed ones distinct serial numbers, the failed ones their box as their socket's text, and
// SERIAL.TXT stands past the numbers written.
TEST(Station, ProgramsEveryReaderOnceAtTheSameTime) {
    auto readers = Readers(8);
    readers[2]["faults"] = {{"status", {{"VerifyCode", {"0x33", "0x33", "0x33"}}}}};
    readers[4]["faults"] = {{"status", {{"EnterIsp", {"0x00"}}}}};
    readers[6]["hardwareRevision"] = "123456";
    Bench bench(Machine("winxp", readers));
    auto station = bench.Make();
    ASSERT_EQ(app::Station::Refusal(bench.platform), std::nullopt);
    station.ProgramNewReaders();

    const auto sockets = station.Sockets();
    ASSERT_EQ(sockets.size(), 8u);
    std::set<std::string> serials;
    for (size_t i = 0; i < sockets.size(); ++i) {
        const auto& s = sockets[i];
        SCOPED_TRACE(s.socket);
        EXPECT_EQ(s.socket, std::string(1, static_cast<char>('E' + i)) + ":");
        const bool fails = i == 2 || i == 4 || i == 6;
        EXPECT_EQ(s.phase, fails ? Phase::Failed : Phase::Passed);
        EXPECT_EQ(s.passed + s.failed, 1);
        if (fails) {
            EXPECT_FALSE(s.text.empty());
            EXPECT_EQ(s.serialWritten, "");
        } else {
            EXPECT_EQ(s.serialWritten.size(), 12u);
            EXPECT_TRUE(serials.insert(s.serialWritten).second) << s.serialWritten << " written twice";
        }
    }
    EXPECT_EQ(sockets[2].text, "Error!!! ISP Data Verify Error, Program Fail!!!");
    EXPECT_EQ(station.Passed(), 5);
    EXPECT_EQ(station.Failed(), 3);
    // Eight numbers were taken at once: five written, one skipped with the failed compare, two given
    // back unsent. SERIAL.TXT stands past every number written (which one depends on who finished
    // first) and never past the eight.
    uint32_t highest = 0;
    for (const auto& serial : serials) highest = std::max<uint32_t>(highest, static_cast<uint32_t>(std::stoul(serial.substr(8), nullptr, 16)));
    EXPECT_GT(bench.Counter(), highest);
    EXPECT_LE(bench.Counter(), 8u);
    EXPECT_EQ(bench.platform.OpenHandleCount(), 0);

    // Every socket went programming, then its end; a second look at the bench starts nothing, as no
    // reader has left it.
    const size_t changesBefore = bench.changes.size();
    station.ProgramNewReaders();
    EXPECT_EQ(bench.changes.size(), changesBefore);
    EXPECT_EQ(station.Passed(), 5);
}

// A reader that leaves the bench may be programmed again when it comes back, and only then.
TEST(Station, AReaderIsProgrammedAgainOnlyAfterItLeft) {
    Bench bench(Machine("winxp", Readers(2)));
    auto station = bench.Make();
    station.ProgramNewReaders();
    EXPECT_EQ(station.Passed(), 2);
    bench.platform.WithMachine([](emulator::Machine& m) { m.SetPlugged(1, false); });
    station.ProgramNewReaders();
    EXPECT_EQ(station.Sockets()[1].phase, Phase::Waiting) << "the socket waits for a reader";
    bench.platform.WithMachine([](emulator::Machine& m) { m.SetPlugged(1, true); });
    station.ProgramNewReaders();
    EXPECT_EQ(station.Passed(), 3);
    EXPECT_EQ(station.Sockets()[0].passed, 1);
    EXPECT_EQ(station.Sockets()[1].passed, 2);
}

// Only the pass-through line reaches each reader on its own.
TEST(Station, RefusesTheLinesThatCannotAddressReadersApart) {
    const struct {
        const char* os;
        bool refused;
    } cases[] = {{"winxp", false}, {"win2k", false}, {"linux", false}, {"win98", true}, {"winme", true}};
    for (const auto& c : cases) {
        Bench bench(Machine(c.os, Readers(1)));
        EXPECT_EQ(app::Station::Refusal(bench.platform).has_value(), c.refused) << c.os;
    }
}

} // namespace
} // namespace kestrel::testing
