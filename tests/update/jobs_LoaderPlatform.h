#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "device/Encodings.h"
#include "platform/Platform.h"
#include "platform/WireLayouts.h"

namespace kestrel::testing {

// A host with one healthy reader on the pass-through line: every drive opens, and the loader
// answers 0x9C after EnterIsp, 0xA5 after ProgramCode and 0x5A after VerifyCode. It keeps the
// data of the last transfer so a test can see exactly what was programmed or verified.
class LoaderPlatform : public platform::Platform {
public:
    platform::LocalDate date{2026, 3, 16};
    bool drivesOpen = true;
    int opens = 0;
    std::vector<uint8_t> programmed; // data of the last ProgramCode
    std::vector<uint8_t> verified;   // data of the last VerifyCode

    platform::OsVersion GetVersion() override { return {}; }
    platform::LocalDate GetLocalDate() override { return date; }
    void Sleep(uint32_t) override {}
    void ConsoleLine(std::string_view) override {}
    uint32_t GetLogicalDrives() override { return 1u << 4; }
    platform::Handle CreateFile(std::string_view, uint32_t, uint32_t, uint32_t) override {
        ++opens;
        return drivesOpen ? 7 : platform::InvalidHandle;
    }
    bool DeviceIoControl(platform::Handle, uint32_t, const uint8_t* in, uint32_t, uint8_t* out, uint32_t,
                         uint32_t*) override {
        namespace header = platform::PassThroughHeader;
        namespace area = platform::RequestAreaLayout;
        const uint8_t* cdb = in + header::Cdb;
        uint32_t length = 0;
        for (int i = 3; i >= 0; --i) length = length << 8 | in[header::DataTransferLength + i];
        out[header::ScsiStatus] = 0;
        if (Is(cdb, device::CommandKind::EnterIsp)) {
            lastStatus_ = 0x9C;
        } else if (Is(cdb, device::CommandKind::GetIspStatus)) {
            out[area::DataOffset] = lastStatus_;
        } else if (Is(cdb, device::CommandKind::ProgramCode)) {
            programmed.assign(in + area::DataOffset, in + area::DataOffset + length);
            lastStatus_ = 0xA5;
        } else if (Is(cdb, device::CommandKind::VerifyCode)) {
            verified.assign(in + area::DataOffset, in + area::DataOffset + length);
            lastStatus_ = 0x5A;
        }
        return true;
    }
    void CloseHandle(platform::Handle) override {}
    platform::Handle RegOpenKey(std::string_view) override { return platform::InvalidHandle; }
    bool RegQueryValue(platform::Handle, std::string_view, uint8_t*, uint32_t*) override { return false; }
    void RegCloseKey(platform::Handle) override {}
    platform::Handle LoadLibrary(std::string_view) override { return platform::InvalidHandle; }
    bool HasProcedure(platform::Handle, std::string_view) override { return false; }
    void FreeLibrary(platform::Handle) override {}
    uint32_t GetAspi32SupportInfo() override { return 0; }
    uint8_t SendAspi32Command(std::shared_ptr<platform::AspiRequest>) override { return 0; }

private:
    // Commands are told apart by their first two CDB bytes (operation code and sub-command).
    static bool Is(const uint8_t* cdb, device::CommandKind kind) {
        const auto request = device::EncodePassThrough({.kind = kind, .mode = kind == device::CommandKind::VerifyCode ? uint8_t{1} : uint8_t{0}, .imageLength = 512, .transferLength = 512});
        return request && cdb[0] == request->cdb[0] && cdb[1] == request->cdb[1] && cdb[2] == request->cdb[2];
    }
    uint8_t lastStatus_ = 0;
};

} // namespace kestrel::testing
