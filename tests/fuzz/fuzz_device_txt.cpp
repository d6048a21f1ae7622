// Drives the DEVICE.TXT lookup with arbitrary file contents: every key the program looks up, the
// setting scan on what a lookup accepted, and the promises a caller relies on.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "info/DeviceSetting.h"
#include "info/DeviceTxt.h"

namespace {

struct Key {
    std::string_view name;
    int maximumLength;
};

constexpr Key Keys[] = {
    {"VID", 4},
    {"PID", 4},
    {"String_Manufacture", 24},
    {"String_Product", 24},
    {"QZ~@$^_Str_Serial", 12},
    {"Inquiry_Manufacture", 8},
    {"Inquiry_Product", 16},
    {"Inquiry_Version", 4},
    {"ISP_ROMCODE", 12},
    {"MS_ISP_ROMCODE", 12},
    {"FA_Inquiry_Manufacture", 8},
    {"FA_Inquiry_Product", 16},
    {"FA_Inquiry_Version", 4},
    {"FB_Inquiry_Manufacture", 8},
    {"FB_Inquiry_Product", 16},
    {"FB_Inquiry_Version", 4},
    {"Device_setting", 256},
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string_view file(reinterpret_cast<const char*>(data), size);
    for (const Key& key : Keys) {
        kestrel::info::KeyValueBuffer buffer{};
        uint32_t keyFound = 0;
        int result = kestrel::info::FindKeyValue(file, key.name, key.maximumLength, buffer, keyFound);
        if (result == kestrel::info::KeyValueNotFound) {
            if (keyFound != 0) std::abort();
            continue;
        }
        auto value = kestrel::info::ValueOf(buffer, result);
        if (keyFound != 1 || value.empty() || value.size() > static_cast<size_t>(key.maximumLength)) std::abort();
        kestrel::info::DeviceSettingBytes(kestrel::info::TokenOf(buffer));
    }
    return 0;
}
