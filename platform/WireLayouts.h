#pragma once
#include <cstddef>
#include <cstdint>
#include <cstring>

// The request layouts that cross the platform boundary, defined once. device/ builds them byte for
// byte; the emulated machine and the native host read them. All numbers are little-endian, as on
// the 32-bit Windows PCs the layouts come from.

namespace kestrel::platform {

inline void PutLe16(uint8_t* p, uint16_t v) {
    p[0] = static_cast<uint8_t>(v);
    p[1] = static_cast<uint8_t>(v >> 8);
}
inline void PutLe32(uint8_t* p, uint32_t v) {
    for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(v >> (8 * i));
}
inline uint16_t GetLe16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }
inline uint32_t GetLe32(const uint8_t* p) {
    return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) |
           (static_cast<uint32_t>(p[2]) << 16) | (static_cast<uint32_t>(p[3]) << 24);
}

// Device-control request codes.
namespace RequestCode {
inline constexpr uint32_t ScsiPassThrough = 0x4D004;   // IOCTL_SCSI_PASS_THROUGH
inline constexpr uint32_t SelfDriverEnterIsp = 0x222004; // device type 0x22, function 0x801
inline constexpr uint32_t SelfDriverGetStatus = 0x222008; // function 0x802
inline constexpr uint32_t SelfDriverTransfer = 0x22200C;  // function 0x803
inline constexpr uint32_t PortDriver = 65;   // 16-byte function packets
inline constexpr uint32_t PortDriver20 = 66; // function packets and 40-byte CDB packets
} // namespace RequestCode

// SCSI_PASS_THROUGH as the 32-bit platform lays it out (44 bytes).
namespace PassThroughHeader {
inline constexpr size_t Length = 0;             // uint16, = 44
inline constexpr size_t ScsiStatus = 2;         // uint8, read back
inline constexpr size_t PathId = 3;
inline constexpr size_t TargetId = 4;
inline constexpr size_t Lun = 5;
inline constexpr size_t CdbLength = 6;
inline constexpr size_t SenseInfoLength = 7;
inline constexpr size_t DataIn = 8;             // 1 = data in, 0 = data out
inline constexpr size_t DataTransferLength = 12; // uint32
inline constexpr size_t TimeOutValue = 16;      // uint32, seconds
inline constexpr size_t DataBufferOffset = 20;  // uint32
inline constexpr size_t SenseInfoOffset = 24;   // uint32
inline constexpr size_t Cdb = 28;               // 16 bytes
inline constexpr size_t Size = 44;
} // namespace PassThroughHeader

// The pass-through request area: header, sense area, data area.
namespace RequestAreaLayout {
inline constexpr size_t SenseOffset = 48;
inline constexpr size_t SenseLength = 24;
inline constexpr size_t DataOffset = 80;
inline constexpr size_t DataCapacity = 65536;
inline constexpr size_t Size = DataOffset + DataCapacity; // 65,616
} // namespace RequestAreaLayout

// The self driver's request packet (input of its three requests).
namespace SelfDriverPacket {
inline constexpr size_t Code = 0;         // the request code itself
inline constexpr size_t DataLength = 4;   // imageLength for a transfer, else 0
inline constexpr size_t Mode = 8;         // 0 program, 1 verify
inline constexpr size_t ResultAddress = 12; // low 32 bits of the caller's result area address
inline constexpr size_t Data = 16;
inline constexpr size_t Size = 16 + 65536; // 65,552
} // namespace SelfDriverPacket

// Port-driver function packet (request codes 65 and 66, 16 bytes).
namespace FunctionPacket {
inline constexpr size_t Function = 0;
inline constexpr size_t Parameter = 4;
inline constexpr size_t Address = 8; // controller << 24 | unit << 16 | block count
inline constexpr size_t BufferAddress = 12; // low 32 bits of the data buffer's address
inline constexpr size_t Size = 16;
} // namespace FunctionPacket

// Port-driver CDB packet (request code 66, function 3, 40 bytes).
namespace CdbPacket {
inline constexpr size_t Function = 0; // 3
inline constexpr size_t Controller = 4;
inline constexpr size_t Unit = 8;
inline constexpr size_t Cdb = 12; // 16 bytes
inline constexpr size_t Direction = 28; // 0 none, 1 in, 2 out
inline constexpr size_t TransferLength = 32;
inline constexpr size_t BufferAddress = 36;
inline constexpr size_t Size = 40;
inline constexpr uint32_t FunctionCdb = 3;
} // namespace CdbPacket

// ASPI for Win32 SRB_ExecSCSICmd as the 32-bit library lays it out; the system allocates 256
// bytes per request.
namespace AspiSrb {
inline constexpr size_t Cmd = 0;      // 2 = SC_EXEC_SCSI_CMD
inline constexpr size_t Status = 1;   // completion status, 1 = completed without error
inline constexpr size_t HaId = 2;
inline constexpr size_t Flags = 3;
inline constexpr size_t Target = 8;
inline constexpr size_t Lun = 9;
inline constexpr size_t BufLen = 12;  // uint32
inline constexpr size_t BufPointer = 16; // low 32 bits of the buffer's address
inline constexpr size_t SenseLen = 20;
inline constexpr size_t CdbLen = 21;
inline constexpr size_t HaStat = 22;
inline constexpr size_t TargStat = 23;
inline constexpr size_t PostProc = 24; // then 20 reserved bytes
inline constexpr size_t CdbByte = 48;  // 16 bytes
inline constexpr size_t SenseArea = 64;
inline constexpr size_t Size = 256;
inline constexpr uint8_t ExecScsiCmd = 2;
inline constexpr uint8_t FlagPosting = 0x01;
inline constexpr uint8_t FlagDataIn = 0x08;
inline constexpr uint8_t FlagDataOut = 0x10;
inline constexpr uint8_t StatusPending = 0;
inline constexpr uint8_t StatusComplete = 1;
inline constexpr uint8_t StatusError = 4;
} // namespace AspiSrb

// The first four bytes of the block that makes the Memory Stick sub-controller jump into its
// loader (and back); the rest of the 512-byte block is zero.
inline constexpr uint8_t MemoryStickTrigger[4] = {0x4D, 0x53, 0x49, 0x53};

} // namespace kestrel::platform
