// The ASPI for Win32 library: support information and execute-command requests with posting.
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
constexpr uint8_t StatusNoAdapters = 0xE8;

} // namespace

uint32_t EmulatedPlatform::GetAspi32SupportInfo() {
    int adapters = machine_.AspiAdapters();
    if (adapters == 0) return uint32_t(StatusNoAdapters) << 8;
    return (uint32_t(Srb::StatusComplete) << 8) | uint32_t(adapters & 0xFF);
}

uint8_t EmulatedPlatform::SendAspi32Command(std::shared_ptr<platform::AspiRequest> request) {
    bool loaded = std::any_of(handles_.begin(), handles_.end(),
                              [](const auto& h) { return h.second.kind == HandleKind::Library; });
    if (!loaded || !request || request->srb.size() < Srb::Size) return StatusInvalidSrb;
    uint8_t* srb = request->srb.data();
    uint8_t adapter = srb[Srb::HaId];
    uint8_t target = srb[Srb::Target];
    uint8_t flags = srb[Srb::Flags];
    uint32_t bufLen = platform::GetLe32(srb + Srb::BufLen);
    uint8_t cdbLength = srb[Srb::CdbLen];
    // Only the first SRB_CDBLen bytes of the block reach the target.
    uint8_t cdb[16] = {};
    std::memcpy(cdb, srb + Srb::CdbByte, std::min<size_t>(cdbLength, sizeof cdb));

    DataDirection direction = (flags & Srb::FlagDataOut) ? DataDirection::Out
                              : (flags & Srb::FlagDataIn) ? DataDirection::In
                                                          : DataDirection::None;
    bool accepted = false;
    uint8_t status = StatusNoDevice;
    if (srb[Srb::Cmd] != Srb::ExecScsiCmd || bufLen > request->data.size() || cdbLength > sizeof cdb) {
        status = StatusInvalidSrb;
    } else if (adapter >= machine_.AspiAdapters()) {
        status = StatusInvalidAdapter;
    } else {
        accepted = true;
        if (Controller* reader = machine_.ReaderOnAspi(adapter, target)) {
            CdbOutcome outcome = ExecuteReaderCdb(*reader, cdb, direction, request->data.data(), bufLen);
            status = outcome.reached && outcome.scsiStatus == ScsiGood ? Srb::StatusComplete : Srb::StatusError;
            srb[Srb::TargStat] = outcome.scsiStatus;
        }
    }
    srb[Srb::Status] = status;

    trace_.Write([&] {
        TraceLine line{{"via", "aspi"}, {"adapter", adapter}, {"target", target}, {"flags", flags},
                       {"cdb", HexText(cdb, 12)}, {"bufLen", bufLen}, {"status", status}};
        if (accepted && direction == DataDirection::Out) AddDataOut(line, request->data.data(), bufLen);
        return line;
    });
    // A request refused at once never completes.
    if (!accepted) return status;

    // With posting the library calls the completion routine on its own thread; the request is the
    // library's until then. Without it the caller has only the block's status to look at.
    if ((flags & Srb::FlagPosting) && request->postProc) {
        std::thread completion([request] { request->postProc(*request); });
        completion.join();
    }
    return Srb::StatusPending;
}

} // namespace kestrel::emulator
