; Demo program: a title and two lines of help over a scrolling checkered
; background, six balls bouncing around the screen, a short tune on the sound
; unit, and a diamond that the first joypad's d-pad (the arrow keys) moves.
;
; Picture (mode 0): background 1 holds the text (static): the title
; "QUORIX DEMO" in yellow, and in white what the arrows do and that Esc
; turns the console off. Its tiles are numbered by character code (tile 65
; is "A", tile 32 the blank), so a text's map entries read as its letters.
; Background 2 is the checkerboard, scrolled one dot a frame to the left and
; one every second frame upward. Sprites 0-5 are the balls, sprite 6 the
; diamond. Everything is updated in the V-blank NMI from a shadow of sprite
; memory in work RAM, copied by DMA.
;
; The tune is a table of pitches, one note every fifteen frames, played by the
; small driver of sound.inc at a game's loudness: each note rises quickly,
; falls away while it is held, and is let go after ten frames, so a short
; rest parts it from the next.
.p816
.smart

.define TITLE "QUORIX DEMO          "
.define GAME_CODE "QRXD"
CART_TYPE = $00
SRAM_SIZE = $00
ROM_SIZE = $07          ; 128 KB: 1 Mbit
.include "init.inc"
; Voice 0 at two fifths of full volume; ADSR with a 16 ms attack, a decay to
; three quarters of the peak, then a slow fall while the key is held.
SOUND_VOLUME = $32
SOUND_ADSR1 = $80 | (3 << 4) | 12  ; on, decay rate 3, attack rate 12
SOUND_ADSR2 = (5 << 5) | 20        ; sustain level 5 (6/8), sustain rate 20
.include "sound.inc"

OAM_SHADOW = $0300      ; 544 bytes: 128 x 4, then 32 bytes of high bits
BALLS = 6
BALL_X = $0600          ; BALLS bytes each
BALL_Y = $0608
BALL_DX = $0610
BALL_DY = $0618
PLAYER_X = $0620
PLAYER_Y = $0621
FRAME = $0622           ; frame counter (16-bit)
NOTE_TIMER = $0624
NOTE_INDEX = $0625
SCROLL_X = $0626        ; 16-bit
SCROLL_Y = $0628        ; 16-bit
TEXT_ATTR = $062A       ; 16-bit: the palette bits of the line being written

NOTE_FRAMES = 15        ; a note every fifteen frames...
HELD_FRAMES = 10        ; ...held for ten, then let go

TILE_CHECKER = 1
TILE_BLANK = ' '        ; the text's tiles are numbered by character code
TILE_FIRST_LETTER = 'A'
MAP_TEXT = $0400        ; background 1's map (word address)
PAL_TITLE = 0 << 10     ; map-entry palette bits: the title's yellow
PAL_HELP = 1 << 10      ; the help lines' white
OBJ_BALL = 0
OBJ_DIAMOND = 1

.segment "CODE"
Reset:
    InitConsole
    ForcedBlank
    jsr LoadVideo
    jsr LoadPalette
    jsr InitSprites

    stz $2105           ; mode 0, 8 x 8 tiles
    lda #$04
    sta $2107           ; background 1 map at word $0400
    lda #$08
    sta $2108           ; background 2 map at word $0800
    stz $210B           ; backgrounds 1 and 2 tiles at word 0
    lda #$01
    sta $2101           ; sprites: 8 x 8 and 16 x 16, tiles at word $2000
    lda #$13
    sta $212C           ; main screen: backgrounds 1, 2 and sprites

    jsr SoundUpload
    stz NOTE_TIMER
    stz NOTE_INDEX

    lda #$0F
    sta $2100           ; display on
    lda #$81
    sta $4200           ; V-blank NMI and automatic joypad reading
    WaitForever

; ---- video memory ---------------------------------------------------------------

LoadVideo:
    rep #$30
    .a16
    .i16
    ; Tiles (2 bits a pixel) from word 0: tile 0 blank, tile 1 the checker,
    ; then the blank and the letters at their character codes (plane 0
    ; only: colour 1).
    lda #$0080
    sta $2115
    stz $2116
    ldx #$0000
:   stz $2118           ; tile 0
    inx
    cpx #8
    bne :-
    ldx #$0000
:   lda Checker,x       ; tile 1: plane 0 checker, plane 1 set: colours 2 and 3
    and #$00FF
    ora #$FF00
    sta $2118
    inx
    cpx #8
    bne :-
    lda #TILE_BLANK * 8
    sta $2116
    ldx #$0000
:   stz $2118
    inx
    cpx #8
    bne :-
    lda #TILE_FIRST_LETTER * 8
    sta $2116
    ldx #$0000
:   lda Font,x
    and #$00FF
    sta $2118
    inx
    cpx #FontEnd - Font
    bne :-
    ; Background 1 map: blank, then the lines of text.
    lda #MAP_TEXT
    sta $2116
    ldx #$0000
:   stz $2118
    inx
    cpx #1024
    bne :-
    jsr WriteText
    ; Background 2 map at word $0800: the checker everywhere.
    lda #$0800
    sta $2116
    ldx #$0000
    lda #TILE_CHECKER
:   sta $2118
    inx
    cpx #1024
    bne :-
    ; Sprite tiles (4 bits a pixel) at word $2000: the ball, then the diamond.
    lda #$2000
    sta $2116
    ldx #$0000
:   lda SpriteTiles,x
    sta $2118
    inx
    inx
    cpx #SpriteTilesEnd - SpriteTiles
    bne :-
    sep #$20
    .a8
    rts

; The lines of TextLines into background 1's map. 16-bit A and index registers.
WriteText:
    .a16
    .i16
    ldx #$0000
@line:
    lda TextLines,x     ; the line's map address; 0 ends the table
    beq @done
    sta $2116
    lda TextLines + 2,x
    sta TEXT_ATTR
    inx
    inx
    inx
    inx
@char:
    lda TextLines,x
    and #$00FF
    beq @next
    ora TEXT_ATTR
    sta $2118
    inx
    bra @char
@next:
    inx                 ; past the line's ending zero
    bra @line
@done:
    rts

LoadPalette:
    .a8
    stz $2121
    ldx #$0000
:   lda Palette,x
    sta $2122
    inx
    cpx #PaletteEnd - Palette
    bne :-
    lda #128            ; sprite palettes 0 and 1
    sta $2121
    ldx #$0000
:   lda SpritePalette,x
    sta $2122
    inx
    cpx #SpritePaletteEnd - SpritePalette
    bne :-
    rts

; ---- sprites ------------------------------------------------------------------

InitSprites:
    .a8
    ; Every sprite below the screen, small, then the balls and the diamond.
    ldx #$0000
:   lda #$00
    sta OAM_SHADOW,x
    lda #240
    sta OAM_SHADOW + 1,x
    stz OAM_SHADOW + 2,x
    stz OAM_SHADOW + 3,x
    inx
    inx
    inx
    inx
    cpx #512
    bne :-
:   stz OAM_SHADOW,x
    inx
    cpx #544
    bne :-
    ldx #$0000
:   lda BallStart,x
    sta BALL_X,x
    lda BallStart + BALLS,x
    sta BALL_Y,x
    lda BallStart + 2 * BALLS,x
    sta BALL_DX,x
    lda BallStart + 3 * BALLS,x
    sta BALL_DY,x
    inx
    cpx #BALLS
    bne :-
    lda #124
    sta PLAYER_X
    lda #150
    sta PLAYER_Y
    rts

; One step of every ball, bouncing off the screen's edges.
MoveBalls:
    .a8
    ldx #$0000
@ball:
    ; A step that would leave the screen turns the ball round first.
    lda BALL_X,x
    clc
    adc BALL_DX,x
    cmp #248
    bcc :+
    lda BALL_DX,x
    eor #$FF
    inc a
    sta BALL_DX,x
    lda BALL_X,x
    clc
    adc BALL_DX,x
:   sta BALL_X,x
    lda BALL_Y,x
    clc
    adc BALL_DY,x
    cmp #216
    bcc :+
    lda BALL_DY,x
    eor #$FF
    inc a
    sta BALL_DY,x
    lda BALL_Y,x
    clc
    adc BALL_DY,x
:   sta BALL_Y,x
    inx
    cpx #BALLS
    bne @ball
    rts

; The d-pad of joypad 1 moves the diamond two dots a frame.
MovePlayer:
    .a8
    lda $4219           ; B Y Select Start Up Down Left Right
    bit #$08
    beq :+
    dec PLAYER_Y
    dec PLAYER_Y
:   bit #$04
    beq :+
    inc PLAYER_Y
    inc PLAYER_Y
:   bit #$02
    beq :+
    dec PLAYER_X
    dec PLAYER_X
:   bit #$01
    beq :+
    inc PLAYER_X
    inc PLAYER_X
:   rts

; The sprite shadow from the positions: balls 0-5, the diamond 6.
BuildSprites:
    .a8
    ldx #$0000
    ldy #$0000
:   lda BALL_X,x
    sta OAM_SHADOW,y
    lda BALL_Y,x
    sta OAM_SHADOW + 1,y
    lda #OBJ_BALL
    sta OAM_SHADOW + 2,y
    txa
    and #$03
    asl a
    ora #$30            ; priority 3, palette 0..3 by ball
    sta OAM_SHADOW + 3,y
    iny
    iny
    iny
    iny
    inx
    cpx #BALLS
    bne :-
    lda PLAYER_X
    sta OAM_SHADOW,y
    lda PLAYER_Y
    sta OAM_SHADOW + 1,y
    lda #OBJ_DIAMOND
    sta OAM_SHADOW + 2,y
    lda #$38            ; priority 3, palette 4
    sta OAM_SHADOW + 3,y
    rts

; ---- the tune -----------------------------------------------------------------

; Once a frame: the next note at the start of each step, let go after
; HELD_FRAMES (pitch 0 keys the voice off).
PlayTune:
    .a8
    lda NOTE_TIMER
    beq @note
    dec NOTE_TIMER
    cmp #NOTE_FRAMES - HELD_FRAMES
    beq @letGo
    rts
@letGo:
    stz $2141
    stz $2140
    bra SendNote
@note:
    lda #NOTE_FRAMES - 1
    sta NOTE_TIMER
    rep #$20
    .a16
    lda NOTE_INDEX
    and #$000F
    asl a
    tax
    lda Tune,x
    sep #$20
    .a8
    sta $2141           ; pitch low
    xba
    sta $2140           ; pitch high
    inc NOTE_INDEX
SendNote:
    inc SOUND_SERIAL
    lda SOUND_SERIAL
    sta $2142
    rts

; ---- V-blank ------------------------------------------------------------------

Nmi:
    rep #$30
    .a16
    .i16
    pha
    phx
    phy
    sep #$20
    .a8
    ; Sprite memory from the shadow by DMA channel 0.
    stz $2102
    stz $2103
    stz $4300           ; one register, A to B
    lda #$04
    sta $4301           ; $2104
    ldx #OAM_SHADOW
    stx $4302
    stz $4304
    ldx #544
    stx $4305
    lda #$01
    sta $420B
    ; Scroll background 2.
    rep #$20
    .a16
    inc SCROLL_X
    inc FRAME
    lda FRAME
    and #$0001
    beq :+
    inc SCROLL_Y
:   sep #$20
    .a8
    lda SCROLL_X
    sta $210F           ; background 2 horizontal scroll, low then high
    lda SCROLL_X + 1
    sta $210F
    lda SCROLL_Y
    sta $2110           ; background 2 vertical scroll
    lda SCROLL_Y + 1
    sta $2110
:   lda $4212           ; the automatic joypad read is over
    and #$01
    bne :-
    jsr MoveBalls
    jsr MovePlayer
    jsr BuildSprites
    jsr PlayTune
    lda $4210           ; acknowledge the NMI
    rep #$30
    ply
    plx
    pla
    rti

; ---- data ---------------------------------------------------------------------

.segment "RODATA"
Checker:
    .byte $F0, $F0, $F0, $F0, $0F, $0F, $0F, $0F
; 8 x 8 letters A to Z, one bit a pixel.
Font:
    .byte $18, $3C, $66, $66, $7E, $66, $66, $00   ; A
    .byte $7C, $66, $66, $7C, $66, $66, $7C, $00   ; B
    .byte $3C, $66, $60, $60, $60, $66, $3C, $00   ; C
    .byte $78, $6C, $66, $66, $66, $6C, $78, $00   ; D
    .byte $7E, $60, $60, $7C, $60, $60, $7E, $00   ; E
    .byte $7E, $60, $60, $7C, $60, $60, $60, $00   ; F
    .byte $3C, $66, $60, $6E, $66, $66, $3C, $00   ; G
    .byte $66, $66, $66, $7E, $66, $66, $66, $00   ; H
    .byte $3C, $18, $18, $18, $18, $18, $3C, $00   ; I
    .byte $1E, $0C, $0C, $0C, $0C, $6C, $38, $00   ; J
    .byte $66, $6C, $78, $70, $78, $6C, $66, $00   ; K
    .byte $60, $60, $60, $60, $60, $60, $7E, $00   ; L
    .byte $63, $77, $7F, $6B, $63, $63, $63, $00   ; M
    .byte $66, $76, $7E, $7E, $6E, $66, $66, $00   ; N
    .byte $3C, $66, $66, $66, $66, $66, $3C, $00   ; O
    .byte $7C, $66, $66, $7C, $60, $60, $60, $00   ; P
    .byte $3C, $66, $66, $66, $66, $6A, $3C, $06   ; Q
    .byte $7C, $66, $66, $7C, $6C, $66, $66, $00   ; R
    .byte $3C, $66, $60, $3C, $06, $66, $3C, $00   ; S
    .byte $7E, $18, $18, $18, $18, $18, $18, $00   ; T
    .byte $66, $66, $66, $66, $66, $66, $3C, $00   ; U
    .byte $66, $66, $66, $66, $66, $3C, $18, $00   ; V
    .byte $63, $63, $63, $6B, $7F, $77, $63, $00   ; W
    .byte $66, $66, $3C, $18, $3C, $66, $66, $00   ; X
    .byte $66, $66, $66, $3C, $18, $18, $18, $00   ; Y
    .byte $7E, $06, $0C, $18, $30, $60, $7E, $00   ; Z
FontEnd:

; A line of text: its place (row and column of the 32 x 32 map), its
; palette bits, the characters (capitals and blanks) and a zero.
.macro TextLine row, column, palette, text
    .word MAP_TEXT + (row) * 32 + (column), palette
    .byte text, 0
.endmacro
TextLines:
    TextLine 6, 10, PAL_TITLE, "QUORIX DEMO"
    TextLine 22, 4, PAL_HELP, "ARROWS MOVE THE DIAMOND"
    TextLine 24, 3, PAL_HELP, "ESC TURNS THE CONSOLE OFF"
    .word 0

; Colours (15-bit, red in bits 0-4): background 1's palettes 0 (the title)
; and 1 (the help lines), then background 2's palette 0 at colour 32 (the
; checker).
.define RGB(r, g, b) ((r) | ((g) << 5) | ((b) << 10))
Palette:
    .word RGB(2, 2, 8), RGB(31, 28, 6), 0, 0
    .word 0, RGB(31, 31, 31), 0, 0
    .res 48, 0
    .word 0, 0, RGB(4, 6, 16), RGB(8, 12, 24)
PaletteEnd:

; Sprite palettes 0-4 (colour 1 of each is the sprite's colour).
SpritePalette:
    .word 0, RGB(31, 8, 8), RGB(31, 20, 20), 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0
    .word 0, RGB(8, 31, 8), RGB(20, 31, 20), 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0
    .word 0, RGB(8, 16, 31), RGB(20, 24, 31), 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0
    .word 0, RGB(31, 31, 8), RGB(31, 31, 20), 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0
    .word 0, RGB(31, 31, 31), RGB(31, 16, 31), 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0
SpritePaletteEnd:

; Sprite tiles, 4 bits a pixel (planes 0 and 1 row by row, then planes 2
; and 3): the ball in colour 1 with a colour 2 highlight, the diamond in
; colour 1.
SpriteTiles:
    ; ball, planes 0/1
    .byte $3C, $00, $7E, $30, $FF, $60, $FF, $00, $FF, $00, $FF, $00, $7E, $00, $3C, $00
    .byte $00, $00, $00, $00, $00, $00, $00, $00, $00, $00, $00, $00, $00, $00, $00, $00
    ; diamond, planes 0/1
    .byte $18, $00, $3C, $00, $7E, $00, $FF, $00, $FF, $00, $7E, $00, $3C, $00, $18, $00
    .byte $00, $00, $00, $00, $00, $00, $00, $00, $00, $00, $00, $00, $00, $00, $00, $00
SpriteTilesEnd:

; Start positions and steps of the balls: x, y, dx, dy.
BallStart:
    .byte 20, 60, 100, 140, 180, 220
    .byte 40, 120, 20, 180, 90, 150
    .byte 1, $FF, 2, $FE, 1, $FF
    .byte 1, 1, $FF, 2, $FE, $FF

; The tune: sixteen notes of pitch (tone in Hz = pitch / 2), 0 a rest.
C5 = 1046
D5 = 1175
E5 = 1319
G5 = 1568
A5 = 1760
C6 = 2093
Tune:
    .word C5, E5, G5, E5, C5, E5, G5, C6
    .word A5, G5, E5, G5, D5, E5, C5, 0

.include "header.inc"
