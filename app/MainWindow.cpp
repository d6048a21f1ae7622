/*
 * Handles the main window's start-up, its device refresh and its list and toggle handlers, all
 * reading and writing the shared Session s_. OnInit classifies the OS, refuses an unsupported one,
 * and resets the switches, selection, log and counters. It then fills the driver list before
 * refreshing the devices, because FillDriverList sets driverFileName and RefreshDevices opens the
 * driver by that name. RefreshDevices empties the table, opens the driver in driver mode,
 * discovers the readers and rebuilds the device list and the report. The selection handlers keep
 * the device list and the report on the same reader.
 */
#include "app/MainWindow.h"

#include "app/DeviceList.h"
#include "app/DriverList.h"
#include "app/Texts.h"
#include "device/ActiveTransport.h"
#include "device/Discovery.h"
#include "device/FieldText.h"

namespace kestrel::app {

namespace {
// OnDriverSelect keeps at most this many characters of a list entry; a 25-character entry loses
// its last 6.
constexpr size_t MaxDriverFileName = 19;
} // namespace

bool MainWindow::OnInit() {
    auto& device = s_.device;
    device.osKind = DetectOsKind(s_.platform.GetVersion());
    if (device.osKind == device::OsKind::Unsupported) {
        ui::ShowWarning(s_.ui, texts::UnsupportedSystem);
        return false;
    }
    // Runs once osKind is known, since the update data shown depends on it.
    OnUserIspInfo();

    device.driver.selfDriverSelected = 0;
    device.driver.usb20PortDriver = 0;
    s_.window.openStatus = 0;
    s_.window.ispEnabled = 0;
    s_.window.msFirmwareSelected = 0;
    s_.window.lastJobSucceeded = false;
    device::ResetSelection(device);
    s_.log.Clear();
    s_.update.counters = {};

    FillDriverList();
    RefreshDevices();
    return true;
}

void MainWindow::FillDriverList() {
    auto list = DriverListFor(s_.device.osKind, s_.device.driver.selfDriverSelected);
    // A negative selected leaves driverFileName as it was.
    if (list.selected >= 0) s_.device.driver.driverFileName = list.entries[static_cast<size_t>(list.selected)];
    s_.ui.SetDriverList(list.label, list.entries, list.selected);
}

bool MainWindow::InDriverMode() const { return device::IsDriverMode(s_.device.osKind, s_.device.driver); }

void MainWindow::RefreshDevices() {
    auto& device = s_.device;
    device::ClearDeviceTable(device);
    device.table = {};
    s_.window.openStatus = 0;
    s_.log.Clear();
    ui::UpdateLog lines;

    bool driverOpened = true;
    if (InDriverMode()) {
        // Recomputed from the file name on every refresh, before the driver is opened.
        device.driver.usb20PortDriver = device::IsUsb20PortDriverName(device.driver.driverFileName) ? 1 : 0;
        // On failure discovery is skipped, so the table stays empty and the device list gets no
        // selection.
        if (!OpenDriver()) {
            driverOpened = false;
            lines.AppendLine(texts::DriverNotLoadedPrefix + device.driver.driverFileName);
            lines.AppendLine(texts::DriverNotLoadedHint);
            ui::ShowError(s_.ui, texts::DriverNotLoadedBox);
        }
    }
    if (driverOpened) {
        Discover();
        // Discover leaves its result in openStatus; only the values 1 and 2 add the not-ready
        // lines.
        if (s_.window.openStatus == 1 || s_.window.openStatus == 2) {
            lines.AppendLine(texts::DeviceNotReady);
            lines.AppendLine(texts::DeviceNotReadyHint);
        }
    }
    // The list always shows what the table now holds, so no entry names a device that is gone.
    s_.ui.SetDeviceList(DeviceListEntries(device.table.deviceCount),
                        device.table.deviceCount > 0 ? device.table.selectedDevice : -1);
    // The log holds only this refresh's lines, set before ShowReport so the report includes them.
    s_.log.text = lines.text;
    ShowReport();
}

void MainWindow::OnDriverSelect(const std::string& entry) {
    // Outside driver mode the entry is ignored, but the devices are still refreshed.
    if (InDriverMode()) s_.device.driver.driverFileName = entry.substr(0, MaxDriverFileName);
    RefreshDevices();
}

void MainWindow::OnSelfDriverSel() {
    auto& driver = s_.device.driver;
    // Only the driver list and the report change; the devices are not rediscovered until the next
    // refresh.
    driver.selfDriverSelected = driver.selfDriverSelected ? 0 : 1;
    FillDriverList();
    s_.log.Clear();
    ShowReport();
}

void MainWindow::OnDeviceSel(const std::string& entry) {
    auto os = s_.device.osKind;
    auto& table = s_.device.table;
    // A refused change puts the list back on the reader still selected, so that the list and the
    // report never name different readers.
    auto keepSelection = [&] {
        s_.ui.SetDeviceList(DeviceListEntries(table.deviceCount), table.deviceCount > 0 ? table.selectedDevice : -1);
    };
    // Only Win9x, WinMe and Win2K accept a change of reader here.
    if (os != device::OsKind::Win9x && os != device::OsKind::WinMe && os != device::OsKind::Win2K) {
        ui::ShowWarning(s_.ui, texts::SelfDriverRefused);
        keepSelection();
        return;
    }
    // With zero or one device, record 0 is selected whatever the entry says.
    if (table.deviceCount < 2) {
        table.selectedDevice = 0;
    } else {
        // An entry that names no discovered device must not select an empty record.
        auto index = DeviceIndexOfEntry(entry, table.deviceCount);
        if (!index) {
            keepSelection();
            return;
        }
        table.selectedDevice = static_cast<uint8_t>(*index);
    }
    ShowReport();
}

// Scans all MaxDevices records, not just deviceCount, and counts each present match; two readers
// with the same serial give SeveralHaveIt and leave the selection unchanged.
MainWindow::ReaderChoice MainWindow::SelectReaderBySerial(const std::string& serial) {
    auto& table = s_.device.table;
    int found = -1;
    int matches = 0;
    for (int i = 0; i < device::MaxDevices; ++i) {
        const auto& record = table.records[static_cast<size_t>(i)];
        if (record.present && device::FieldText(record.stringSerial) == serial) {
            if (found < 0) found = i;
            ++matches;
        }
    }
    if (matches != 1) return matches == 0 ? ReaderChoice::NoneHasIt : ReaderChoice::SeveralHaveIt;
    SelectReaderAt(found);
    return ReaderChoice::Selected;
}

// Unlike OnDeviceSel, applies no OS-class check; the index is narrowed to uint8_t.
void MainWindow::SelectReaderAt(int index) {
    auto& table = s_.device.table;
    table.selectedDevice = static_cast<uint8_t>(index);
    s_.ui.SetDeviceList(DeviceListEntries(table.deviceCount), index);
    ShowReport();
}

void MainWindow::OnIspEna() { s_.window.ispEnabled = s_.window.ispEnabled ? 0 : 1; }

void MainWindow::OnIspMsFw() { s_.window.msFirmwareSelected = s_.window.msFirmwareSelected ? 0 : 1; }

void MainWindow::OnClose() { device::CloseTransport(s_.transports); }

} // namespace kestrel::app
