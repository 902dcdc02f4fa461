; Frame machine benchmark load: a busy main loop of arithmetic and work-RAM
; traffic, a 4 KB video-RAM DMA and a palette DMA every V-blank, an H-DMA
; stream of palette colours (one colour a line), the display on and one
; H-timer IRQ a line.
; Results in work RAM: $0300 frames (16-bit), $0302 main-loop passes (16-bit).
.p816
.smart
.include "init.inc"

FRAMES = $0300
PASSES = $0302

.segment "RODATA"
Gradient:
    .repeat 112, I
    .byte $02, (I * 2) & $FF, (I / 4) & $7F
    .endrepeat
    .byte $00
Tiles:
    .repeat 256, I
    .byte (I * 5 + 1) & $FF
    .endrepeat

.segment "CODE"
Reset:
    InitConsole
    stz FRAMES
    stz PASSES
    ForcedBlank
    lda #$01
    sta $2105           ; mode 1
    lda #$01
    sta $212C           ; BG1 on the main screen
    ; H-DMA channel 7, mode 2: two bytes a line into $2122, one colour a
    ; line from the colour that V-blank set in $2121.
    lda #$02
    sta $4370
    lda #$22
    sta $4371
    ldx #Gradient
    stx $4372
    stz $4374
    SetHTimer 128       ; H-IRQ dot 128
    lda #$0F
    sta $2100
    lda #$91
    sta $4200           ; NMI, H-timer IRQ, auto-joypad
    cli
MainLoop:
    rep #$20
    .a16
    ldx #$0000
@work:
    lda $0400,x
    clc
    adc #$1234
    eor $0402,x
    sta $0400,x
    inx
    inx
    cpx #$0200
    bne @work
    inc PASSES
    sep #$20
    .a8
    bra MainLoop

Nmi:
    EnterHandler
    ForcedBlank
    lda #$80
    sta $2115
    ldx #$0000
    stx $2116
    lda #$01
    sta $4300           ; mode 1 to $2118
    lda #$18
    sta $4301
    ldx #Tiles
    stx $4302
    stz $4304
    ldx #$1000
    stx $4305           ; 4 KB (the table repeats through ROM)
    lda #$01
    sta $420B
    stz $2121
    stz $4300
    lda #$22
    sta $4301
    ldx #Tiles
    stx $4302
    ldx #$0040
    stx $4305
    lda #$01
    sta $420B
    stz $2121
    lda #$80
    sta $420C
    lda #$0F
    sta $2100
    lda $4210
    LeaveHandler FRAMES

Irq:
    sep #$20
    pha
    lda $4211
    pla
    rti

.include "header.inc"
