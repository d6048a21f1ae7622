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
    const Case cases[] = {
        {OsKind::Win9x, 0, 1, T::PortDriver20, true},
        {OsKind::Win9x, 1, 1, T::PortDriver20, true},
        {OsKind::Win9x, 0, 0, T::PortDriver, true},
        {OsKind::Win9x, 1, 0, T::PortDriver, true},
        // WinMe with the self driver speaks function packets even with QM20DISK.PDR chosen.
        {OsKind::WinMe, 1, 1, T::PortDriver, true},
        {OsKind::WinMe, 1, 0, T::PortDriver, true},
        {OsKind::WinMe, 0, 1, T::Aspi, false},
        {OsKind::WinMe, 0, 0, T::Aspi, false},
        {OsKind::Win2K, 1, 0, T::SelfDriver, true},
        {OsKind::Win2K, 0, 0, T::NtPassThrough, false},
        {OsKind::WinXP, 1, 1, T::NtPassThrough, false},
        {OsKind::WinXP, 0, 0, T::NtPassThrough, false},
        {OsKind::Linux, 1, 0, T::NtPassThrough, false},
        {OsKind::Unsupported, 1, 1, std::nullopt, false},
    };
    for (const auto& c : cases) {
        DriverChoice d{c.selfDriver, "QM20DISK.PDR", c.usb20};
        SCOPED_TRACE(testing::Message() << "os " << int(c.os) << " self " << c.selfDriver << " usb20 " << c.usb20);
        EXPECT_EQ(ActiveTransport(c.os, d), c.expected);
        EXPECT_EQ(IsDriverMode(c.os, d), c.driverMode);
    }
}

} // namespace
} // namespace kestrel::device
