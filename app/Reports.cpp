#include "app/MainWindow.h"
#include "device/ActiveTransport.h"
#include "device/Discovery.h"
#include "info/DeviceReport.h"
#include "info/UpdateDataReader.h"

namespace kestrel::app {

void MainWindow::OnUserIspInfo() {
    info::ShowUpdateData(s_.workDir, s_.device.osKind, s_.device.driver, s_.updateData, s_.ui);
}

void MainWindow::ShowReport() {
    device::MakeSelectionCurrent(s_.device);
    info::ShowDeviceReport(s_.device, s_.log, s_.ui);
}

// Discovery as the window runs it: the readers are recognised by the identities of DEVICE.TXT,
// and a missing ASPI library is not reported here.
void MainWindow::Discover() {
    const auto result = device::DiscoverDevices(s_.transports, info::DiscoveryIdentities(s_.updateData));
    const auto kind = device::ActiveTransport(s_.device.osKind, s_.device.driver);
    s_.window.openStatus = device::OpenStatusOf(result, kind.value_or(device::TransportKind::NtPassThrough));
}

bool MainWindow::OpenDriver() {
    s_.window.openStatus = device::OpenStatusOf(device::OpenTransport(s_.transports));
    return s_.window.openStatus == 0;
}

} // namespace kestrel::app
