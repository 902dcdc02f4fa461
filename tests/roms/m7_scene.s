; Mode 7 scene for the renderer's benchmark: a busy 1024 x 1024 plane, zoomed and sheared by
; a matrix that changes every frame, with the centre in the middle of the screen.
; Frame count at $0000.
.p816
.smart
.include "init.inc"


.segment "CODE"
Reset:
    InitConsole
    sta $0000
    ForcedBlank

    LoadRampPalette $33

    ; Word w of the first 32 KB: low byte the map entry (tile w & $FF mixed), high byte the
    ; character byte.
    VramWriteFromZero
    rep #$20
    .a16
    ldx #$0000
@vram:
    txa
    sta $10
    xba
    eor $10
    eor #$6B29
    sta $2118
    inx
    cpx #$4000
    bne @vram
    sep #$20
    .a8

    lda #$07
    sta $2105
    lda #$01
    sta $212C
    lda #$80
    sta $211F           ; centre x = 128
    stz $211F
    lda #$70
    sta $2120           ; centre y = 112
    stz $2120
    lda #$0F
    sta $2100
    lda #$81
    sta $4200

    WaitForever

Nmi:
    EnterHandlerA
    inc $0000
    ; A = D = 192 + (frame & 127), B = (frame & 255) - 128, C = -B
    lda $0000
    and #$007F
    clc
    adc #$00C0
    sep #$20
    .a8
    sta $211B
    xba
    sta $211B
    xba
    sta $211E
    xba
    sta $211E
    rep #$20
    .a16
    lda $0000
    and #$00FF
    sec
    sbc #$0080
    sep #$20
    .a8
    sta $211C
    xba
    sta $211C
    xba
    rep #$20
    .a16
    eor #$FFFF
    inc a
    sep #$20
    .a8
    sta $211D
    xba
    sta $211D
    lda $4210
    rep #$20
    .a16
    pla
    sep #$20
    .a8
    rti

.include "header.inc"
