; The ROM bank registers $2220-$2223 on a 4 MB image whose megabytes 1-3 are
; filled with their own numbers (megabyte 0 holds the program, then zeros).
;   $7E:2000  the main CPU's reads, 4 bytes for each register r (0-3) and
;             value v of PageValues, in that order: the first and the last
;             byte of its Lo-ROM banks (bank L:$8000 and L+$1F:$FFFF, L = $00,
;             $20, $80, $A0) and of its Hi-ROM banks ($C0+16r:$0000 and
;             $CF+16r:$FFFF); the register goes back to r after each register
;   $7E:2200  the SA-1's reads of the same 4 bytes for registers 1-3 while
;             $2221 = 2, $2222 = 3 and $2223 = $81
;   $7E:0000  $5A once everything is in place
; The main CPU switches the pages from a routine in work RAM, since $2220 also
; moves the bank its program lives in.
.p816
.smart
.include "init.inc"
.define TITLE "QUORIX SA-1 BANKS    "
.include "sa1.inc"
ROM_SIZE = $0C              ; 4 MB

.import __WRAMCODE_LOAD__, __WRAMCODE_RUN__, __WRAMCODE_SIZE__

; Stores the four probe bytes of register r at the 24-bit address `to`: the
; first and last byte of its Lo-ROM banks and of its Hi-ROM banks.
.macro Probe r, to
    .local lo, hi
    lo = ((r) & 1) * $20 + ((r) >> 1) * $80
    hi = $C0 + 16 * (r)
    lda f:lo * $10000 + $8000
    sta f:to
    lda f:$FFFF + (lo + $1F) * $10000
    sta f:to + 1
    lda f:hi * $10000
    sta f:to + 2
    lda f:$FFFF + (hi + $0F) * $10000
    sta f:to + 3
.endmacro

.segment "CODE"
Reset:
    InitConsole
    sep #$20
    .a8
    CopyToWram __WRAMCODE_LOAD__, __WRAMCODE_RUN__, __WRAMCODE_SIZE__
    jsr SweepPages
    lda #$02
    sta $2221
    lda #$03
    sta $2222
    lda #$81
    sta $2223
    StartSa1 Sa1Main
    WaitSa1Done
    CopyToWram $003000, $2200, 12
    Finish

.a8
.i8
Sa1Main:
    InitSa1
    Probe 1, $003000            ; into I-RAM
    Probe 2, $003004
    Probe 3, $003008
    Sa1Done

.segment "WRAMCODE"
.a8
SweepPages:
    .repeat 4, R
    .repeat 9, V
    lda #(V < 8) * V + (V = 8) * $82
    sta $2220 + R
    Probe R, $7E2000 + (R * 9 + V) * 4
    .endrepeat
    lda #R
    sta $2220 + R
    .endrepeat
    rts

.segment "MB0"
    .byte 0
.segment "MB1"
    .byte 1
.segment "MB2"
    .byte 2
.segment "MB3"
    .byte 3

.include "header.inc"
