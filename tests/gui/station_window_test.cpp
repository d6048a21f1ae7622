#include <cstdlib>
#include <set>
#include <string>

#include <QApplication>
#include <QLabel>
#include <QTableWidget>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "app/PlatformFactory.h"
#include "gui/StationWindow.h"
#include "tests/support/TempDir.h"

namespace kestrel::gui {
namespace {

// Four readers with the demo images, one whose compares always differ: the window shows a row per
// socket in socket order, the passed ones with serial numbers of their own, the failed one with
// its box, and the bench's tallies; it stays responsive while the jobs run on their own threads.
TEST(StationWindow, ShowsARowPerSocketAndTheTallies) {
    testing::TempDir dir;
    const std::string command = std::string("\"") + KESTREL_DEMO_IMAGES + "\" \"" + dir.Path().string() + "\" >/dev/null";
    ASSERT_EQ(std::system(command.c_str()), 0);
    nlohmann::json readers = nlohmann::json::array();
    for (int i = 0; i < 4; ++i) readers.push_back({{"serial", "BENCH" + std::to_string(1000000 + i)}, {"slots", {std::string(1, static_cast<char>('E' + i))}}});
    readers[2]["faults"] = {{"status", {{"VerifyCode", {"0x33", "0x33", "0x33"}}}}};
    dir.Write("bench.json", nlohmann::json{{"os", "winxp"}, {"readers", readers}}.dump());
    app::StartOptions options;
    options.scenario = dir.Path() / "bench.json";
    options.workDir = dir.Path();
    options.console = [](std::string_view) {};
    std::string error;
    auto running = app::MakePlatform(options, error);
    ASSERT_NE(running.platform, nullptr) << error;

    StationWindow window(*running.platform, {dir.Path(), std::nullopt});
    window.show();
    window.Start(true);
    while (!window.Idle()) QApplication::processEvents(QEventLoop::AllEvents, 10);
    QApplication::processEvents(); // the last changes, queued by the jobs' threads

    QTableWidget* table = window.Table();
    ASSERT_EQ(table->rowCount(), 4);
    std::set<QString> serials;
    for (int row = 0; row < 4; ++row) {
        SCOPED_TRACE(row);
        EXPECT_EQ(table->item(row, 0)->text(), QString(QChar('E' + row)) + ":");
        if (row == 2) {
            EXPECT_EQ(table->item(row, 2)->text(), "failed, unplug");
            EXPECT_EQ(table->item(row, 3)->text(), "Error!!! ISP Data Verify Error, Program Fail!!!");
        } else {
            EXPECT_EQ(table->item(row, 2)->text(), "passed, unplug");
            EXPECT_EQ(table->item(row, 3)->text().size(), 12);
            EXPECT_TRUE(serials.insert(table->item(row, 3)->text()).second);
        }
    }
    EXPECT_EQ(window.Tallies()->text(), "Bench: 3 passed, 1 failed");
    window.close();
    EXPECT_FALSE(window.isVisible());
}

} // namespace
} // namespace kestrel::gui
