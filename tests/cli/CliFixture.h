#pragma once
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "cli/CommandLine.h"
#include "tests/support/TempDir.h"
#include "tests/support/TraceLines.h"

namespace kestrel::testing {

// DEVICE.TXT naming the image and the emulated readers' identity, the image (marker 0xFE, type 2:
// the HV1 reader takes it), its string address file and SERIAL.TXT.
inline void WriteOperatorFiles(const TempDir& dir) {
    dir.Write("DEVICE.TXT", "ISP_ROMCODE = \"FW.BIN\";\nFA_Inquiry_Product = \"USB Reader\";\n");
    std::vector<uint8_t> image(8192, 0x11);
    image[0] = 0x02;
    image[1] = 0xFE;
    dir.WriteBytes("FW.BIN", image);
    dir.WriteBytes("FW.adr", {0x00, 0x10, 0, 0, 0, 0, 0, 0, 0x40, 0, 0, 0});
    dir.Write("SERIAL.TXT", "0x0A 0x01 0x0000 ");
}

// A scenario file with n HV1 readers on drives E, F, ...
inline std::string WriteScenario(const TempDir& dir, const std::string& os, int readers) {
    nlohmann::json list = nlohmann::json::array();
    for (int i = 0; i < readers; ++i) {
        list.push_back({{"serial", "00000000000" + std::to_string(i + 1)},
                        {"slots", {std::string(1, static_cast<char>('E' + i))}}});
    }
    nlohmann::json scenario{{"os", os}, {"date", "2026-03-16"}, {"drivers", nlohmann::json::array()},
                            {"readers", list}};
    return dir.Write("scenario.json", scenario.dump()).string();
}

struct RunResult {
    int code = -1;
    std::string out;
    std::string err;

    std::vector<nlohmann::json> Events() const { return kestrel::testing::JsonLines(out); }
    std::vector<nlohmann::json> EventsOf(const std::string& name) const {
        std::vector<nlohmann::json> found;
        for (auto& e : Events()) {
            if (e["event"] == name) found.push_back(e);
        }
        return found;
    }
    int ErrLines() const {
        int n = 0;
        for (char c : err) n += c == '\n';
        return n;
    }
};

// The command line run in-process with the given words after the program name.
inline RunResult RunCli(std::vector<std::string> words) {
    words.insert(words.begin(), "kestrel-isp");
    std::vector<char*> argv;
    for (auto& w : words) argv.push_back(w.data());
    argv.push_back(nullptr);
    std::ostringstream out, err;
    RunResult result;
    result.code = cli::RunCommandLine(static_cast<int>(words.size()), argv.data(), out, err);
    result.out = out.str();
    result.err = err.str();
    return result;
}

} // namespace kestrel::testing
