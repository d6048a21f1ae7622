#include "platform/linux/SgPtExecutor.h"

#include <scsi/sg_pt.h>

#include <algorithm>
#include <array>
#include <climits>
#include <memory>
#include <mutex>

namespace kestrel::platform {
namespace {

struct PtObjectDeleter {
    void operator()(sg_pt_base* object) const { destruct_scsi_pt_obj(object); }
};
using PtObject = std::unique_ptr<sg_pt_base, PtObjectDeleter>;

// The library turns seconds into milliseconds in an int.
constexpr uint32_t MaxTimeoutSeconds = INT_MAX / 1000;

bool CameBackWithStatus(int category) {
    // GOOD, another status, or CHECK CONDITION with sense: the device answered. Transport and
    // OS errors mean the command never completed at the device.
    return category == SCSI_PT_RESULT_GOOD || category == SCSI_PT_RESULT_STATUS ||
           category == SCSI_PT_RESULT_SENSE;
}

// sg3_utils fills some of its own globals on first use (the warnings stream, the bsg and sg driver
// checks) without a lock. The process's first command runs alone, so those writes happen before
// any command of another thread; every later command runs in parallel with the others.
std::once_flag firstCommand;

ScsiOutcome Carry(int fd, const PassThroughRequest& request, std::span<uint8_t> data);

} // namespace

ScsiOutcome SgPtExecutor::Execute(int fd, const PassThroughRequest& request, std::span<uint8_t> data) {
    if (fd < 0 || !request.valid) return {};
    bool carried = false;
    ScsiOutcome outcome;
    std::call_once(firstCommand, [&] {
        outcome = Carry(fd, request, data);
        carried = true;
    });
    return carried ? outcome : Carry(fd, request, data);
}

namespace {

ScsiOutcome Carry(int fd, const PassThroughRequest& request, std::span<uint8_t> data) {
    ScsiOutcome outcome;
    PtObject object(construct_scsi_pt_obj());
    if (!object) return outcome;

    std::array<uint8_t, 64> sense{};
    set_scsi_pt_cdb(object.get(), request.cdb.data(), request.cdbLength);
    set_scsi_pt_sense(object.get(), sense.data(), static_cast<int>(sense.size()));
    const int length = static_cast<int>(data.size());
    if (request.direction == DataDirection::In && length > 0) set_scsi_pt_data_in(object.get(), data.data(), length);
    if (request.direction == DataDirection::Out && length > 0) set_scsi_pt_data_out(object.get(), data.data(), length);

    const int timeout = static_cast<int>(std::min(request.timeoutSeconds, MaxTimeoutSeconds));
    if (do_scsi_pt(object.get(), fd, timeout, 0) != 0) return outcome;
    if (!CameBackWithStatus(get_scsi_pt_result_category(object.get()))) return outcome;

    const int status = get_scsi_pt_status_response(object.get());
    if (status < 0) return outcome;
    outcome.carriedOut = true;
    outcome.scsiStatus = static_cast<uint8_t>(status);
    outcome.residual = static_cast<uint32_t>(std::clamp(get_scsi_pt_resid(object.get()), 0, length));
    const int senseLength = std::clamp(get_scsi_pt_sense_len(object.get()), 0, static_cast<int>(sense.size()));
    outcome.sense.assign(sense.begin(), sense.begin() + senseLength);
    return outcome;
}

} // namespace

} // namespace kestrel::platform
