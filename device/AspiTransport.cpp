/*
 * Finds and drives readers through the ASPI for Win32 library. Each discovery and each run loads
 * the library afresh, checks that it reports host adapters, and unloads it on failure or when
 * done. Every command goes through Execute, which posts one request; its completion routine runs
 * on the library's thread and fills a shared AspiOutcome while the caller polls done. Discovery
 * inquires every adapter and target and records each match with its place. A run first confirms
 * that the selected reader is still at its recorded place, and only then do EnterIsp, GetIspStatus
 * and TransferCode address it.
 */
#include "device/AspiTransport.h"

#include <algorithm>
#include <cstring>

#include "device/Discovery.h"
#include "device/DriveLetterKeys.h"
#include "device/Texts.h"
#include "platform/WireLayouts.h"

namespace kestrel::device {
namespace {

namespace srb = platform::AspiSrb;

constexpr std::string_view LibraryName = "WNASPI32";
// Poll intervals for Execute: short for discovery's inquiries and info reads, longer for ISP
// commands.
constexpr uint32_t InquiryLookMs = 10;
constexpr uint32_t IspLookMs = 100;
constexpr int TargetsPerAdapter = 8;

// The inquiry's vendor, product and revision from byte 8 against an identity, as text of up to 24
// characters: equal up to the first zero or for all 24.
bool SameText(const uint8_t* inquiry, const std::array<uint8_t, 28>& identity) {
    // Only 24 bytes are compared, so the revision at 24..27 of an identity never affects a match.
    for (size_t i = 0; i < 24; ++i) {
        if (inquiry[i] != identity[i]) return false;
        if (inquiry[i] == 0) return true;
    }
    return true;
}

} // namespace

AspiTransport::LoadResult AspiTransport::Load() {
    // DiscoverDevices and StartRun clear entryPointsKnown_ before calling, which forces a fresh
    // load.
    if (entryPointsKnown_) return LoadResult::Loaded;
    // A library this transport still held is freed before it is loaded again.
    library_.reset();
    library_ = platform::OpenLibrary(c_.platform, LibraryName);
    if (!library_) return LoadResult::Missing;
    // A library that lacks either entry point is released. Callers treat Incomplete exactly like
    // Missing, since both differ from Loaded.
    if (!c_.platform.HasProcedure(library_.get(), "GetASPI32SupportInfo") ||
        !c_.platform.HasProcedure(library_.get(), "SendASPI32Command")) {
        Unload();
        return LoadResult::Incomplete;
    }
    entryPointsKnown_ = true;
    return LoadResult::Loaded;
}

void AspiTransport::Unload() {
    library_.reset();
    entryPointsKnown_ = false;
}

std::optional<uint8_t> AspiTransport::HostAdapters() {
    const uint32_t info = c_.platform.GetAspi32SupportInfo();
    // The adapter count is the low byte and the status the next byte; for example, 0x0102 reads as
    // 2 adapters with status 0x01.
    const auto adapters = static_cast<uint8_t>(info & 0xFF);
    const auto status = static_cast<uint8_t>((info >> 8) & 0xFF);
    if (adapters == 0 || status != srb::StatusComplete) return std::nullopt;
    return adapters;
}

void AspiTransport::ReportMissingAspi() { ui::ShowWarning(c_.ui, texts::MissingAspiBox); }

std::shared_ptr<AspiOutcome> AspiTransport::Execute(const DeviceCommand& command, uint8_t adapter, uint8_t target,
                                                    const uint8_t* data, uint32_t dataLength, uint32_t lookMs,
                                                    const InquiryIdentities* identities) {
    const auto encoded = EncodeAspi(command);
    auto outcome = std::make_shared<AspiOutcome>();
    auto request = std::make_unique<platform::AspiRequest>();
    // The buffer is zero-filled at the larger of the two encoded lengths. Caller data shorter than
    // it is padded, and longer data is cut to fit.
    request->data.assign(std::max(encoded.allocatedLength, encoded.bufferLength), 0);
    if (data != nullptr) std::copy_n(data, std::min<size_t>(dataLength, request->data.size()), request->data.begin());
    // The block holds the address of request->data. Moving the unique_ptr to the library does not
    // move that vector, so the address stays valid.
    const auto block = AspiSrbBytes(encoded, adapter, target, BufferAddress(request->data.data()));
    request->srb.assign(block.begin(), block.end());

    // The completion routine: the request is its own now and ends with it.
    const bool examinesStatus = command.kind != CommandKind::EnterIsp;
    std::optional<InquiryIdentities> wanted;
    if (identities != nullptr) wanted = *identities;
    // The routine holds outcome by shared pointer, so the outcome still exists if the waiter has
    // already timed out and returned. Either identity may match, and the recorded place is the one
    // in the completed block.
    request->postProc = [outcome, examinesStatus, wanted](std::unique_ptr<platform::AspiRequest> done) {
        const bool completed = done->srb[srb::Status] == srb::StatusComplete;
        if (examinesStatus && !completed) outcome->error = true;
        std::copy_n(done->data.begin(), std::min(done->data.size(), outcome->data.size()), outcome->data.begin());
        if (wanted && completed &&
            (SameText(done->data.data() + 8, wanted->b) || SameText(done->data.data() + 8, wanted->a))) {
            outcome->found = true;
            outcome->adapter = done->srb[srb::HaId];
            outcome->target = done->srb[srb::Target];
        }
        outcome->done.store(true, std::memory_order_release);
    };

    // A request refused at once never completes: the command fails now instead of waiting for it.
    if (c_.platform.SendAspi32Command(std::move(request)) != srb::StatusPending) return nullptr;
    // With 10 ms polls, the wait gives up after 1000 sleeps, once waited reaches
    // CompletionTimeoutMs.
    for (uint32_t waited = 0; !outcome->done.load(std::memory_order_acquire); waited += lookMs) {
        if (waited >= CompletionTimeoutMs) return nullptr;
        c_.platform.Sleep(lookMs);
    }
    return outcome;
}

bool AspiTransport::Inquiry(uint8_t adapter, uint8_t target, const InquiryIdentities& identities,
                            std::shared_ptr<AspiOutcome>& outcome) {
    outcome = Execute({.kind = CommandKind::Inquiry}, adapter, target, nullptr, 0, InquiryLookMs, &identities);
    // A null outcome, whether refused or timed out, counts as no match.
    return outcome && outcome->found;
}

bool AspiTransport::ReadDeviceInfo(uint8_t adapter, uint8_t target, DeviceInfoBlock& block) {
    const auto outcome = Execute({.kind = CommandKind::ReadDeviceInfo}, adapter, target, nullptr, 0, InquiryLookMs);
    if (!outcome) return false;
    block = outcome->data;
    return !outcome->error;
}

DiscoveryResult AspiTransport::DiscoverDevices(const InquiryIdentities& identities, const DiscoveryOptions& options) {
    // Clearing the flag makes Load open the library anew for each discovery.
    entryPointsKnown_ = false;
    if (Load() != LoadResult::Loaded) {
        c_.platform.ConsoleLine(texts::AspiLoadFailedConsole);
        ReportMissingAspi();
        return DiscoveryResult::NoneFound;
    }
    const auto adapters = HostAdapters();
    if (!adapters) {
        // A failed load always shows the missing-ASPI box; no host adapters shows it only when the
        // options ask.
        if (options.reportMissingAspi) ReportMissingAspi();
        Unload();
        return DiscoveryResult::NoneFound;
    }
    auto& table = c_.state.table;
    table.selectedDevice = 0;
    // One block is reused for every hit, and each ReadDeviceInfo overwrites it.
    DeviceInfoBlock block = EmptyInfoBlock();
    for (int h = 0; h < *adapters; ++h) {
        for (int t = 0; t < TargetsPerAdapter; ++t) {
            const auto adapter = static_cast<uint8_t>(h);
            const auto target = static_cast<uint8_t>(t);
            std::shared_ptr<AspiOutcome> inquiry;
            if (!Inquiry(adapter, target, identities, inquiry)) continue;
            // The block is read from target 0 of the adapter, whichever target answered.
            if (!ReadDeviceInfo(adapter, 0, block)) {
                // A failed read aborts the whole scan and returns NoneFound, even when readers
                // were already recorded.
                ui::ShowError(c_.ui, texts::AspiStatusErrorBox);
                Unload();
                return DiscoveryResult::NoneFound;
            }
            // Each hit is recorded with the adapter and target that answered the inquiry, not with
            // target 0.
            RecordReaderSlot(c_.state, block, {.aspiAdapterTarget = std::pair{adapter, target}});
        }
    }
    // Drive letters are filled in after the scan, for at most MaxSlotsPerDevice slots per reader
    // even when slotCount is larger.
    for (int r = 0; r < table.deviceCount; ++r) {
        auto& record = table.records[static_cast<size_t>(r)];
        for (int k = 0; k < record.slotCount && k < MaxSlotsPerDevice; ++k)
            record.driveLetters[static_cast<size_t>(k)] = ReadDriveLetter(c_.platform, UsbStorageLetterKey(record, k));
    }
    table.selectedDevice = 0;
    // The library is unloaded on success too; a run loads it again.
    Unload();
    return table.deviceCount != 0 ? DiscoveryResult::Found : DiscoveryResult::NoneFound;
}

bool AspiTransport::ConfirmAspiDevice(uint8_t adapter, uint8_t target) {
    const DeviceRecord& selected = SelectedRecord(c_.state.table);
    InquiryIdentities identity;
    // The selected record's inquiry fields are laid out as an identity (vendor 0..7, product
    // 8..23, revision 24..27) and used as both a and b.
    std::copy(selected.inquiryVendor.begin(), selected.inquiryVendor.end(), identity.a.begin());
    std::copy(selected.inquiryProduct.begin(), selected.inquiryProduct.end(), identity.a.begin() + 8);
    std::copy(selected.inquiryRevision.begin(), selected.inquiryRevision.end(), identity.a.begin() + 24);
    identity.b = identity.a;
    std::shared_ptr<AspiOutcome> inquiry;
    if (!Inquiry(adapter, target, identity, inquiry)) return false;
    DeviceInfoBlock block = EmptyInfoBlock();
    if (!ReadDeviceInfo(adapter, target, block)) {
        ui::ShowError(c_.ui, texts::AspiStatusErrorBox);
        return false;
    }
    DeviceRecord found;
    DecodeInfoBlock(block, found);
    // All nine identity fields of a fresh decode must equal the selected record's; any difference
    // means the reader at that place is not the selected one.
    return found.stringManufacturer == selected.stringManufacturer && found.stringProduct == selected.stringProduct &&
           found.stringSerial == selected.stringSerial && found.inquiryVendor == selected.inquiryVendor &&
           found.inquiryProduct == selected.inquiryProduct && found.inquiryRevision == selected.inquiryRevision &&
           found.vendorId == selected.vendorId && found.productId == selected.productId &&
           found.firmwareVersion == selected.firmwareVersion;
}

bool AspiTransport::StartRun() {
    // As in discovery, the library is reloaded. On success it stays loaded until EndRun.
    entryPointsKnown_ = false;
    if (Load() != LoadResult::Loaded) {
        c_.log.AppendLine(texts::AspiLoadFailedLine);
        ReportMissingAspi();
        return false;
    }
    if (!HostAdapters()) {
        c_.log.AppendLine(texts::NoAspiLine);
        ReportMissingAspi();
        Unload();
        return false;
    }
    const DeviceRecord& selected = SelectedRecord(c_.state.table);
    // The run uses the place recorded by discovery, so a reader that is no longer there, or a
    // different one, fails here before any ISP command is sent.
    if (!ConfirmAspiDevice(selected.aspiAdapter, selected.aspiTarget)) {
        c_.log.AppendLine(texts::AccessDiskFailedLine);
        Unload();
        return false;
    }
    return true;
}

bool AspiTransport::IspCommand(const DeviceCommand& command, const uint8_t* data, uint32_t dataLength,
                               uint8_t* status) {
    const DeviceRecord& selected = SelectedRecord(c_.state.table);
    const auto outcome =
        Execute(command, selected.aspiAdapter, selected.aspiTarget, data, dataLength, IspLookMs);
    if (!outcome) return false;
    // The status is the first byte received, and it is written even when error is set.
    if (status != nullptr) *status = outcome->data[0];
    return !outcome->error;
}

bool AspiTransport::EnterIsp() { return IspCommand({.kind = CommandKind::EnterIsp}, nullptr, 0); }

bool AspiTransport::GetIspStatus(uint8_t& status) {
    return IspCommand({.kind = CommandKind::GetIspStatus}, nullptr, 0, &status);
}

bool AspiTransport::TransferCode(TransferMode mode, const uint8_t* image, uint32_t imageLength,
                                 uint32_t transferLength) {
    // transferLength bounds the bytes copied from image, while imageLength goes only into the
    // encoded command.
    return IspCommand(TransferCommand(mode, imageLength, transferLength), image, transferLength);
}

} // namespace kestrel::device
