// Drives the SERIAL.TXT reader with arbitrary file contents and checks what a programming job
// relies on when it gives true: CEM is 0x0A, PC fits a byte and CNT sixteen bits; when it gives
// false, the operator was told with a box and a report line.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "tests/fuzz/FuzzInput.h"
#include "tests/support/RecordingUi.h"
#include "update/SerialNumber.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace kestrel;
    const auto& folder = fuzz::WorkFolder("fuzz-serial");
    fuzz::WriteFile(folder / std::string(update::SerialFileName),
                    std::string(reinterpret_cast<const char*>(data), size));

    testing::RecordingUi ui;
    ui::UpdateLog log;
    // Values a previous read left; a file that ends early keeps the rest of them.
    update::SerialCounter counter{0x0A, 0x12, 0x3456, false};
    const bool read = update::ReadSerialCounter(folder, counter, ui, log);
    if (!counter.readThisRun) std::abort();
    if (read) {
        if (counter.cem != 0x0A || counter.pc > 0xFF || counter.cnt > 0xFFFF) std::abort();
        if (!ui.boxes.empty()) std::abort();
    } else {
        if (counter.pc <= 0xFF && counter.cnt <= 0xFFFF) std::abort();
        if (ui.boxes.size() != 1 || log.text.empty()) std::abort();
    }
    return 0;
}
