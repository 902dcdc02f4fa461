; Frame machine: general DMA during forced blank, from ROM tables into video
; RAM (word port, mode 1), a fixed-source fill of video RAM, the palette (mode
; 0 to $2122), the sprite table (mode 0 to $2104), high bytes only ($2119), the
; work-RAM port with a decrementing source, and a B-bus to A-bus transfer from
; the work-RAM port back into work RAM. The test compares the video-RAM,
; palette, sprite-table and work-RAM dumps with the tables below.
; Table byte i: video RAM (i*7+3), palette (i*13+5), sprite table (i*29+11),
; work RAM (i XOR $C3), high bytes (i*3+1), all AND $FF.
; Results:
;   video RAM word $1000 on: the 2048-byte table; words $2000-$207F: $5A5A;
;     words $3000-$303F: high byte from the high-byte table, low byte 0
;   palette: the 512-byte table (high bytes AND $7F); sprite table: 544 bytes
;   work RAM $0800-$083F: the 64-byte table reversed; $0900-$093F: the same
;     bytes read back through the port; $0A00: $4302/$4303/$4305/$4306 after
;     the last transfer; $04FF: $A5 once done
.p816
.smart
.include "init.inc"

DONE = $04FF

.segment "RODATA"
VramData:
    .repeat 2048, I
    .byte (I * 7 + 3) & $FF
    .endrepeat
CgramData:
    .repeat 512, I
    .byte (I * 13 + 5) & $FF
    .endrepeat
OamData:
    .repeat 544, I
    .byte (I * 29 + 11) & $FF
    .endrepeat
WramData:
    .repeat 64, I
    .byte (I ^ $C3) & $FF
    .endrepeat
HighData:
    .repeat 64, I
    .byte (I * 3 + 1) & $FF
    .endrepeat
FillByte:
    .byte $5A

.segment "CODE"
; Channel 0 transfer: control, B register, source address (bank 0), length.
.macro DMA0 control, breg, source, length
    lda #control
    sta $4300
    lda #breg
    sta $4301
    ldx #source
    stx $4302
    stz $4304
    ldx #length
    stx $4305
    lda #$01
    sta $420B
.endmacro

Reset:
    InitConsole
    ForcedBlank
    stz DONE

    ; Video RAM word $1000: 2048 bytes, mode 1 to $2118/$2119.
    lda #$80
    sta $2115
    ldx #$1000
    stx $2116
    DMA0 $01, $18, VramData, 2048
    ; Fixed source: 256 bytes of $5A at word $2000.
    ldx #$2000
    stx $2116
    DMA0 $09, $18, FillByte, 256
    ; High bytes only at word $3000 (step after the high byte).
    ldx #$3000
    stx $2116
    DMA0 $00, $19, HighData, 64
    ; Palette from colour 0.
    stz $2121
    DMA0 $00, $22, CgramData, 512
    ; Sprite table from address 0.
    stz $2102
    stz $2103
    DMA0 $00, $04, OamData, 544
    ; Work-RAM port at $7E:0800, source stepping down from the table's end.
    ldx #$0800
    stx $2181
    stz $2183
    DMA0 $10, $80, WramData + 63, 64
    ; B bus to A bus: the port (again at $0800) into work RAM $0900.
    ldx #$0800
    stx $2181
    stz $2183
    DMA0 $80, $80, $0900, 64
    ldx $4302
    stx $0A00
    ldx $4305
    stx $0A02

    lda #$A5
    sta DONE
Idle:
    bra Idle

.include "header.inc"
