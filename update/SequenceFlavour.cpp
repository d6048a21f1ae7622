#include "update/SequenceFlavour.h"

#include <array>

namespace kestrel::update {

namespace {

using device::TransportKind;

// clang-format off
constexpr std::array<SequenceFlavour, device::TransportKindCount> Flavours{{
    //                          text area  whole   bar: start/9c/program/status/a5/verify  wait
    {TransportKind::NtPassThrough, false,  true,   {3, 2, 2, 2, 2, 4},                     0},
    {TransportKind::SelfDriver,    false,  false,  {3, 2, 1, 2, 3, 1},                     0},
    {TransportKind::PortDriver,    true,   false,  {1, 1, 1, 1, 1, 1},                     0},
    {TransportKind::PortDriver20,  true,   true,   {1, 1, 1, 1, 1, 1},                     0},
    {TransportKind::Aspi,          false,  true,   {3, 2, 0, 0, 0, 1},                     3000},
}};
// clang-format on

// Every transport has its row, at the place of its kind.
constexpr bool RowsInKindOrder() {
    for (size_t i = 0; i < Flavours.size(); ++i) {
        if (static_cast<size_t>(Flavours[i].kind) != i) return false;
    }
    return true;
}
static_assert(RowsInKindOrder(), "one flavour row per transport kind, in the order of TransportKind");

} // namespace

const SequenceFlavour& FlavourOf(TransportKind kind) { return Flavours[static_cast<size_t>(kind)]; }

} // namespace kestrel::update
