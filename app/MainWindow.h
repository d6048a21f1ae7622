#pragma once
#include <functional>
#include <string>

#include "app/Session.h"
#include "device/DeviceTypes.h"
#include "platform/Platform.h"
#include "update/FirmwareJobs.h"

namespace kestrel::app {

// The OS class of a platform version: Windows 95/98 and Me on the 9x line, 2000 and XP on the NT
// line; a Linux host is its own class (it follows the rules of the pass-through line).
device::OsKind DetectOsKind(const platform::OsVersion& version);

// The main window's logic, free of any toolkit: every button and list change of the window is one
// of these handlers, run to its end. The front ends (Qt window, command line) call them and show
// what they put into the Ui.
class MainWindow {
public:
    explicit MainWindow(Session& session) : s_(session) {}

    // Start-up; false when the system is refused (the application then ends).
    bool OnInit();

    void OnIsp();          // WIN9xISP
    void OnVerify();       // WIN9xVER
    void RefreshDevices(); // GetInfo
    void OnUserIspInfo();  // UserISPInfo
    void OnDriverSelect(const std::string& entry);
    void OnSelfDriverSel();
    void OnDeviceSel(const std::string& entry);
    void OnIspEna();
    void OnIspMsFw();
    void OnClose();

    Session& GetSession() { return s_; }

    // Selects the reader whose USB serial string is serial, on any OS class (the command line's and
    // the window's --reader); it must be the only one.
    enum class ReaderChoice { Selected, NoneHasIt, SeveralHaveIt };
    ReaderChoice SelectReaderBySerial(const std::string& serial);
    // Selects the reader of record index (0-based) on any OS class, as --reader does.
    void SelectReaderAt(int index);

private:
    void FillDriverList();
    bool InDriverMode() const;
    void ShowReport();
    // Both keep their result in openStatus.
    void Discover();
    bool OpenDriver();
    bool HardwareCheck();
    update::JobContext MakeJobContext();
    // Runs a job and, where the session keeps a history, writes its row.
    bool RunRecorded(const char* job, const std::function<bool()>& run);
    device::TransportLease LeaseForJob();
    void RunProgramJob();
    void RunVerifyJob();
    void AppendCounterLines();

    Session& s_;
};

} // namespace kestrel::app
