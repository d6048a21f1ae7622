#pragma once
#include <string>
#include <vector>

#include "ui/Ui.h"

namespace kestrel::app {

// The Ui of a session: everything goes on to the front end's Ui, and while a job runs the texts of
// its message boxes are also noted, for the job history.
class BoxTap : public ui::Ui {
public:
    explicit BoxTap(ui::Ui& inner) : inner_(inner) {}

    // While it lives, the texts of the boxes shown are noted into the list it was given; it stops
    // noting when it goes, on whichever exit (a job that throws included).
    class Collection {
    public:
        Collection(BoxTap& tap, std::vector<std::string>& boxes) : tap_(tap), previous_(tap.collected_) {
            tap_.collected_ = &boxes;
        }
        ~Collection() { tap_.collected_ = previous_; }
        Collection(const Collection&) = delete;
        Collection& operator=(const Collection&) = delete;

    private:
        BoxTap& tap_;
        std::vector<std::string>* previous_;
    };
    [[nodiscard]] Collection Collect(std::vector<std::string>& boxes) { return Collection(*this, boxes); }

    void MessageBox(ui::BoxKind kind, const std::string& caption, const std::string& text) override {
        if (collected_ != nullptr) collected_->push_back(text);
        inner_.MessageBox(kind, caption, text);
    }
    void StatusCreate() override { inner_.StatusCreate(); }
    void StatusSetRange(uint16_t low, uint16_t high) override { inner_.StatusSetRange(low, high); }
    void StatusShow() override { inner_.StatusShow(); }
    void StatusSetText(const std::string& text, bool label) override { inner_.StatusSetText(text, label); }
    void StatusSetStep(int step) override { inner_.StatusSetStep(step); }
    void StatusStepIt() override { inner_.StatusStepIt(); }
    void StatusHide() override { inner_.StatusHide(); }
    void SetReportText(const std::string& text) override { inner_.SetReportText(text); }
    void SetDeviceName(const std::string& text) override { inner_.SetDeviceName(text); }
    void SetDeviceList(const std::vector<std::string>& entries, int selected) override {
        inner_.SetDeviceList(entries, selected);
    }
    void SetDriverList(const std::string& label, const std::vector<std::string>& entries, int selected) override {
        inner_.SetDriverList(label, entries, selected);
    }

private:
    ui::Ui& inner_;
    std::vector<std::string>* collected_ = nullptr;
};

} // namespace kestrel::app
