; Frame machine: H-DMA tables aimed at the work-RAM port $2180, so that every
; byte a channel moves lands in work RAM in the order of the lines and of the
; channels within a line. The NMI handler points the port at $7E:1000 and
; enables the channels (in V-blank, so they start with the next frame).
;   channel 0: direct, mode 0: $03 'a' (once, 3 lines), $82 'b' 'c' (repeat,
;              2 lines), $01 'd', end
;   channel 1: indirect, mode 2 (one register twice), data bank 0:
;              $02 -> "PQ" (once, 2 lines), $81 -> "RS" (repeat, 1 line), end
;   channel 2: direct, mode 2 (one register twice): $83 "xy" "zw" "uv", end
;   channel 3: direct, mode 0: $80 'k' (once, 128 lines), $01 '!', end
; Every channel aims at $2180 with a one-register mode: a two-register mode
; would send its second byte to $2181 and move the port.
; Per line: 0 "a" "PQ" "xy" "k"; 1 "zw"; 2 "RS" "uv"; 3 "b"; 4 "c"; 5 "d";
; 128 "!". Work RAM $1000 thus holds "aPQxykzwRSuvbcd!" and then zeros.
; Results in work RAM: $1000-$10FF as above; $0300 frames counted (16-bit).
.p816
.smart
.include "init.inc"

FRAMES = $0300

.segment "RODATA"
Table0:
    .byte $03, 'a', $82, 'b', 'c', $01, 'd', $00
Table1:
    .byte $02
    .word Data1
    .byte $81
    .word Data2
    .byte $00
Data1:
    .byte "PQ"
Data2:
    .byte "RS"
Table2:
    .byte $83, "xyzwuv", $00
Table3:
    .byte $80, 'k', $01, '!', $00

.segment "CODE"
; H-DMA channel n: control, table address (bank 0).
.macro HDMA_CHANNEL n, control, table
    lda #control
    sta $4300 + n * 16
    lda #$80
    sta $4301 + n * 16
    ldx #table
    stx $4302 + n * 16
    stz $4304 + n * 16
    stz $4307 + n * 16
.endmacro

Reset:
    InitConsole
    stz FRAMES
    ClearWords $1000, $0100
    ForcedBlank
    HDMA_CHANNEL 0, $00, Table0
    HDMA_CHANNEL 1, $42, Table1
    HDMA_CHANNEL 2, $02, Table2
    HDMA_CHANNEL 3, $00, Table3
    lda #$80
    sta $4200           ; NMI
    WaitForever

Nmi:
    EnterHandler
    ldx #$1000
    stx $2181
    sep #$20
    .a8
    stz $2183
    lda #$0F
    sta $420C           ; channels 0-3
    lda $4210
    LeaveHandler FRAMES

.include "header.inc"
