; Clock-chip test program (Hi-ROM, S-RTC, 2 KB battery RAM). It reads the
; clock out once into $0200-$020E ($0F, thirteen digits, $0F). When the month
; digit is 0 the clock is unset: it then sets 1 January 2000, 00:00:00 and
; notes that at $0240. Either way it reads the clock out again into
; $0220-$022E and idles.
.p816
.smart

.define TITLE "QUORIX CLOCK PROGRAM "
.define GAME_CODE "QRXC"
CART_TYPE = $55         ; ROM, save RAM, battery and the clock chip
SRAM_SIZE = $01         ; 2 KB
MAP_MODE = $21          ; Hi-ROM
ROM_SIZE = $06          ; 64 KB
.include "init.inc"

CLOCK_READ  = $2800
CLOCK_WRITE = $2801
FIRST       = $0200
SECOND      = $0220
SET_MARK    = $0240

.segment "CODE"
Reset:
    InitCpu
    sep #$20
    .a8
    ldx #FIRST
    jsr ReadOut
    stz SET_MARK
    lda FIRST + 9           ; the month digit follows $0F and eight digits
    bne @running
    lda #$0E                ; command follows
    sta CLOCK_WRITE
    lda #$00                ; set the time: twelve digits, seconds units first
    sta CLOCK_WRITE
    ldy #$0000
@digit:
    lda Jan2000,y
    sta CLOCK_WRITE
    iny
    cpy #12
    bne @digit
    lda #$0D                ; back to ready
    sta CLOCK_WRITE
    lda #$01
    sta SET_MARK
@running:
    ldx #SECOND
    jsr ReadOut
    ForcedBlank
Idle:
    bra Idle

; Fifteen reads of the clock into the bytes from X.
ReadOut:
    ldy #15
@next:
    lda CLOCK_READ
    sta 0,x
    inx
    dey
    bne @next
    rts

.segment "RODATA"
Jan2000:
    .byte 0, 0, 0, 0, 0, 0, 1, 0, 1, 0, 0, 10

.include "header.inc"
