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

// The inline dispatch, by name. A user names each dispatch N (a prefix of its
// labels and variables, so that one function can hold two) and gives it C, the
// Core<...> to expand, and W, its working state (a QrxWork). It declares the
// dispatch state with QRX_DISPATCH_STATE(N, table number), runs one instruction with
// QRX_DISPATCH(N, C, W, opcode) and provides the labels N_widths_changed (the opcode
// table may have changed: QRX_DISPATCH_RENEW(N, table number) there) and N_tail
// (the instruction is done). The state can also be split, for a dispatch that only
// some forms of a function run: the row in force (a variable N_row of type
// QRX_DISPATCH_ROW), a reference to the label table (QRX_DISPATCH_LABELS_REF(N))
// and the table itself, bound to it where the dispatch is wanted
// (QRX_DISPATCH_LABELS_BIND(N)). The label variant takes the address of the
// canonical body only, so the others are never reached and drop out.
#define QRX_BODY(NAME, CORE, WORK, t, h, l)                                         \
    CORE::Exec<0x##h##l, qrx_cpu::M8Of(t), qrx_cpu::X8Of(t)>(WORK);                 \
    if constexpr (qrx_cpu::ChangesWidths(0x##h##l)) goto NAME##_widths_changed;      \
    else goto NAME##_tail;

#if QRX_CPU_DISPATCH_SWITCH
#define QRX_CASE(NAME, CORE, WORK, t, h, l) \
    case (t << 8) | 0x##h##l: { QRX_BODY(NAME, CORE, WORK, t, h, l) }
#else
#define QRX_CASE(NAME, CORE, WORK, t, h, l) \
    NAME##_op_##t##_##h##l : { QRX_BODY(NAME, CORE, WORK, t, h, l) }
#define QRX_LABEL_OF(NAME, CORE, WORK, t, h, l)                               \
    (qrx_cpu::CanonicalTable(0x##h##l, t) == 0   ? &&NAME##_op_0_##h##l       \
     : qrx_cpu::CanonicalTable(0x##h##l, t) == 1 ? &&NAME##_op_1_##h##l       \
     : qrx_cpu::CanonicalTable(0x##h##l, t) == 2 ? &&NAME##_op_2_##h##l       \
                                                 : &&NAME##_op_3_##h##l),
#endif

// X over the 16 opcodes of row h, and over all 256, of table t.
#define QRX_ROW(X, NAME, CORE, WORK, t, h)                                                     \
    X(NAME, CORE, WORK, t, h, 0) X(NAME, CORE, WORK, t, h, 1) X(NAME, CORE, WORK, t, h, 2)    \
    X(NAME, CORE, WORK, t, h, 3) X(NAME, CORE, WORK, t, h, 4) X(NAME, CORE, WORK, t, h, 5)    \
    X(NAME, CORE, WORK, t, h, 6) X(NAME, CORE, WORK, t, h, 7) X(NAME, CORE, WORK, t, h, 8)    \
    X(NAME, CORE, WORK, t, h, 9) X(NAME, CORE, WORK, t, h, A) X(NAME, CORE, WORK, t, h, B)    \
    X(NAME, CORE, WORK, t, h, C) X(NAME, CORE, WORK, t, h, D) X(NAME, CORE, WORK, t, h, E)    \
    X(NAME, CORE, WORK, t, h, F)
#define QRX_ALL(X, NAME, CORE, WORK, t)                                                        \
    QRX_ROW(X, NAME, CORE, WORK, t, 0) QRX_ROW(X, NAME, CORE, WORK, t, 1)                      \
    QRX_ROW(X, NAME, CORE, WORK, t, 2) QRX_ROW(X, NAME, CORE, WORK, t, 3)                      \
    QRX_ROW(X, NAME, CORE, WORK, t, 4) QRX_ROW(X, NAME, CORE, WORK, t, 5)                      \
    QRX_ROW(X, NAME, CORE, WORK, t, 6) QRX_ROW(X, NAME, CORE, WORK, t, 7)                      \
    QRX_ROW(X, NAME, CORE, WORK, t, 8) QRX_ROW(X, NAME, CORE, WORK, t, 9)                      \
    QRX_ROW(X, NAME, CORE, WORK, t, A) QRX_ROW(X, NAME, CORE, WORK, t, B)                      \
    QRX_ROW(X, NAME, CORE, WORK, t, C) QRX_ROW(X, NAME, CORE, WORK, t, D)                      \
    QRX_ROW(X, NAME, CORE, WORK, t, E) QRX_ROW(X, NAME, CORE, WORK, t, F)

// The label table of the four opcode tables, and all bodies.
#define QRX_LABEL_TABLE(NAME)                                                                  \
    {                                                                                          \
        {QRX_ALL(QRX_LABEL_OF, NAME, _, _, 0)}, {QRX_ALL(QRX_LABEL_OF, NAME, _, _, 1)},       \
            {QRX_ALL(QRX_LABEL_OF, NAME, _, _, 2)}, {QRX_ALL(QRX_LABEL_OF, NAME, _, _, 3)},   \
    }
#define QRX_DISPATCH_BODIES(NAME, CORE, WORK) \
    QRX_ALL(QRX_CASE, NAME, CORE, WORK, 0)    \
    QRX_ALL(QRX_CASE, NAME, CORE, WORK, 1)    \
    QRX_ALL(QRX_CASE, NAME, CORE, WORK, 2)    \
    QRX_ALL(QRX_CASE, NAME, CORE, WORK, 3)

#if QRX_CPU_DISPATCH_SWITCH
#define QRX_DISPATCH_LABELS(NAME)
#define QRX_DISPATCH_LABELS_REF(NAME)
#define QRX_DISPATCH_LABELS_BIND(NAME)
#define QRX_DISPATCH_ROW int
#define QRX_DISPATCH_RENEW(NAME, index) NAME##_row = (index)
#define QRX_DISPATCH(NAME, CORE, WORK, opcode)  \
    switch ((NAME##_row << 8) | (opcode)) {     \
        QRX_DISPATCH_BODIES(NAME, CORE, WORK)   \
    default: __builtin_unreachable();           \
    }
#else
#define QRX_DISPATCH_LABELS(NAME) static const void* const NAME##_labels[4][256] = QRX_LABEL_TABLE(NAME)
#define QRX_DISPATCH_LABELS_REF(NAME) [[maybe_unused]] const void* const(*NAME##_labels)[256] = nullptr
#define QRX_DISPATCH_LABELS_BIND(NAME)                                           \
    static const void* const NAME##_table[4][256] = QRX_LABEL_TABLE(NAME);       \
    NAME##_labels = NAME##_table
#define QRX_DISPATCH_ROW const void* const*
#define QRX_DISPATCH_RENEW(NAME, index) NAME##_row = NAME##_labels[(index)]
#define QRX_DISPATCH(NAME, CORE, WORK, opcode) \
    goto* NAME##_row[(opcode)];                \
    QRX_DISPATCH_BODIES(NAME, CORE, WORK)
#endif
#define QRX_DISPATCH_STATE(NAME, index) \
    QRX_DISPATCH_LABELS(NAME);          \
    QRX_DISPATCH_ROW NAME##_row{};      \
    QRX_DISPATCH_RENEW(NAME, index)

// clang-format on
