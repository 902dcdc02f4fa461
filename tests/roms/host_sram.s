; Host test program with 2 KB of battery RAM: at start it adds 1 to the byte
; at $70:0000 and to the word at $70:0002, then idles. Run twice with the same
; battery-RAM file, the byte shows how many runs it has seen.
; Its cartridge header declares the battery RAM.
.p816
.smart

.define TITLE "QUORIX SRAM PROGRAM  "
.define GAME_CODE "QRXS"
CART_TYPE = $02         ; ROM and save RAM
SRAM_SIZE = $01         ; 2 KB
.include "init.inc"

.segment "CODE"
Reset:
    InitCpu
    sep #$20
    .a8
    lda f:$700000
    inc a
    sta f:$700000
    rep #$20
    .a16
    lda f:$700002
    inc a
    sta f:$700002
    ForcedBlank
Idle:
    bra Idle

.include "header.inc"
