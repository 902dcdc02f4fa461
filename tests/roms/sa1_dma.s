; SA-1 DMA both ways and character conversion type 2, run by the SA-1.
;   I-RAM $100-$13F  64 bytes of RomPattern, by DMA from ROM
;   BW-RAM $200-$23F the same 64 bytes, by DMA from I-RAM $100
;   I-RAM $200-$23F  64 bytes of BW-RAM $400 (filled with 3 * i + 1), by DMA
;   I-RAM $300-$37F  ConvPixels as two tiles of 8 bits a pixel
;   I-RAM $380-$3BF  the same as two tiles of 4 bits, $3C0-$3DF of 2 bits
; The main CPU copies I-RAM $000-$3FF to $7E:2000 and BW-RAM $000-$4FF to
; $7E:3000, then sets $7E:0000 to $5A.
.p816
.smart
.include "init.inc"
.define TITLE "QUORIX SA-1 DMA      "
.include "sa1.inc"

.segment "CODE"
Reset:
    RunSa1 Sa1Main
    CopyToWram $003000, $2000, $400
    CopyToWram $400000, $3000, $500
    Finish

; --- The SA-1 program --------------------------------------------------------
; One DMA: control, source (24-bit), destination (24-bit), length. The
; destination's middle byte starts a transfer into I-RAM, its high byte one
; into BW-RAM.
.macro Dma control, source, destination, length
    lda #control
    sta $2230
    lda #<(source)
    sta $2232
    lda #>(source)
    sta $2233
    lda #^(source)
    sta $2234
    lda #<(length)
    sta $2238
    lda #>(length)
    sta $2239
    lda #<(destination)
    sta $2235
    lda #>(destination)
    sta $2236
    lda #^(destination)
    sta $2237
.endmacro

; Type-2 conversion of the 128 bytes of ConvPixels at DEPTH_CODE ($2231 bits
; 0-1) into I-RAM DESTINATION.
.macro Convert depthCode, destination
    lda #$A0
    sta $2230
    lda #$80 | depthCode
    sta $2231
    lda #<(destination)
    sta $2235
    lda #>(destination)
    sta $2236
    jsr FeedPixels
.endmacro

.a8
.i8
Sa1Main:
    InitSa1
    Dma $80, RomPattern, $003100, 64        ; ROM -> I-RAM
    Dma $86, $003100, $400200, 64           ; I-RAM -> BW-RAM
    ldx #$00
    lda #$01
:
    sta $400400,x                           ; BW-RAM $400: 3 * i + 1
    clc
    adc #3
    inx
    cpx #64
    bne :-
    Dma $81, $400400, $003200, 64           ; BW-RAM -> I-RAM
    Convert 0, $3300
    Convert 1, $3380
    Convert 2, $33C0
    Sa1Done

; Eight writes of the bitmap register file, 16 bytes each.
FeedPixels:
    ldx #$00
@slot:
    ldy #$00
@byte:
    lda ConvPixels,x
    sta $2240,y
    inx
    iny
    cpy #16
    bne @byte
    cpx #128
    bne @slot
    rts

.segment "RODATA"
RomPattern:
    .repeat 64, I
    .byte (I * 11 + 7) & $FF
    .endrepeat
ConvPixels:
    .repeat 128, I
    .byte (I * 37 + 11) & $FF
    .endrepeat

.include "header.inc"
