; Debugger test program: native mode with 16-bit registers, then a call of
; a subroutine at $8005 and a 16-bit load at $8008, then an idle loop.
;   $8000 SEI  $8001 CLC  $8002 XCE  $8003 REP #$30
;   $8005 JSR Sub   $8008 LDA #$1234   $800B BRA to itself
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
    jsr Sub
    lda #$1234
Stay:
    bra Stay
Sub:
    nop
    rts

.include "header.inc"
