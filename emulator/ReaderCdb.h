#pragma once
#include <array>
#include <cstdint>
#include <optional>

#include "emulator/CommandNames.h"
#include "emulator/Controller.h"

namespace kestrel::emulator {

enum class DataDirection { None, In, Out };

inline constexpr uint8_t ScsiGood = 0x00;
inline constexpr uint8_t ScsiCheckCondition = 0x02;

struct CdbOutcome {
    bool reached = true;      // false: the request failed at the transport (fault script)
    uint8_t scsiStatus = ScsiGood;
    uint32_t transferred = 0; // data-in bytes written
};

// Sense data in fixed format (18 bytes) with a sense key and an additional sense code.
std::array<uint8_t, 18> FixedFormatSense(uint8_t key, uint8_t code);
inline constexpr uint8_t SenseIllegalRequest = 0x05;
inline constexpr uint8_t AscInvalidOperationCode = 0x20;

// The command a 12-byte CDB carries, if it is one the readers know.
std::optional<Command> RecogniseCdb(const uint8_t* cdb);

// The self driver sits above every reader's drive and answers its own FF CDBs there: the number of
// readers it serves (FF 01), the drive's slot count (FF 02) and the 512-byte information block
// (FF 13, or FF 03 of older callers, with the signature). Nothing for any other CDB, which goes on
// to the reader.
std::optional<CdbOutcome> ExecuteSelfDriverCdb(Controller& reader, uint8_t readerCount, const uint8_t* cdb,
                                               DataDirection direction, uint8_t* data, uint32_t length);
// One CDB as a reader's slot receives it (the controller itself knows no FF CDB). arrived, when
// given, is the fault script's verdict on this request, taken when it was counted; otherwise the
// request is counted now. data holds length bytes in the given direction.
CdbOutcome ExecuteReaderCdb(Controller& reader, const uint8_t* cdb, DataDirection direction, uint8_t* data,
                            uint32_t length, std::optional<bool> arrived = std::nullopt);
// One CDB as an ordinary disk receives it: it has another identity and knows no vendor command.
CdbOutcome ExecuteDiskCdb(const uint8_t* cdb, DataDirection direction, uint8_t* data, uint32_t length);

} // namespace kestrel::emulator
