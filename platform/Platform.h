#pragma once
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace kestrel::platform {

// What the system asks of an operating system, in the shape of the Windows calls the transports
// were written against. Implemented by the native Linux host (platform/linux) and by the emulated
// machine (emulator/). Nothing above this layer touches the operating system directly.

using Handle = std::intptr_t;
inline constexpr Handle InvalidHandle = -1;

enum class OsFamily { Windows9x, WindowsNt, Linux };

struct OsVersion {
    OsFamily family = OsFamily::WindowsNt;
    uint8_t major = 5;
    uint8_t minor = 1;
};

struct LocalDate {
    int year = 2000;
    int month = 1; // 1..12
    int day = 1;   // 1..31
};

// CreateFile access, sharing and flags.
inline constexpr uint32_t GenericRead = 0x80000000u;
inline constexpr uint32_t GenericWrite = 0x40000000u;
inline constexpr uint32_t ShareRead = 0x1u;
inline constexpr uint32_t ShareWrite = 0x2u;
inline constexpr uint32_t FlagDeleteOnClose = 0x04000000u;

// One ASPI execute-command request as it is handed to the library: the request block bytes in
// the layout of AspiSrb (WireLayouts.h), the data buffer, and the completion routine the library
// calls on its own thread once the request is done (the block then holds its status).
// The request belongs to the library from the submission on, and to the completion routine, which
// receives it, from the completion on; it ends with the routine. A request the library refuses at
// once ends in the library.
struct AspiRequest {
    std::vector<uint8_t> srb;  // AspiSrb::Size bytes
    std::vector<uint8_t> data; // the data buffer
    std::function<void(std::unique_ptr<AspiRequest>)> postProc;
};

class Platform {
public:
    virtual ~Platform() = default;

    // Operating system.
    virtual OsVersion GetVersion() = 0;
    virtual LocalDate GetLocalDate() = 0;
    virtual void Sleep(uint32_t milliseconds) = 0;
    // The diagnostic console line (standard output on a real host); the window does not show it.
    virtual void ConsoleLine(std::string_view text) = 0;

    // Device input and output.
    virtual uint32_t GetLogicalDrives() = 0; // bit 0 = A:, bit 2 = C:, ...
    virtual Handle CreateFile(std::string_view name, uint32_t access, uint32_t share, uint32_t flags) = 0;
    // in and out may be the same buffer (the pass-through request area is both).
    virtual bool DeviceIoControl(Handle handle, uint32_t code, const uint8_t* in, uint32_t inLength,
                                 uint8_t* out, uint32_t outLength, uint32_t* returned) = 0;
    virtual void CloseHandle(Handle handle) = 0;

    // Registry reads under HKEY_LOCAL_MACHINE.
    virtual Handle RegOpenKey(std::string_view path) = 0;
    // size: in, the buffer's size; out, the bytes stored. Returns false when the value is absent.
    virtual bool RegQueryValue(Handle key, std::string_view valueName, uint8_t* buffer, uint32_t* size) = 0;
    virtual void RegCloseKey(Handle key) = 0;

    // The ASPI for Win32 library.
    virtual Handle LoadLibrary(std::string_view name) = 0;
    virtual bool HasProcedure(Handle library, std::string_view procedure) = 0;
    virtual void FreeLibrary(Handle library) = 0;
    virtual uint32_t GetAspi32SupportInfo() = 0;
    // Returns the status the library gives at once (0 = pending: the request was accepted and its
    // completion routine will run later, on the library's thread).
    virtual uint8_t SendAspi32Command(std::unique_ptr<AspiRequest> request) = 0;
};

} // namespace kestrel::platform
