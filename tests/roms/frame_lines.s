; Frame machine: scan lines per frame. The H timer alone (dot 100) raises an
; IRQ on every line; the NMI handler stores how many IRQs came since the last
; NMI, so each entry is the number of lines of one frame (263 NTSC, 313 PAL).
; Results in work RAM:
;   $0300 frames counted (16-bit)
;   $0310 + 2 * (frame AND 15): lines of that frame (16-bit)
.p816
.smart

FRAMES     = $0300
LINE_COUNT = $0302
LAST_COUNT = $0304
LINES      = $0310

.segment "CODE"
Reset:
    sei
    clc
    xce
    rep #$30
    .a16
    .i16
    ldx #$1FFF
    txs
    lda #$0000
    tcd
    stz FRAMES
    stz LINE_COUNT
    stz LAST_COUNT
    ldx #$0000
@clear:
    stz LINES,x
    inx
    inx
    cpx #32
    bne @clear
    sep #$20
    .a8
    lda #$80
    sta $2100
    lda #100
    sta $4207           ; H-IRQ dot 100
    stz $4208
    lda #$90
    sta $4200           ; NMI and H-timer IRQ
    cli
MainLoop:
    wai
    bra MainLoop

Nmi:
    rep #$30
    .a16
    .i16
    pha
    phx
    lda FRAMES
    and #$000F
    asl
    tax
    lda LINE_COUNT
    sec
    sbc LAST_COUNT
    sta LINES,x
    lda LINE_COUNT
    sta LAST_COUNT
    inc FRAMES
    sep #$20
    .a8
    lda $4210
    rep #$30
    .a16
    plx
    pla
    rti

Irq:
    rep #$20
    .a16
    pha
    inc LINE_COUNT
    sep #$20
    .a8
    lda $4211
    rep #$20
    .a16
    pla
    rti

.include "header.inc"
