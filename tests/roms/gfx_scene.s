; Renderer test program: mode 1, background 0 solid in the left half of the screen (columns
; 0-127) and the backdrop in the right half, both brightened by adding the fixed colour.
;   colour 1 (16, 8, 4) + fixed (4, 8, 2) = (20, 16, 6) on the left
;   backdrop (0, 0, 8)  + fixed (4, 8, 2) = (4, 8, 10) on the right
.p816
.smart
.include "init.inc"

.segment "CODE"
Reset:
    InitCpu
    ForcedBlank         ; forced blank while setting up

    stz $2121           ; palette: colour 0 = blue 8, colour 1 = (16, 8, 4)
    lda #$00
    sta $2122
    lda #$20
    sta $2122
    lda #$10
    sta $2122
    lda #$11
    sta $2122

    lda #$80
    sta $2115           ; step the address after the high byte
    rep #$20
    .a16
    stz $2116           ; tiles 0 and 1 (4 bits a pixel) cleared
    ldx #$0020
@clear:
    stz $2118
    dex
    bne @clear
    lda #$0010          ; tile 1: plane 0 set in every row, colour 1
    sta $2116
    ldx #$0008
    lda #$00FF
@tile:
    sta $2118
    dex
    bne @tile
    lda #$1000          ; map at word $1000: tile 1 in columns 0-15, tile 0 beyond
    sta $2116
    ldx #$0000
@map:
    txa
    and #$0010
    beq @left
    lda #$0000
    bra @put
@left:
    lda #$0001
@put:
    sta $2118
    inx
    cpx #$0400
    bne @map

    sep #$20
    .a8
    lda #$01
    sta $2105           ; mode 1
    lda #$10
    sta $2107           ; background 0 map at word $1000
    stz $210B           ; tile data at 0
    lda #$01
    sta $212C           ; background 0 on the main screen
    stz $212D
    stz $2130           ; colour math everywhere, with the fixed colour
    lda #$21
    sta $2131           ; add, for background 0 and the backdrop
    lda #$24
    sta $2132           ; fixed red 4
    lda #$48
    sta $2132           ; fixed green 8
    lda #$82
    sta $2132           ; fixed blue 2
    lda #$0F
    sta $2100           ; display on, full brightness
Forever:
    bra Forever

.include "header.inc"
