#pragma once
#include <string>
#include <vector>

#include "ui/Ui.h"

namespace kestrel::ui {

// A Ui that shows nothing, for programs that look at the session's state instead (benchmarks, the
// fault soak, fuzzing).
class NullUi : public Ui {
public:
    void MessageBox(BoxKind, const std::string&, const std::string&) override {}
    void StatusCreate() override {}
    void StatusSetRange(uint16_t, uint16_t) override {}
    void StatusShow() override {}
    void StatusSetText(const std::string&, bool) override {}
    void StatusSetStep(int) override {}
    void StatusStepIt() override {}
    void StatusHide() override {}
    void SetReportText(const std::string&) override {}
    void SetDeviceName(const std::string&) override {}
    void SetDeviceList(const std::vector<std::string>&, int) override {}
    void SetDriverList(const std::string&, const std::vector<std::string>&, int) override {}
};

} // namespace kestrel::ui
