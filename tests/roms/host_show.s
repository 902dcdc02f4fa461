; Host test program: shows the two joypad words as colours, plays a steady
; 500 Hz tone and counts its boots in battery RAM.
;
; The screen is four bands of background 1 (mode 0): rows 0-79 show colour 1,
; the pad 1 word shifted right by one as a 15-bit colour; rows 80-159 colour 5,
; the pad 2 word likewise; rows 160-207 colour 9, whose red is the boot count
; (0-31) and whose green and blue are 0; rows 208-238 colour 13, white ($7FFF). The count is the byte at $70:0000 of
; the 2 KB battery RAM, plus one at each start. The colours are set at every
; V-blank from the automatic joypad read.
.p816
.smart

.define TITLE "QUORIX HOST PROGRAM  "
.define GAME_CODE "QRXH"
CART_TYPE = $02         ; ROM and save RAM
SRAM_SIZE = $01         ; 2 KB
.include "init.inc"
.include "sound.inc"

BOOTS = $0010           ; the boot count of this run

; Colour COLOUR = the joypad word at PORT shifted right by one; 8-bit A.
.macro PadColour colour, port
    lda #colour
    sta $2121
    rep #$20
    .a16
    lda port
    lsr a
    sep #$20
    .a8
    sta $2122
    xba
    sta $2122
.endmacro

.segment "CODE"
Reset:
    InitConsole
    ForcedBlank
    lda f:$700000
    inc a
    sta f:$700000
    sta BOOTS

    ; Tile 1: every pixel colour 1 (2 bits a pixel: plane 0 set, plane 1 clear).
    VramWriteFromZero
    rep #$20
    .a16
    ldx #$0000
:   stz $2118
    inx
    cpx #8
    bne :-
    lda #$00FF
:   sta $2118
    inx
    cpx #16
    bne :-
    ; The map at word $0400: ten rows of palette 0, ten of palette 1, six of
    ; palette 2, six of palette 3.
    ldx #$0400
    stx $2116
    ldx #$0000
:   cpx #320
    bcs :+
    lda #$0001
    bra @store
:   cpx #640
    bcs :+
    lda #$0401
    bra @store
:   cpx #832
    bcs :+
    lda #$0801
    bra @store
:   lda #$0C01
@store:
    sta $2118
    inx
    cpx #1024
    bne :----
    sep #$20
    .a8
    stz $2105           ; mode 0
    lda #$04
    sta $2107           ; background 1 map at word $0400, 32 x 32
    stz $210B           ; background 1 tiles at word 0
    lda #$01
    sta $212C           ; background 1 on the main screen
    lda #$04
    sta $2133           ; 239 lines
    stz $2121           ; colour 0 black
    stz $2122
    stz $2122
    lda #13             ; colour 13 white
    sta $2121
    lda #$FF
    sta $2122
    lda #$7F
    sta $2122

    jsr SoundUpload
    SoundNote $03E8     ; 500 Hz

    lda #$0F
    sta $2100           ; display on, full brightness
    lda #$81
    sta $4200           ; V-blank NMI and automatic joypad reading
    WaitForever

Nmi:
    EnterHandler
    sep #$20
    .a8
:   lda $4212           ; the automatic read is over
    and #$01
    bne :-
    PadColour 1, $4218
    PadColour 5, $421A
    lda #9
    sta $2121
    lda BOOTS
    and #$1F
    sta $2122
    stz $2122
    lda $4210           ; acknowledge the NMI
    LeaveHandler

.include "header.inc"
