/*
 * Rereads the operator's DEVICE.TXT key by key into an UpdateData, then shows it or passes its
 * inquiry identities on. ReadUpdateData reads VID and PID first, then walks the TextKeys table.
 * Each row of that table sets the value's length limit, the field's padding, which flag or length
 * records use, and whether an absent key clears the field. The address file name is then derived
 * from the ROM code name, and the setting bytes are read last.
 */
#include "info/UpdateDataReader.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <optional>
#include <span>
#include <string_view>

#include "info/DeviceSetting.h"
#include "info/DeviceTxt.h"
#include "info/HexDigits.h"
#include "info/Texts.h"
#include "info/UpdateDataReport.h"

namespace kestrel::info {
namespace {

// One lookup after another on DEVICE.TXT, each opening the file afresh.
class KeyReader {
public:
    explicit KeyReader(const std::filesystem::path& workDir) : workDir_(workDir) {}

    // The found flag is zeroed before each lookup so one left by the previous key never carries
    // over; only a flag of 1 yields a value, and result_ is kept for CouldNotOpen.
    std::optional<std::string_view> Find(std::string_view key, int maximumLength) {
        keyFound_ = 0;
        result_ = ReadKeyValue(workDir_, key, maximumLength, buffer_, keyFound_);
        if (keyFound_ != 1) return std::nullopt;
        return ValueOf(buffer_, result_);
    }
    bool CouldNotOpen() const { return result_ == KeyValueCannotOpen; }
    std::string_view Token() const { return TokenOf(buffer_); }

private:
    // A reference: the path passed in must outlive the reader, which ReadUpdateData keeps local to
    // one call.
    const std::filesystem::path& workDir_;
    KeyValueBuffer buffer_{};
    uint32_t keyFound_ = 0;
    int result_ = KeyValueNotFound;
};

template <size_t N>
std::span<uint8_t> Bytes(std::array<uint8_t, N>& field) {
    return field;
}
template <size_t N>
std::span<uint8_t> Bytes(std::array<char, N>& field) {
    // File-name fields are char arrays; this views them as bytes so they fit the same TextKey
    // field type as the text fields.
    return {reinterpret_cast<uint8_t*>(field.data()), N};
}

// The whole field is padded first, then at most field.size() bytes of the value are copied over
// it; for example, ABC in a 25-byte blank-padded field gives ABC and 22 blanks.
void FillPadded(std::span<uint8_t> field, std::string_view value, uint8_t pad) {
    std::fill(field.begin(), field.end(), pad);
    std::copy_n(value.begin(), std::min(value.size(), field.size()), field.begin());
}

// Exactly rejects any value whose size is not maximumLength, so a version needs all 4 characters.
enum class Length { UpTo, Exactly };
// Text fields of an absent key keep what they held; file names and the identities are emptied at
// every read.
enum class WhenAbsent { Keep, Clear };
enum class Use { None, Flag, Length };

struct TextKey {
    std::string_view key;
    int maximumLength;
    Length length;
    uint8_t pad;
    std::span<uint8_t> (*field)(UpdateData&);
    uint32_t UpdateData::*use;
    Use useKind;
    WhenAbsent whenAbsent;
};

// The 28-byte identity holds the manufacturer part at 0 (8 bytes), product at 8 (16) and version
// at 24 (4), as the FA_ and FB_ entries use it.
std::span<uint8_t> IdentityPart(std::array<uint8_t, 28>& identity, size_t offset, size_t count) {
    return std::span<uint8_t>(identity).subspan(offset, count);
}

// In the order the keys are looked up.
const TextKey TextKeys[] = {
    {"String_Manufacture", 24, Length::UpTo, ' ', [](UpdateData& d) { return Bytes(d.manufacturerText); },
     &UpdateData::manufacturerLength, Use::Length, WhenAbsent::Keep},
    {"String_Product", 24, Length::UpTo, ' ', [](UpdateData& d) { return Bytes(d.productText); },
     &UpdateData::productLength, Use::Length, WhenAbsent::Keep},
    {"QZ~@$^_Str_Serial", 12, Length::UpTo, '\0', [](UpdateData& d) { return Bytes(d.serialText); },
     &UpdateData::serialValid, Use::Flag, WhenAbsent::Keep},
    {"Inquiry_Manufacture", 8, Length::UpTo, ' ', [](UpdateData& d) { return Bytes(d.inqVendorText); },
     &UpdateData::inqVendorValid, Use::Flag, WhenAbsent::Keep},
    {"Inquiry_Product", 16, Length::UpTo, ' ', [](UpdateData& d) { return Bytes(d.inqProductText); },
     &UpdateData::inqProductValid, Use::Flag, WhenAbsent::Keep},
    {"Inquiry_Version", 4, Length::Exactly, ' ', [](UpdateData& d) { return Bytes(d.inqVersionText); },
     &UpdateData::inqVersionValid, Use::Flag, WhenAbsent::Keep},
    {"ISP_ROMCODE", 12, Length::UpTo, '\0', [](UpdateData& d) { return Bytes(d.romCodeFile); }, nullptr, Use::None,
     WhenAbsent::Clear},
    {"MS_ISP_ROMCODE", 12, Length::UpTo, '\0', [](UpdateData& d) { return Bytes(d.msRomCodeFile); }, nullptr,
     Use::None, WhenAbsent::Clear},
    {"FA_Inquiry_Manufacture", 8, Length::UpTo, ' ', [](UpdateData& d) { return IdentityPart(d.inquiryA, 0, 8); },
     nullptr, Use::None, WhenAbsent::Clear},
    {"FA_Inquiry_Product", 16, Length::UpTo, ' ', [](UpdateData& d) { return IdentityPart(d.inquiryA, 8, 16); },
     nullptr, Use::None, WhenAbsent::Clear},
    {"FA_Inquiry_Version", 4, Length::Exactly, ' ', [](UpdateData& d) { return IdentityPart(d.inquiryA, 24, 4); },
     nullptr, Use::None, WhenAbsent::Clear},
    {"FB_Inquiry_Manufacture", 8, Length::UpTo, ' ', [](UpdateData& d) { return IdentityPart(d.inquiryB, 0, 8); },
     nullptr, Use::None, WhenAbsent::Clear},
    {"FB_Inquiry_Product", 16, Length::UpTo, ' ', [](UpdateData& d) { return IdentityPart(d.inquiryB, 8, 16); },
     nullptr, Use::None, WhenAbsent::Clear},
    {"FB_Inquiry_Version", 4, Length::Exactly, ' ', [](UpdateData& d) { return IdentityPart(d.inquiryB, 24, 4); },
     nullptr, Use::None, WhenAbsent::Clear},
};

void ReadTextKey(KeyReader& reader, const TextKey& entry, UpdateData& data) {
    auto value = reader.Find(entry.key, entry.maximumLength);
    // A wrong-length Exactly value counts as absent; for example, a 3-character Inquiry_Version
    // keeps the old text but sets its flag to 0.
    if (value && entry.length == Length::Exactly && value->size() != static_cast<size_t>(entry.maximumLength))
        value.reset();
    if (value) {
        FillPadded(entry.field(data), *value, entry.pad);
    } else if (entry.whenAbsent == WhenAbsent::Clear) {
        FillPadded(entry.field(data), {}, entry.pad);
    }
    // The flag or length is rewritten at every read, so text kept from an earlier read is still
    // marked unusable.
    if (entry.use != nullptr) {
        uint32_t use = 0;
        if (value) use = entry.useKind == Use::Length ? static_cast<uint32_t>(value->size()) : 1;
        data.*entry.use = use;
    }
}

// A four-digit hexadecimal id; the stored value keeps what it held when the key is unusable.
bool ReadHexId(KeyReader& reader, std::string_view key, uint32_t& id) {
    auto value = reader.Find(key, 4);
    if (!value) return false;
    auto number = HexWord(*value);
    if (!number) return false;
    id = *number;
    return true;
}

// FIRMWARE.BIN gives FIRMWARE.adr: the name up to its first dot, when one to eight characters
// stand before that dot, followed by "adr".
void DeriveAddressFile(UpdateData& data) {
    data.addressFile.fill('\0');
    const char* name = data.romCodeFile.data();
    // Example: FIRMWARE.BIN has its dot at 8, so the 9 bytes FIRMWARE. are copied and adr
    // appended, giving FIRMWARE.adr, which ends in the zero the fill left.
    const char* dot = static_cast<const char*>(std::memchr(name, '.', ::strnlen(name, data.romCodeFile.size())));
    if (dot == nullptr) return;
    size_t before = static_cast<size_t>(dot - name);
    // No dot, a leading dot, or more than eight characters before it leave the name empty from the
    // fill above.
    if (before < 1 || before > 8) return;
    std::memcpy(data.addressFile.data(), name, before + 1);
    std::memcpy(data.addressFile.data() + before + 1, "adr", 3);
}

void ReadDeviceSetting(KeyReader& reader, UpdateData& data) {
    if (reader.Find("Device_setting", 256)) {
        data.deviceSettingValid = 1;
        // The flag is set only when the key is found; the bytes come from the raw token, not the
        // returned value.
        data.deviceSetting = DeviceSettingBytes(reader.Token());
    } else {
        data.deviceSettingValid = 0;
    }
}

} // namespace

bool IsRefusedVendorId(uint32_t vid) { return vid == 0x6E21 || vid == 0x6E52 || vid == 0x6E93; }

void ReadUpdateData(const std::filesystem::path& workDir, UpdateData& data, ui::Ui& ui) {
    KeyReader reader(workDir);

    // VID is usable only when it reads as a hex word and is not refused; the stored vid may still
    // hold a refused number.
    data.vidValid = ReadHexId(reader, "VID", data.vid) && !IsRefusedVendorId(data.vid) ? 1 : 0;
    // Checked after the first lookup only, so an unreadable file gives one error box even though
    // every later lookup fails too.
    if (reader.CouldNotOpen()) ui::ShowError(ui, texts::CannotOpenDeviceFile);
    // PID validity also depends on the vendor id, so a refused VID disables both.
    data.pidValid = ReadHexId(reader, "PID", data.pid) && !IsRefusedVendorId(data.vid) ? 1 : 0;

    for (const TextKey& entry : TextKeys) ReadTextKey(reader, entry, data);
    // Must follow the TextKeys walk, which refills romCodeFile.
    DeriveAddressFile(data);
    ReadDeviceSetting(reader, data);
}

void ShowUpdateData(const std::filesystem::path& workDir, device::OsKind os, const device::DriverChoice& driver,
                    UpdateData& data, ui::Ui& ui) {
    ReadUpdateData(workDir, data, ui);
    ui.MessageBox(ui::BoxKind::Plain, ui::texts::UpdateDataCaption, UpdateDataReport(os, driver, data));
}

device::InquiryIdentities DiscoveryIdentities(const UpdateData& data) {
    return device::InquiryIdentities{data.inquiryA, data.inquiryB};
}

} // namespace kestrel::info
