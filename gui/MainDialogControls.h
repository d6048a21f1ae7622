#pragma once
#include "app/Texts.h"
#include "gui/DialogUnits.h"

namespace kestrel::gui {

enum class ControlKind {
    Label,         // static text, left-aligned
    CentredLabel,  // static text, centred
    DropDownList,  // sorted drop-down list
    ReadOnlyEdit,  // one-line edit field the operator cannot change
    CheckBox,      // automatic check box
    GroupFrame,    // frame with a title; has no id and no behaviour
    PushButton,
    ReportField,   // bordered report text
};

struct ControlPlacement {
    const char* id; // kept as the widget's object name; empty for the frames
    ControlKind kind;
    const char* text;
    DialogRect rect;
};

// The main window, in dialog units.
inline constexpr const char* MainDialogCaption = "[ Kestrel ] USB Device upgrade F/W  AP  Version 3.08a";
inline constexpr DialogRect MainDialogSize{0, 0, 309, 255};

inline constexpr ControlPlacement MainDialogControls[] = {
    {"1029", ControlKind::Label, "Device Sel  :", {7, 6, 54, 13}},
    {"1030", ControlKind::DropDownList, "", {61, 6, 45, 30}},
    {"1023", ControlKind::Label, "Device Name :", {7, 23, 53, 8}},
    {"1024", ControlKind::ReadOnlyEdit, "", {61, 22, 144, 12}},
    {"1028", ControlKind::CentredLabel, app::texts::DriverSelectLabel, {222, 6, 80, 15}},
    {"1027", ControlKind::DropDownList, "", {223, 22, 79, 30}},
    {"1035", ControlKind::CheckBox, "SelfDriverSel", {218, 36, 62, 12}},
    {"", ControlKind::GroupFrame, "Manufacture", {243, 48, 59, 136}},
    {"1031", ControlKind::CheckBox, "ISP_Ena", {246, 58, 44, 14}},
    {"1032", ControlKind::CheckBox, "ISP_MS F/W", {246, 69, 56, 14}},
    {"3", ControlKind::PushButton, "WIN9xISP", {245, 85, 47, 13}},
    {"4", ControlKind::PushButton, "WIN9xVER", {245, 166, 47, 15}},
    {"1021", ControlKind::ReportField, "", {7, 48, 232, 171}},
    {"", ControlKind::GroupFrame, "Static", {7, 223, 232, 27}},
    {"5", ControlKind::PushButton, "GetInfo", {13, 233, 49, 14}},
    {"1010", ControlKind::PushButton, "UserISPInfo", {79, 233, 49, 15}},
    {"8", ControlKind::PushButton, "Close", {255, 235, 47, 13}},
};

// Ids of the controls the window's logic reads or writes.
namespace ControlId {
inline constexpr const char* DeviceList = "1030";
inline constexpr const char* DeviceName = "1024";
inline constexpr const char* DriverLabel = "1028";
inline constexpr const char* DriverList = "1027";
inline constexpr const char* SelfDriverSel = "1035";
inline constexpr const char* IspEna = "1031";
inline constexpr const char* IspMsFw = "1032";
inline constexpr const char* Win9xIsp = "3";
inline constexpr const char* Win9xVer = "4";
inline constexpr const char* Report = "1021";
inline constexpr const char* GetInfo = "5";
inline constexpr const char* UserIspInfo = "1010";
inline constexpr const char* Close = "8";
// Only on the emulated machine, below the dialog's own controls.
inline constexpr const char* Replug = "replug";
} // namespace ControlId

} // namespace kestrel::gui
