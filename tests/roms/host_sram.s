; Host test program with 2 KB of battery RAM: at start it adds 1 to the byte
; at $70:0000 and to the word at $70:0002, then idles. Run twice with the same
; battery-RAM file, the byte shows how many runs it has seen.
; It carries its own cartridge header, which declares the battery RAM.
.p816
.smart

.segment "CODE"
Reset:
    sei
    clc
    xce
    rep #$30
    .a16
    .i16
    ldx #$1FFF
    txs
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
    sep #$20
    .a8
    lda #$80
    sta $2100
Idle:
    bra Idle

Vector:
    rti

.segment "HEADER"
    .byte "00"                  ; $FFB0 maker code
    .byte "QRXS"                ; $FFB2 game code
    .byte 0,0,0,0,0,0,0         ; $FFB6 reserved
    .byte 0                     ; $FFBD expansion RAM size
    .byte 0                     ; $FFBE special version
    .byte 0                     ; $FFBF cartridge sub-type
    .byte "QUORIX SRAM PROGRAM  " ; $FFC0 title, 21 bytes
    .byte $20                   ; $FFD5 map mode: LoROM, slow
    .byte $02                   ; $FFD6 cartridge type: ROM, RAM and battery
    .byte $05                   ; $FFD7 ROM size: 32 KB
    .byte $01                   ; $FFD8 save RAM size: 2 KB
    .byte $01                   ; $FFD9 region: North America
    .byte $33                   ; $FFDA maker
    .byte $00                   ; $FFDB version
    .word $FFFF                 ; $FFDC checksum complement
    .word $0000                 ; $FFDE checksum

.segment "VECTORS"
    .word 0, 0, Vector, Vector, Vector, Vector, 0, Vector   ; native mode
    .word 0, 0, Vector, 0, Vector, Vector, Reset, Vector    ; emulation mode
