#pragma once
#include <string_view>

#include "update/Texts.h"

namespace kestrel::update {

// The transfer a retry line names.
enum class RetriedTransfer { Program, Verify };

// The report line before a repeated attempt (1 or 2) of a transfer; the texts are in
// update/Texts.h.
inline std::string_view RetryLine(RetriedTransfer transfer, int attempt) {
    if (transfer == RetriedTransfer::Program)
        return attempt == 1 ? texts::RetryProgramFirst : texts::RetryProgramSecond;
    return attempt == 1 ? texts::RetryVerifyFirst : texts::RetryVerifySecond;
}

} // namespace kestrel::update
