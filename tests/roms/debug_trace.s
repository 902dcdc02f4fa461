; Trace test program: 78 18 FB C2 30 A9 34 12 D0 FE at $8000, that is SEI,
; CLC, XCE, REP #$30, LDA #$1234 and a BNE to itself, where it stays.
.p816
.smart
.include "init.inc"

.segment "CODE"
Reset:
    sei
    clc
    xce
    rep #$30
    .a16
    .i16
    lda #$1234
    .byte $D0, $FE      ; BNE to itself

.include "header.inc"
