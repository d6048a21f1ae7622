#include "app/MainWindow.h"
#include "device/Discovery.h"
#include "info/DeviceReport.h"
#include "info/UpdateDataReader.h"

namespace kestrel::app {

void MainWindow::OnUserIspInfo() {
    info::ShowUpdateData(s_.workDir, s_.device.osKind, s_.device.driver, s_.updateData, s_.ui);
}

void MainWindow::ShowReport() { info::ShowDeviceReport(s_.device, s_.log, s_.ui); }

// Discovery as the window runs it: the readers are recognised by the identities of DEVICE.TXT,
// and a missing ASPI library is not reported here.
int MainWindow::Discover() {
    return device::DiscoverDevices(s_.transports, info::DiscoveryIdentities(s_.updateData), false);
}

} // namespace kestrel::app
