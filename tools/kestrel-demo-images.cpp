// kestrel-demo-images OUTDIR: writes a set of demo firmware images, their string address files,
// a Memory Stick image, a DEVICE.TXT and a SERIAL.TXT, for trying the programmer against the emulated demo reader
// (hardware revision 61 18 43) and readers of the other families. The output is the same on every
// run.

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "device/DeviceTypes.h"
#include "device/FamilyCode.h"
#include "info/UpdateData.h"
#include "update/ImageFile.h"
#include "update/ImageKind.h"
#include "update/Personalise.h"

namespace {

using kestrel::update::ImageKind;
using kestrel::update::StringAddress;

constexpr size_t DemoImageSize = 16 * 1024;

// Every personalisable image puts its string area at 0x3000; the serial descriptor goes 0x100
// into it, clear of the fields before it (which end at 0xD0).
constexpr StringAddress PersonalisableAddress{0x3000, 2, 0x80};
// Older images: the descriptor at base + index x stride + 2 = 0x3102.
constexpr StringAddress OlderAddress{0x3000, 2, 0x80};

struct DemoImage {
    const char* name;
    uint8_t type;
    uint8_t marker;
    ImageKind kind;
    bool withAddressFile;
};

constexpr DemoImage Images[] = {
    {"DEMO.BIN", 2, 0xFE, ImageKind::PersonalisableFe, true},
    {"TYPE1.BIN", 1, 0xFE, ImageKind::PersonalisableFe, true},
    {"TYPE3.BIN", 3, 0xFE, ImageKind::FixedFe, false},
    {"TYPE4.BIN", 4, 0xFC, ImageKind::FixedFc, false},
    {"TYPE5.BIN", 5, 0xFE, ImageKind::PersonalisableFe, true},
    {"TYPE6.BIN", 6, 0xFE, ImageKind::PersonalisableFe, true},
    {"OLD.BIN", 1, 0x00, ImageKind::Older, true},
};

constexpr std::string_view DeviceTxt =
    "Kestrel demo update data\n"
    "\n"
    "ISP_ROMCODE = \"DEMO.BIN\";\n"
    "VID = \"1234\";\n"
    "PID = \"5678\";\n"
    "String_Manufacture = \"Kestrel\";\n"
    "String_Product = \"Card Reader\";\n"
    "FA_Inquiry_Product = \"USB Reader\";\n"
    "MS_ISP_ROMCODE = \"MSDEMO.BIN\";\n";

// The Memory Stick sub-controller's image: 32 KiB, the most it takes.
constexpr std::string_view MsImageName = "MSDEMO.BIN";
constexpr size_t MsImageSize = 32 * 1024;

constexpr std::string_view SerialTxt = "0xa 0x12 0x0 ";

std::string AddressFileName(const std::string& imageName) {
    return imageName.substr(0, imageName.find('.') + 1) + "adr";
}

// A recognisable body (the image's name repeated, so a hex dump shows which file was programmed),
// the two header bytes, and an empty string area with its descriptor type bytes in place.
std::vector<uint8_t> MakeImage(const DemoImage& demo) {
    const std::string motif = std::string("Kestrel demo firmware ") + demo.name + " ";
    std::vector<uint8_t> bytes(DemoImageSize);
    for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<uint8_t>(motif[i % motif.size()]);
    bytes[0] = demo.type;
    bytes[1] = demo.marker;
    if (demo.withAddressFile) {
        const size_t area = static_cast<size_t>(PersonalisableAddress.base);
        std::fill(bytes.begin() + static_cast<std::ptrdiff_t>(area), bytes.begin() + static_cast<std::ptrdiff_t>(area + 0x200), 0);
        const size_t strings = area + kestrel::update::PersonalArea::FromBase;
        bytes[strings + kestrel::update::PersonalArea::ManufacturerLength + 1] = 3;
        bytes[strings + kestrel::update::PersonalArea::ProductLength + 1] = 3;
    }
    return bytes;
}

std::vector<uint8_t> AddressBytes(const StringAddress& address) {
    std::vector<uint8_t> bytes;
    for (int32_t value : {address.base, address.index, address.stride}) {
        for (int shift = 0; shift < 32; shift += 8) bytes.push_back(static_cast<uint8_t>(static_cast<uint32_t>(value) >> shift));
    }
    return bytes;
}

// Every field the update data can fill, so the check below covers the widest personalisation.
kestrel::info::UpdateData EveryField() {
    kestrel::info::UpdateData data;
    data.vidValid = data.pidValid = data.inqVendorValid = data.inqProductValid = data.inqVersionValid = 1;
    data.deviceSettingValid = 1;
    data.manufacturerLength = data.productLength = 24;
    return data;
}

// The images must do what they are for: the right kind, a string area inside the image, and for
// DEMO.BIN acceptance by the demo reader.
std::optional<std::string> Problem(const DemoImage& demo, const std::vector<uint8_t>& bytes) {
    const kestrel::update::ImageHeader header{bytes[0], bytes[1]};
    if (kestrel::update::ImageKindOf(header) != demo.kind) return "not of its intended kind";
    const StringAddress& address = demo.kind == ImageKind::Older ? OlderAddress : PersonalisableAddress;
    const auto writes = kestrel::update::PersonalisationWrites(header, address, {}, EveryField());
    if (!kestrel::update::WritesFitImage(writes, static_cast<int32_t>(bytes.size()))) return "string area outside the image";
    if (std::string_view(demo.name) == "DEMO.BIN") {
        const auto code = kestrel::device::FamilyCodeOf(kestrel::device::HardwareVersion1);
        if (kestrel::update::FirstFailedCheck(header, {kestrel::device::HardwareVersion1, code})) {
            return "refused by the demo reader";
        }
    }
    return std::nullopt;
}

bool WriteFile(const std::filesystem::path& path, std::string_view contents) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(contents.data(), static_cast<std::streamsize>(contents.size()));
    out.close();
    if (out.fail()) {
        std::fprintf(stderr, "cannot write %s\n", path.string().c_str());
        return false;
    }
    std::printf("%s\n", path.string().c_str());
    return true;
}

bool WriteFile(const std::filesystem::path& path, const std::vector<uint8_t>& bytes) {
    return WriteFile(path, std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: kestrel-demo-images OUTDIR\n");
        return 2;
    }
    const std::filesystem::path out = argv[1];
    std::error_code error;
    std::filesystem::create_directories(out, error);
    if (error) {
        std::fprintf(stderr, "cannot create %s: %s\n", out.string().c_str(), error.message().c_str());
        return 1;
    }

    bool ok = true;
    for (const DemoImage& demo : Images) {
        const auto bytes = MakeImage(demo);
        if (const auto problem = Problem(demo, bytes)) {
            std::fprintf(stderr, "%s: %s\n", demo.name, problem->c_str());
            return 1;
        }
        ok = WriteFile(out / demo.name, bytes) && ok;
        if (demo.withAddressFile) {
            const auto& address = demo.kind == ImageKind::Older ? OlderAddress : PersonalisableAddress;
            ok = WriteFile(out / AddressFileName(demo.name), AddressBytes(address)) && ok;
        }
    }
    std::vector<uint8_t> msImage(MsImageSize);
    const std::string msMotif = "Kestrel demo Memory Stick firmware ";
    for (size_t i = 0; i < msImage.size(); ++i) msImage[i] = static_cast<uint8_t>(msMotif[i % msMotif.size()]);
    ok = WriteFile(out / MsImageName, msImage) && ok;
    ok = WriteFile(out / "DEVICE.TXT", DeviceTxt) && ok;
    ok = WriteFile(out / "SERIAL.TXT", SerialTxt) && ok;
    return ok ? 0 : 1;
}
