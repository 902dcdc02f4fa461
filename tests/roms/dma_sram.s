; Memory map fixture for the DMA tests: a LoROM image that declares 2 KB of
; battery save RAM (so banks $70-$77 mirror a 2 KB save RAM every 2 KB) and
; fills most of its ROM with a byte pattern, so that transfers from ROM move
; varied bytes. The program itself only idles; the tests drive the transfers
; directly and compare them with what the CPU reads at the same addresses.
.p816
.smart

.define TITLE "QUORIX DMA FIXTURE   "
.define GAME_CODE "QRXD"
CART_TYPE = $02         ; ROM and save RAM
SRAM_SIZE = $01         ; 2 KB

.segment "CODE"
Reset:
    sei
    clc
    xce
Idle:
    bra Idle

.segment "RODATA"
RomPattern:
    .repeat 16384, I
    .byte (I * 11 + 7) & $FF
    .endrepeat

.include "header.inc"
