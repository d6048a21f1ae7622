#include "update/SequenceFlavour.h"

#include <array>

namespace kestrel::update {

namespace {

using device::TransportKind;

// clang-format off
constexpr std::array<SequenceFlavour, 5> Flavours{{
    //                          text area  whole   staged  bar: start/9c/program/status/a5/verify  wait
    {TransportKind::NtPassThrough, false,  true,   true,   {3, 2, 2, 2, 2, 4},                     0},
    {TransportKind::SelfDriver,    false,  false,  false,  {3, 2, 1, 2, 3, 1},                     0},
    {TransportKind::PortDriver,    true,   false,  false,  {1, 1, 1, 1, 1, 1},                     0},
    {TransportKind::PortDriver20,  true,   true,   false,  {1, 1, 1, 1, 1, 1},                     0},
    {TransportKind::Aspi,          false,  true,   false,  {3, 2, 0, 0, 0, 1},                     3000},
}};
// clang-format on

} // namespace

const SequenceFlavour& FlavourOf(TransportKind kind) {
    for (const auto& flavour : Flavours) {
        if (flavour.kind == kind) return flavour;
    }
    return Flavours[0];
}

} // namespace kestrel::update
