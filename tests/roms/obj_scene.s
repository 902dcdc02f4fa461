; Sprite-heavy scene for the renderer's benchmark: mode 1 with one tiled background and all
; 128 sprites at 32 x 32 pixels, every sprite moving one pixel right each frame. The sprite
; table is kept in work RAM and copied to OAM by DMA in each V-blank. Frame count at $0000.
.p816
.smart
.include "init.inc"


Shadow = $0200          ; 544-byte copy of OAM

.segment "CODE"
Reset:
    InitConsole
    sta $0000
    ForcedBlank         ; forced blank while setting up

    ; Palette: 256 colours along a ramp.
    LoadRampPalette $5A

    ; Video memory: words 0-$3FFF hold a busy pattern (sprite tiles at 0, background tiles
    ; from $4000 bytes, background map at $7000 bytes).
    VramWriteFromZero
    rep #$20
    .a16
    ldx #$0000
@vram:
    txa
    eor #$A5C3
    ora #$0101
    sta $2118
    inx
    cpx #$3800
    bne @vram
    ; map: tile numbers 0-255 with palette bits
    ldx #$0000
@map:
    txa
    and #$1CFF
    sta $2118
    inx
    cpx #$0400
    bne @map
    sep #$20
    .a8

    lda #$01
    sta $2105           ; mode 1
    lda #$70
    sta $2107           ; background 0 map at word $3800 (byte $7000)
    lda #$02
    sta $210B           ; background 0 tiles at word $2000 (byte $4000)
    lda #$A0
    sta $2101           ; sprites 32 / 64, tiles at 0
    lda #$11
    sta $212C           ; background 0 and sprites on the main screen

    ; Sprite table: sprite n at x = 2n, y = (n * 5) & $7F, palette n & 7, priority n & 3.
    ldx #$0000
    ldy #$0000
@sprites:
    tya
    asl a
    sta Shadow,x
    tya
    sta $10
    asl a
    asl a
    clc
    adc $10
    and #$7F
    sta Shadow+1,x
    tya
    and #$0F
    sta Shadow+2,x
    tya
    and #$07
    asl a
    sta $10
    tya
    and #$03
    asl a
    asl a
    asl a
    asl a
    ora $10
    sta Shadow+3,x
    inx
    inx
    inx
    inx
    iny
    cpy #$0080
    bne @sprites
    ldx #$0000
@high:
    stz Shadow+$200,x
    inx
    cpx #$0020
    bne @high

    lda #$0F
    sta $2100
    lda #$81
    sta $4200           ; NMI and auto-joypad

MainLoop:
    wai
    ; Move every sprite one pixel right.
    ldx #$0000
@move:
    inc Shadow,x
    inx
    inx
    inx
    inx
    cpx #$0200
    bne @move
    bra MainLoop

Nmi:
    EnterHandlerA
    inc $0000
    sep #$20
    .a8
    stz $2102
    stz $2103
    stz $4300           ; DMA: one register, A to B
    lda #$04
    sta $4301           ; to $2104
    lda #<Shadow
    sta $4302
    lda #>Shadow
    sta $4303
    stz $4304
    lda #<544
    sta $4305
    lda #>544
    sta $4306
    lda #$01
    sta $420B
    lda $4210
    rep #$20
    .a16
    pla
    sep #$20
    .a8
    rti

.include "header.inc"
