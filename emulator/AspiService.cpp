// The ASPI for Win32 library: support information and execute-command requests with posting.
// A request is checked when it is submitted and carried out later, on the library's own thread:
// whenever the caller waits (virtual time moves) and when the library is freed. So a caller sees
// its request pending until it waits, and the trace keeps one order from run to run.
// With several callers the library is still one: whichever caller waits sets its thread going on
// every request pending then, and batches are carried out one at a time in submission order.
#include <algorithm>
#include <cstring>
#include <thread>

#include "emulator/EmulatedPlatform.h"
#include "emulator/ReaderCdb.h"
#include "platform/WireLayouts.h"

namespace kestrel::emulator {
namespace {

namespace Srb = platform::AspiSrb;

constexpr uint8_t StatusInvalidAdapter = 0x81;
constexpr uint8_t StatusNoDevice = 0x82;
constexpr uint8_t StatusInvalidSrb = 0xE0;
constexpr uint8_t StatusBusy = 0xE5;
constexpr uint8_t StatusNoAdapters = 0xE8;

// What a block asks for, as the library reads it.
struct Block {
    uint8_t adapter, target, flags, cdbLength;
    uint32_t bufLen;
    uint8_t cdb[16] = {};
    DataDirection direction;

    explicit Block(const platform::AspiRequest& request) {
        const uint8_t* srb = request.srb.data();
        adapter = srb[Srb::HaId];
        target = srb[Srb::Target];
        flags = srb[Srb::Flags];
        bufLen = platform::GetLe32(srb + Srb::BufLen);
        cdbLength = srb[Srb::CdbLen];
        // Only the first SRB_CDBLen bytes of the block reach the target.
        std::memcpy(cdb, srb + Srb::CdbByte, std::min<size_t>(cdbLength, sizeof cdb));
        direction = (flags & Srb::FlagDataOut)  ? DataDirection::Out
                    : (flags & Srb::FlagDataIn) ? DataDirection::In
                                                : DataDirection::None;
    }
};

// True on the library's thread: a completion routine that waits does not start another batch
// (the library's one thread is busy with it); what is pending then is done at the next wait.
thread_local bool onLibraryThread = false;

} // namespace

uint32_t EmulatedPlatform::GetAspi32SupportInfo() {
    std::lock_guard lock(mutex_);
    int adapters = machine_.AspiAdapters();
    if (adapters == 0) return uint32_t(StatusNoAdapters) << 8;
    return (uint32_t(Srb::StatusComplete) << 8) | uint32_t(adapters & 0xFF);
}

void EmulatedPlatform::TraceAspi(const platform::AspiRequest& request, uint8_t status, bool executed) {
    trace_.Write([&] {
        const Block block(request);
        TraceLine line{{"via", "aspi"}, {"adapter", block.adapter}, {"target", block.target}, {"flags", block.flags},
                       {"cdb", HexText(block.cdb, 12)}, {"bufLen", block.bufLen}, {"status", status}};
        if (executed && block.direction == DataDirection::Out) AddDataOut(line, request.data.data(), block.bufLen);
        return line;
    });
}

uint8_t EmulatedPlatform::SendAspi32Command(std::unique_ptr<platform::AspiRequest> request) {
    std::lock_guard lock(mutex_);
    bool loaded = std::any_of(handles_.begin(), handles_.end(),
                              [](const auto& h) { return h.second.kind == HandleKind::Library; });
    if (!loaded || !request || request->srb.size() < Srb::Size) return StatusInvalidSrb;
    const Block block(*request);

    uint8_t refusal = 0;
    std::optional<bool> arrived;
    if (request->srb[Srb::Cmd] != Srb::ExecScsiCmd || block.bufLen > request->data.size() ||
        block.cdbLength > sizeof block.cdb) {
        refusal = StatusInvalidSrb;
    } else if (block.adapter >= machine_.AspiAdapters()) {
        refusal = StatusInvalidAdapter;
    } else if (Controller* reader = machine_.ReaderOnAspi(block.adapter, block.target)) {
        // The fault script counts a request in the order it is submitted.
        if (const auto command = RecogniseCdb(block.cdb)) {
            const int occurrence = reader->CountArrival(*command);
            if (reader->RefusedAt(*command, occurrence)) refusal = StatusBusy;
            arrived = !reader->FailsAt(*command, occurrence);
        }
    }
    if (refusal != 0) {
        // Refused at once: the request ends here and its completion routine never runs.
        request->srb[Srb::Status] = refusal;
        TraceAspi(*request, refusal, false);
        return refusal;
    }
    request->srb[Srb::Status] = Srb::StatusPending;
    aspiPending_.push_back({std::move(request), arrived});
    return Srb::StatusPending;
}

void EmulatedPlatform::CompletePendingAspi() {
    if (onLibraryThread) return;
    // The batch is taken with the library's lock held, so batches run in the order they were taken.
    std::lock_guard library(aspiLibrary_);
    std::vector<PendingAspi> batch;
    {
        std::lock_guard lock(mutex_);
        batch = std::move(aspiPending_);
        aspiPending_.clear();
    }
    if (batch.empty()) return;
    // The library's thread carries the requests out and calls their completion routines; the
    // caller's wait lasts until it is done.
    std::thread thread([this, &batch] {
        onLibraryThread = true;
        for (auto& pending : batch) CompleteAspi(std::move(pending.request), pending.arrived);
    });
    thread.join();
}

void EmulatedPlatform::CompleteAspi(std::unique_ptr<platform::AspiRequest> request, std::optional<bool> arrived) {
    const Block block(*request);
    uint8_t* srb = request->srb.data();
    {
        std::lock_guard lock(mutex_);
        uint8_t status = StatusNoDevice;
        if (Controller* reader = machine_.ReaderOnAspi(block.adapter, block.target)) {
            CdbOutcome outcome =
                ExecuteReaderCdb(*reader, block.cdb, block.direction, request->data.data(), block.bufLen, arrived);
            status = outcome.reached && outcome.scsiStatus == ScsiGood ? Srb::StatusComplete : Srb::StatusError;
            srb[Srb::TargStat] = outcome.scsiStatus;
        }
        srb[Srb::Status] = status;
        TraceAspi(*request, status, true);
    }
    // The completion routine runs without the machine's lock. Without posting the caller has
    // nothing more to hear of.
    if ((block.flags & Srb::FlagPosting) && request->postProc) {
        auto routine = std::move(request->postProc);
        routine(std::move(request));
    }
}

} // namespace kestrel::emulator
