; Master brightness driven as hard as a program can drive it: H-DMA channel 0
; writes $2100 at every line, and every NMI starts a 64 KB general DMA from
; $7F:0000 into $2100 (the transfer outlasts a frame, so one runs every other
; frame). The screen is mode 3 with background 1 showing palette entry x in
; column x on every line (entry 0 is the backdrop), the palette a ramp of 256
; distinct colours, so line y of the picture is the whole palette at the
; brightness the H-DMA table gives line y: (y * 5 + y / 16) & 15, a different
; value from one line to the next. The DMA source holds brightness values too
; (bit 7 clear, so the screen never blanks), each one different from the one
; before it.
; Results in work RAM: $0300 NMIs counted (16-bit).
.p816
.smart
.include "init.inc"

FRAMES = $0300

.segment "RODATA"
; 112 lines of one byte each (repeat mode), from line FIRST on.
.macro BrightnessLines first
    .byte $80 | 112
    .repeat 112, I
    .byte ((first + I) * 5 + (first + I) / 16) & $0F
    .endrepeat
.endmacro
Brightness:
    BrightnessLines 0
    BrightnessLines 112
    .byte $00

; Brightness values, each 7 more than the one before it.
Pattern:
    .repeat 256, I
    .byte (I * 7) & $0F
    .endrepeat

; 32 tiles of 256 colours: pixel x of every row of tile t has colour 8t + x.
; A row's byte of plane n holds bit n of the eight colours, the leftmost pixel
; in bit 7; the planes come in pairs, a row's two bytes together.
Tiles:
    .repeat 32, T
    .repeat 4, PAIR
    .repeat 8
    .repeat 2, HALF
    planeByte .set 0
    .repeat 8, COLUMN
    planeByte .set planeByte | ((((8 * T + COLUMN) >> (2 * PAIR + HALF)) & 1) << (7 - COLUMN))
    .endrepeat
    .byte planeByte
    .endrepeat
    .endrepeat
    .endrepeat
    .endrepeat

.segment "CODE"
Reset:
    InitConsole
    stz FRAMES
    ForcedBlank
    ; The general DMA's source: bank $7F filled with 256 copies of the
    ; pattern through the work-RAM port, by DMA channel 1.
    stz $2181
    stz $2182
    lda #$01
    sta $2183           ; work RAM $1:0000, that is $7F:0000
    stz $4310
    lda #$80
    sta $4311           ; $2180
    stz $4314
    ldy #256
@copy:
    ldx #Pattern
    stx $4312
    ldx #256
    stx $4315
    lda #$02
    sta $420B
    dey
    bne @copy
    LoadRampPalette $5A
    lda #$03
    sta $2105           ; mode 3: background 1 of 256 colours
    lda #$10
    sta $2107           ; its map at word $1000, 32 x 32
    stz $210B           ; its tiles at word 0
    lda #$01
    sta $212C           ; background 1 on the main screen
    ; The tiles by DMA channel 1 into $2118/$2119.
    VramWriteFromZero
    lda #$01
    sta $4310
    lda #$18
    sta $4311
    ldx #Tiles
    stx $4312
    stz $4314
    ldx #32 * 64
    stx $4315
    lda #$02
    sta $420B
    ; The map: every row holds tiles 0-31.
    ldx #$1000
    stx $2116
    ldy #32
@row:
    ldx #$0000
@column:
    txa
    sta $2118
    stz $2119
    inx
    cpx #32
    bne @column
    dey
    bne @row
    ; H-DMA channel 0: one byte a line into $2100.
    stz $4300
    stz $4301
    ldx #Brightness
    stx $4302
    stz $4304
    lda #$0F
    sta $2100
    lda #$80
    sta $4200           ; NMI
    WaitForever

Nmi:
    EnterHandler
    sep #$20
    .a8
    lda #$01
    sta $420C           ; H-DMA channel 0 from the next frame on
    ; General DMA channel 1: 64 KB from $7F:0000 into $2100.
    stz $4310
    stz $4311
    ldx #$0000
    stx $4312
    lda #$7F
    sta $4314
    stx $4315           ; a length of 0 moves 65536 bytes
    lda #$02
    sta $420B
    lda $4210
    LeaveHandler FRAMES

.include "header.inc"
