/*
 * Checks, case by case, which transport ActiveTransport picks and whether IsDriverMode reports
 * driver mode, for each OS kind against the self-driver and USB 2.0 flags of a DriverChoice.
 */
#include <gtest/gtest.h>

#include "device/ActiveTransport.h"

namespace kestrel::device {
namespace {

TEST(ActiveTransport, FollowsOsClassAndDriverChoice) {
    struct Case {
        OsKind os;
        uint32_t selfDriver;
        uint32_t usb20;
        std::optional<TransportKind> expected;
        bool driverMode;
    };
    using T = TransportKind;
    // On Win9x only usb20 decides between PortDriver20 and PortDriver. On WinMe the self driver
    // decides between PortDriver and Aspi. On Win2K it decides between SelfDriver and
    // NtPassThrough. WinXP and Linux get NtPassThrough with either flag, and an unsupported OS
    // gets no transport. Driver mode is true exactly in the PortDriver, PortDriver20 and
    // SelfDriver rows.
    const Case cases[] = {
        {.os = OsKind::Win9x, .selfDriver = 0, .usb20 = 1, .expected = T::PortDriver20, .driverMode = true},
        {.os = OsKind::Win9x, .selfDriver = 1, .usb20 = 1, .expected = T::PortDriver20, .driverMode = true},
        {.os = OsKind::Win9x, .selfDriver = 0, .usb20 = 0, .expected = T::PortDriver, .driverMode = true},
        {.os = OsKind::Win9x, .selfDriver = 1, .usb20 = 0, .expected = T::PortDriver, .driverMode = true},
        // WinMe with the self driver speaks function packets even with QM20DISK.PDR chosen.
        {.os = OsKind::WinMe, .selfDriver = 1, .usb20 = 1, .expected = T::PortDriver, .driverMode = true},
        {.os = OsKind::WinMe, .selfDriver = 1, .usb20 = 0, .expected = T::PortDriver, .driverMode = true},
        {.os = OsKind::WinMe, .selfDriver = 0, .usb20 = 1, .expected = T::Aspi, .driverMode = false},
        {.os = OsKind::WinMe, .selfDriver = 0, .usb20 = 0, .expected = T::Aspi, .driverMode = false},
        {.os = OsKind::Win2K, .selfDriver = 1, .usb20 = 0, .expected = T::SelfDriver, .driverMode = true},
        {.os = OsKind::Win2K, .selfDriver = 0, .usb20 = 0, .expected = T::NtPassThrough, .driverMode = false},
        {.os = OsKind::WinXP, .selfDriver = 1, .usb20 = 1, .expected = T::NtPassThrough, .driverMode = false},
        {.os = OsKind::WinXP, .selfDriver = 0, .usb20 = 0, .expected = T::NtPassThrough, .driverMode = false},
        {.os = OsKind::Linux, .selfDriver = 1, .usb20 = 0, .expected = T::NtPassThrough, .driverMode = false},
        {.os = OsKind::Unsupported, .selfDriver = 1, .usb20 = 1, .expected = std::nullopt, .driverMode = false},
    };
    for (const auto& c : cases) {
        // The driver name is the same in every case, so only the two flags vary.
        DriverChoice d{c.selfDriver, "QM20DISK.PDR", c.usb20};
        SCOPED_TRACE(testing::Message() << "os " << int(c.os) << " self " << c.selfDriver << " usb20 " << c.usb20);
        // expected is optional, so the unsupported row compares against nullopt.
        EXPECT_EQ(ActiveTransport(c.os, d), c.expected);
        EXPECT_EQ(IsDriverMode(c.os, d), c.driverMode);
    }
}

} // namespace
} // namespace kestrel::device
