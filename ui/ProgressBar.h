#pragma once
#include <cstdint>

namespace kestrel::ui {

// The progress bar's arithmetic as the window platform does it: range and position are 16-bit,
// and a step that passes the maximum starts over from the minimum. Front ends keep one of these
// so that every implementation shows the same position.
struct ProgressBar {
    int low = 0;
    int high = 100;
    int step = 10;
    int position = 0;

    void SetRange(uint16_t lo, uint16_t hi) {
        low = lo;
        high = hi;
        if (position < low) position = low;
        if (position > high) position = high;
    }
    void SetStep(int n) { step = static_cast<int16_t>(n); }
    void StepIt() {
        int next = position + step;
        if (next > high && high > low) next = low + (next - low) % (high - low);
        if (next < low) next = low;
        position = next;
    }
};

} // namespace kestrel::ui
