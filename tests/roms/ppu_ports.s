; Picture and CPU register ports seen from a program: the multiplier and
; divider, the VRAM, palette and sprite-table ports, the V-blank flag, the
; automatic joypad read and the serial joypad port, the counter latch, the
; sprite-table read above the table, the work-RAM port and the VRAM address
; remapping. Results go to work RAM at $1000 and $1050 (layout in
; tests/ppu_test.cpp); $1040 = $A5 marks the end.
.p816
.smart
.include "init.inc"

RESULTS = $1000
MORE    = $1050
FRAMES  = $0010

.segment "CODE"
Reset:
    InitConsole
    ForcedBlank         ; forced blank
    stz FRAMES
    stz RESULTS + $40

    ; Signed multiply: $0100 x -1.
    lda #$00
    sta $211B
    lda #$01
    sta $211B
    lda #$FF
    sta $211C
    lda $2134
    sta RESULTS + 0
    lda $2135
    sta RESULTS + 1
    lda $2136
    sta RESULTS + 2

    ; Unsigned multiply $FF x $FF.
    lda #$FF
    sta $4202
    sta $4203
    nop                 ; the product is ready at once here; real consoles need a pause
    nop
    lda $4216
    sta RESULTS + 3
    lda $4217
    sta RESULTS + 4

    ; Divide $1234 by 0.
    lda #$34
    sta $4204
    lda #$12
    sta $4205
    stz $4206
    nop
    nop
    nop
    nop
    lda $4214
    sta RESULTS + 5
    lda $4215
    sta RESULTS + 6
    lda $4216
    sta RESULTS + 7
    lda $4217
    sta RESULTS + 8

    ; VRAM: word $BEEF at $1000, then two read pairs.
    lda #$80
    sta $2115
    stz $2116
    lda #$10
    sta $2117
    lda #$EF
    sta $2118
    lda #$BE
    sta $2119
    stz $2116
    lda #$10
    sta $2117
    lda $2139
    sta RESULTS + 9
    lda $213A
    sta RESULTS + 10
    lda $2139
    sta RESULTS + 11
    lda $213A
    sta RESULTS + 12

    ; Palette entry 5 = $7F34 (bit 15 dropped), read back.
    lda #$05
    sta $2121
    lda #$34
    sta $2122
    lda #$FF
    sta $2122
    lda #$05
    sta $2121
    lda $213B
    sta RESULTS + 13
    lda $213B
    sta RESULTS + 14

    ; Sprite table word 0 = $2211, read back.
    stz $2102
    stz $2103
    lda #$11
    sta $2104
    lda #$22
    sta $2104
    stz $2102
    stz $2103
    lda $2138
    sta RESULTS + 15
    lda $2138
    sta RESULTS + 16

    ; Sprite high table = $C0..$DF, then a read at word $1FF, above the table:
    ; it mirrors the high table, and the odd read wraps the address to 0.
    stz $2102
    lda #$01
    sta $2103
    lda #$C0
@high:
    sta $2104
    inc a
    cmp #$E0
    bne @high
    lda #$FF
    sta $2102
    lda #$01
    sta $2103
    lda $2138
    sta MORE + 8
    lda $2138
    sta MORE + 9
    lda $2138
    sta MORE + 10       ; word 0 again: $11

    ; Work-RAM port: $5A, $A5 at $7E2000, read back through the port.
    stz $2181
    lda #$20
    sta $2182
    stz $2183
    lda #$5A
    sta $2180
    lda #$A5
    sta $2180
    stz $2181
    lda $2180
    sta MORE + 11
    lda $2180
    sta MORE + 12

    ; VRAM remap code 1 (step after the high byte): word $0001 lands at $0008.
    lda #$84
    sta $2115
    lda #$01
    sta $2116
    stz $2117
    lda #$34
    sta $2118
    lda #$12
    sta $2119
    lda #$80
    sta $2115

    lda #$81
    sta $4200           ; V-blank NMI and automatic joypad read
    cli
MainLoop:
    inc $0020           ; busy, so that the NMI comes within a few instructions
    bra MainLoop

Nmi:
    sep #$20
    .a8
    pha
    lda $4210           ; acknowledge
    inc FRAMES
    lda FRAMES
    cmp #$04
    bne @done
    ; Counter latch first, while still on the V-blank's first line (225).
    lda $2137
    lda $213D
    sta MORE + 0
    lda $213D
    sta MORE + 1
    lda $213C
    sta MORE + 2
    lda $213F           ; resets both flip-flops
    sta MORE + 3
    lda $213C
    sta MORE + 4
    lda $213E
    sta MORE + 5
    lda $421A
    sta MORE + 6
    lda $421B
    sta MORE + 7
    lda $4212
    and #$80
    sta RESULTS + 17    ; V-blank flag inside the NMI
@autoread:
    lda $4212           ; wait for the automatic joypad read to finish
    and #$01
    bne @autoread
    lda $4218
    sta RESULTS + 18
    lda $4219
    sta RESULTS + 19
    ; Serial port: strobe, then 17 reads of port 1.
    lda #$01
    sta $4016
    stz $4016
    ldx #$0000
@serial:
    lda $4016
    and #$01
    sta RESULTS + $20, x
    inx
    cpx #$0011
    bne @serial
    lda #$A5
    sta RESULTS + $40
@done:
    pla
    rti

.include "header.inc"
