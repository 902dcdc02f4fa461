// dispatch.h - how the 65c816 handlers of cpuops.h are reached, for both processors:
// the four opcode tables of stand-alone handlers, and the label (or switch) dispatch
// that the main loop (cpuexec.cpp) and the SA-1 slice (sa1ops.cpp) expand inline.
//
// Tables are numbered 0 M1X1, 1 M1X0, 2 M0X1, 3 M0X0. Width flags that do not
// matter for an opcode fold onto the 8-bit ones (CanonicalTable), so each handler
// exists once however many tables name it.
//
// Emulation thread only; internal to the interpreters.
#pragma once

#include "cpuexec.h"
#include "cpuops.h"

namespace qrx_cpu {

constexpr bool M8Of(int table) { return table == 0 || table == 1; }
constexpr bool X8Of(int table) { return table == 0 || table == 2; }

constexpr int CanonicalTable(int op, int table) {
    const bool m8 = CanonicalM8(op, M8Of(table));
    const bool x8 = CanonicalX8(op, X8Of(table));
    return m8 ? (x8 ? 0 : 1) : (x8 ? 2 : 3);
}

// A stand-alone handler: takes the working state from the processor's records,
// runs the one instruction and stores the state back.
template <class C, int OP, bool M8, bool X8>
void StandAloneHandler() {
    QrxWork w;
    C::Load(w);
    Core<C>::template Exec<OP, M8, X8>(w);
    C::Store(w);
}

template <class C, int OP, bool M8, bool X8>
constexpr QrxOpHandler TableEntry() {
    return &StandAloneHandler<C, OP, CanonicalM8(OP, M8), CanonicalX8(OP, X8)>;
}

}  // namespace qrx_cpu

// The tables and bodies below are laid out by hand, row by row.
// clang-format off

// One opcode table of context CTX: 16 rows of 16 entries, opcode = row * 16 + column.
#define QRX_OP_ENTRY(CTX, m8, x8, h, l) qrx_cpu::TableEntry<CTX, 0x##h##l, m8, x8>(),
#define QRX_OP_ROW(CTX, m8, x8, h)                                                                              \
    QRX_OP_ENTRY(CTX, m8, x8, h, 0) QRX_OP_ENTRY(CTX, m8, x8, h, 1) QRX_OP_ENTRY(CTX, m8, x8, h, 2)                 \
    QRX_OP_ENTRY(CTX, m8, x8, h, 3) QRX_OP_ENTRY(CTX, m8, x8, h, 4) QRX_OP_ENTRY(CTX, m8, x8, h, 5)                 \
    QRX_OP_ENTRY(CTX, m8, x8, h, 6) QRX_OP_ENTRY(CTX, m8, x8, h, 7) QRX_OP_ENTRY(CTX, m8, x8, h, 8)                 \
    QRX_OP_ENTRY(CTX, m8, x8, h, 9) QRX_OP_ENTRY(CTX, m8, x8, h, A) QRX_OP_ENTRY(CTX, m8, x8, h, B)                 \
    QRX_OP_ENTRY(CTX, m8, x8, h, C) QRX_OP_ENTRY(CTX, m8, x8, h, D) QRX_OP_ENTRY(CTX, m8, x8, h, E)                 \
    QRX_OP_ENTRY(CTX, m8, x8, h, F)
#define QRX_OP_TABLE(CTX, m8, x8)                                                                               \
    QRX_OP_ROW(CTX, m8, x8, 0) QRX_OP_ROW(CTX, m8, x8, 1) QRX_OP_ROW(CTX, m8, x8, 2) QRX_OP_ROW(CTX, m8, x8, 3)       \
    QRX_OP_ROW(CTX, m8, x8, 4) QRX_OP_ROW(CTX, m8, x8, 5) QRX_OP_ROW(CTX, m8, x8, 6) QRX_OP_ROW(CTX, m8, x8, 7)       \
    QRX_OP_ROW(CTX, m8, x8, 8) QRX_OP_ROW(CTX, m8, x8, 9) QRX_OP_ROW(CTX, m8, x8, A) QRX_OP_ROW(CTX, m8, x8, B)       \
    QRX_OP_ROW(CTX, m8, x8, C) QRX_OP_ROW(CTX, m8, x8, D) QRX_OP_ROW(CTX, m8, x8, E) QRX_OP_ROW(CTX, m8, x8, F)

// The inline dispatch. A user defines QRX_DISPATCH_CORE (the Core<C> to expand),
// QRX_DISPATCH_WORK (its working state, a QrxWork) and QRX_DISPATCH_NAME (a prefix
// for the labels and the variables of this dispatch, so that one function can hold
// two), declares its dispatch state with QRX_DISPATCH_STATE(table number), runs one
// instruction with QRX_DISPATCH(opcode) and provides the labels NAME_widths_changed
// (the opcode table may have changed: QRX_DISPATCH_RENEW(table number) there) and
// NAME_tail (the instruction is done). The state can also be split: the table
// (QRX_DISPATCH_TABLE, label variant only) and the row in force (a variable
// NAME_row of type QRX_DISPATCH_ROW, set by QRX_DISPATCH_RENEW). The label variant
// takes the address of the canonical body only, so the others are never reached
// and drop out.
#define QRX_CAT_(a, b) a##b
#define QRX_CAT(a, b) QRX_CAT_(a, b)
#define QRX_NAMED(suffix) QRX_CAT(QRX_DISPATCH_NAME, suffix)

#define QRX_BODY(t, h, l)                                                                   \
    QRX_DISPATCH_CORE::Exec<0x##h##l, qrx_cpu::M8Of(t), qrx_cpu::X8Of(t)>(QRX_DISPATCH_WORK); \
    if constexpr (qrx_cpu::ChangesWidths(0x##h##l)) goto QRX_NAMED(_widths_changed);          \
    else goto QRX_NAMED(_tail);

#if QRX_CPU_DISPATCH_SWITCH
#define QRX_CASE(t, h, l) \
    case (t << 8) | 0x##h##l: { QRX_BODY(t, h, l) }
#else
#define QRX_CASE(t, h, l) \
    QRX_NAMED(_op_##t##_##h##l) : { QRX_BODY(t, h, l) }
#define QRX_LABEL_OF(t, h, l)                                                 \
    (qrx_cpu::CanonicalTable(0x##h##l, t) == 0   ? &&QRX_NAMED(_op_0_##h##l)  \
     : qrx_cpu::CanonicalTable(0x##h##l, t) == 1 ? &&QRX_NAMED(_op_1_##h##l)  \
     : qrx_cpu::CanonicalTable(0x##h##l, t) == 2 ? &&QRX_NAMED(_op_2_##h##l)  \
                                                 : &&QRX_NAMED(_op_3_##h##l)),
#endif

#define QRX_ROW(X, t, h)                                                                       \
    X(t, h, 0) X(t, h, 1) X(t, h, 2) X(t, h, 3) X(t, h, 4) X(t, h, 5) X(t, h, 6) X(t, h, 7)   \
    X(t, h, 8) X(t, h, 9) X(t, h, A) X(t, h, B) X(t, h, C) X(t, h, D) X(t, h, E) X(t, h, F)
#define QRX_ALL(X, t)                                                                          \
    QRX_ROW(X, t, 0) QRX_ROW(X, t, 1) QRX_ROW(X, t, 2) QRX_ROW(X, t, 3) QRX_ROW(X, t, 4)       \
    QRX_ROW(X, t, 5) QRX_ROW(X, t, 6) QRX_ROW(X, t, 7) QRX_ROW(X, t, 8) QRX_ROW(X, t, 9)       \
    QRX_ROW(X, t, A) QRX_ROW(X, t, B) QRX_ROW(X, t, C) QRX_ROW(X, t, D) QRX_ROW(X, t, E)       \
    QRX_ROW(X, t, F)

// The label table of the four opcode tables, and all bodies.
#define QRX_LABEL_TABLE                                                                        \
    {                                                                                          \
        {QRX_ALL(QRX_LABEL_OF, 0)}, {QRX_ALL(QRX_LABEL_OF, 1)}, {QRX_ALL(QRX_LABEL_OF, 2)},    \
            {QRX_ALL(QRX_LABEL_OF, 3)},                                                        \
    }
#define QRX_DISPATCH_BODIES \
    QRX_ALL(QRX_CASE, 0)    \
    QRX_ALL(QRX_CASE, 1)    \
    QRX_ALL(QRX_CASE, 2)    \
    QRX_ALL(QRX_CASE, 3)

#if QRX_CPU_DISPATCH_SWITCH
#define QRX_DISPATCH_TABLE
#define QRX_DISPATCH_ROW int
#define QRX_DISPATCH_RENEW(index) QRX_NAMED(_row) = (index)
#define QRX_DISPATCH(opcode)                         \
    switch ((QRX_NAMED(_row) << 8) | (opcode)) {     \
        QRX_DISPATCH_BODIES                          \
    default: __builtin_unreachable();                \
    }
#else
#define QRX_DISPATCH_TABLE static const void* const QRX_NAMED(_labels)[4][256] = QRX_LABEL_TABLE
#define QRX_DISPATCH_ROW const void* const*
#define QRX_DISPATCH_RENEW(index) QRX_NAMED(_row) = QRX_NAMED(_labels)[(index)]
#define QRX_DISPATCH(opcode)          \
    goto* QRX_NAMED(_row)[(opcode)];  \
    QRX_DISPATCH_BODIES
#endif
#define QRX_DISPATCH_STATE(index)        \
    QRX_DISPATCH_TABLE;                  \
    QRX_DISPATCH_ROW QRX_NAMED(_row){};  \
    QRX_DISPATCH_RENEW(index)

// clang-format on
