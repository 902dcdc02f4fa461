; Keeps both processors busy for speed measurements: the SA-1 runs a loop of
; arithmetic-unit work and I-RAM stores, the main CPU a loop of work-RAM
; arithmetic, both for good. Nothing is checked.
.p816
.smart
.include "init.inc"
.define TITLE "QUORIX SA-1 BENCH    "
.include "sa1.inc"

.segment "CODE"
Reset:
    InitConsole
    sep #$20
    .a8
    StartSa1 Sa1Main
    rep #$20
    .a16
@loop:
    lda $0010
    clc
    adc #$0123
    sta $0010
    eor $0012
    sta $0012
    inc $0014
    bra @loop

.a8
.i8
Sa1Main:
    InitSa1
    stz $2250                   ; multiply
@loop:
    inx
    stx $2251
    stz $2252
    iny
    sty $2253
    stz $2254
    lda $2306
    sta $0100,x
    lda $2307
    sta $0200,y
    bra @loop

.include "header.inc"
