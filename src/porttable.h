// porttable.h - the tables of register-port handlers that the CPU ports
// (ppu_cpuports.cpp) and the SA-1's ports (sa1.cpp) dispatch through: one handler
// for each address of a register range, built at compile time from a fallback
// (the plain stored byte) and the registers that decode their values.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

template <class Handler, std::size_t N>
struct QrxPortTable {
    std::array<Handler, N> handlers{};
    uint16_t first = 0;

    constexpr QrxPortTable(uint16_t firstAddress, Handler fallback) : first(firstAddress) { handlers.fill(fallback); }
    // The handler of a register of the range, for building the table.
    constexpr Handler& operator[](uint16_t address) { return handlers[address - first]; }
};
