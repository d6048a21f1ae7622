#pragma once
#include <atomic>
#include <concepts>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <ostream>
#include <string>
#include <utility>

#include <nlohmann/json.hpp>

namespace kestrel::emulator {

using TraceLine = nlohmann::ordered_json;

// One JSON object per line for every request that reaches a device, driver, library or registry:
//   open / close   name, ok            (devices and drivers; the ASPI library's load and free too)
//   passthrough    drive, cdb, dir, length, timeout, scsiStatus, ok
//   selfdriver     code, length, mode, ok
//   port           request, function, parameter, address, outLength, ok; CDB packets add cdb, dir
//                  (none/in/out) and length, and give the controller and unit words as parameter
//                  and address
//   aspi           adapter, target, flags, cdb, bufLen, status
//   registry       key, value, found   (a key's open has the value "")
//   sleep          ms
// cdb is always 12 bytes as 24 lower-case hex digits; ok is false when the request failed at the
// transport. A request with a data-out phase adds dataOutLength and dataOutSha256. A request the
// driver or library refuses is traced too (ok false, or the library's status); a port packet too
// short to read has no function, parameter and address and gives inLength instead.
//
// A line is handed over as a function that builds it, called only while an output is set: a
// machine without a trace digests no data phase and builds no JSON.
//
// Several threads may write at once: each line goes out whole (lines of two threads never mix
// inside a line), and once SetOut returns no line goes to the output it replaced, so that output
// may then be closed. The line is built outside the trace's lock.
class Trace {
public:
    void SetOut(std::ostream* out);
    bool Enabled() const { return out_.load(std::memory_order_acquire) != nullptr; }

    template <std::invocable Build>
    void Write(Build&& build) {
        if (Enabled()) Put(std::forward<Build>(build)());
    }

private:
    void Put(const TraceLine& line);

    std::mutex mutex_; // held while a line is written and while the output changes
    std::atomic<std::ostream*> out_{nullptr};
};

// Bytes as lower-case hex digits, two per byte.
std::string HexText(const uint8_t* bytes, size_t length);
// Adds dataOutLength and dataOutSha256 of exactly the data phase.
void AddDataOut(TraceLine& line, const uint8_t* data, size_t length);

} // namespace kestrel::emulator
