; A CPU-bound program for timing the interpreter: a loop over a 4 KB work-RAM
; buffer with loads, stores, arithmetic and shifts that never waits, so no idle
; loop is ever skipped. The V-blank NMI counts frames at $7E:0020; the loop counts
; its passes at $7E:0014.
.p816
.smart
.include "init.inc"

Buffer = $7E2000

.segment "CODE"
Reset:
    InitConsole
    stz z:$10
    stz z:$12
    stz z:$14
    stz z:$20
    sep #$20
    .a8
    lda #$80
    sta $4200           ; V-blank NMI on
    rep #$20
    .a16
    lda #$1234
    sta z:$12
Pass:
    ldx #0
Inner:
    lda f:Buffer,x
    clc
    adc z:$10
    eor #$5A5A
    sta f:Buffer,x
    asl z:$12
    rol a
    sta z:$10
    txy
    iny
    iny
    tyx
    cpx #$1000
    bne Inner
    inc z:$14
    bra Pass

Nmi:
    rep #$20
    inc z:$20
    sep #$20
    lda $4210
    rti

.include "header.inc"
