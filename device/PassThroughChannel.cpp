/*
 * Sends SCSI pass-through requests on one drive handle through a single reused request area, with
 * a pass-through header at its front and the data area at DataOffset. Send and SendData clear the
 * span a request uses and fill it, then hand it to Issue. Issue writes the header and makes one
 * ScsiPassThrough device-control call, using the same buffer as both input and output. The answer
 * stays in the area, read through Data(), until the next request.
 */
#include "device/PassThroughChannel.h"

#include <algorithm>
#include <cstring>
#include <string>

#include "platform/WireLayouts.h"

namespace kestrel::device {

namespace area = platform::RequestAreaLayout;

bool PassThroughChannel::OpenDrive(uint8_t letter) {
    // The held handle is released first, so a failed open leaves the channel with no drive at all.
    drive_.reset();
    std::string name = "\\\\.\\C:";
    // Index 4 is the letter in the template \\.\C:, so the letter 'E' gives \\.\E:.
    name[4] = static_cast<char>(letter);
    drive_ = platform::OpenFile(platform_, name, platform::GenericRead | platform::GenericWrite,
                                platform::ShareRead | platform::ShareWrite, 0);
    return drive_.valid();
}

bool PassThroughChannel::OpenSelectedDrive(const DeviceTable& table) {
    const auto& record = SelectedRecord(table);
    return record.present && OpenDrive(record.driveLetters[0]);
}

uint8_t* PassThroughChannel::Data() { return requestArea_.data() + area::DataOffset; }

PassThroughChannel::Result PassThroughChannel::Send(const CdbRequest& request) {
    // Only the part of the area this request uses is cleared: the rest is neither sent nor read.
    auto& buffer = requestArea_;
    std::fill_n(buffer.begin(), std::min(buffer.size(), area::DataOffset + request.length), 0);
    // Only the header goes in, but the output span reaches the end of the request's data, so a
    // reading command's answer lands in Data().
    return Issue(request, platform::PassThroughHeader::Size, static_cast<uint32_t>(area::DataOffset + request.length));
}

PassThroughChannel::Result PassThroughChannel::SendData(const CdbRequest& request, const uint8_t* data,
                                                        uint32_t dataLength) {
    auto& buffer = requestArea_;
    std::fill_n(buffer.begin(), std::min(buffer.size(), area::DataOffset + request.length), 0);
    // Data beyond DataCapacity is dropped, and the bytes between dataLength and request.length
    // stay zero from the fill above.
    std::memcpy(Data(), data, std::min<size_t>(dataLength, area::DataCapacity));
    const auto length = static_cast<uint32_t>(area::DataOffset + request.length);
    // For a write, both directions cover the header and the data, so the data phase is sent.
    return Issue(request, length, length);
}

PassThroughChannel::Result PassThroughChannel::Issue(const CdbRequest& request, uint32_t inLength,
                                                     uint32_t outLength) {
    // Data that would not fit returns a default Result, with delivered false, without calling the
    // platform.
    if (request.length > area::DataCapacity) return {};
    uint8_t* buffer = requestArea_.data();
    WritePassThroughHeader(buffer, request);
    uint32_t returned = 0;
    Result r;
    r.delivered = platform_.DeviceIoControl(drive_.get(), platform::RequestCode::ScsiPassThrough,
                                              buffer, inLength, buffer, outLength, &returned);
    r.scsiStatus = buffer[platform::PassThroughHeader::ScsiStatus];
    return r;
}

} // namespace kestrel::device
