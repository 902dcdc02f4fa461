; Memory map fixture for the DMA tests: a LoROM image that declares 2 KB of
; battery save RAM (so banks $70-$77 mirror a 2 KB save RAM every 2 KB) and
; fills most of its ROM with a byte pattern, so that transfers from ROM move
; varied bytes. The program itself only idles; the tests drive the transfers
; directly and compare them with what the CPU reads at the same addresses.
.p816
.smart

.segment "CODE"
Reset:
    sei
    clc
    xce
Idle:
    bra Idle

EmptyHandler:
    rti

.segment "RODATA"
RomPattern:
    .repeat 16384, I
    .byte (I * 11 + 7) & $FF
    .endrepeat

.segment "HEADER"
    .byte "00"                  ; $FFB0 maker code
    .byte "QRXD"                ; $FFB2 game code
    .byte 0,0,0,0,0,0,0         ; $FFB6 reserved
    .byte 0                     ; $FFBD expansion RAM size
    .byte 0                     ; $FFBE special version
    .byte 0                     ; $FFBF cartridge sub-type
    .byte "QUORIX DMA FIXTURE   " ; $FFC0 title, 21 bytes
    .byte $20                   ; $FFD5 map mode: LoROM, slow
    .byte $02                   ; $FFD6 cartridge type: ROM and save RAM
    .byte $05                   ; $FFD7 ROM size: 32 KB
    .byte $01                   ; $FFD8 save RAM size: 2 KB
    .byte $01                   ; $FFD9 region: North America
    .byte $33                   ; $FFDA maker
    .byte $00                   ; $FFDB version
    .word $FFFF                 ; $FFDC checksum complement
    .word $0000                 ; $FFDE checksum

.segment "VECTORS"
    .word 0, 0, EmptyHandler, EmptyHandler, EmptyHandler, EmptyHandler, 0, EmptyHandler
    .word 0, 0, EmptyHandler, 0, EmptyHandler, EmptyHandler, Reset, EmptyHandler
