; C4 test program (Lo-ROM, cartridge type $F3, title "MEGAMAN X"): runs
; distance, angle, direction, propulsion and the fixed ROM answer through
; the C4 window at $6000-$7FFF and its command register $7F4F, and keeps the
; results in work RAM:
;   $0200 distance of (3, 4)       $0202 angle of (0, 1)
;   $0204 direction x of angle 0, radius $4000
;   $0206 propulsion, divisor 256, factor 512
;   $0208-$020A the ROM answer     $020B the command register read back
.p816
.smart

.include "c4.inc"

.macro Run command
    sep #$20
    .a8
    lda #command
    sta C4_COMMAND
    rep #$20
    .a16
.endmacro

.segment "CODE"
Reset:
    InitCpu
    lda #3
    sta $7F80
    lda #4
    sta $7F83
    Run $15
    lda $7F80
    sta $0200
    stz $7F80
    lda #1
    sta $7F83
    Run $1F
    lda $7F86
    sta $0202
    stz $7F80
    lda #$4000
    sta $7F83
    Run $10
    lda $7F86
    sta $0204
    lda #256
    sta $7F83
    lda #512
    sta $7F81
    Run $05
    lda $7F80
    sta $0206
    Run $89
    lda $7F80
    sta $0208
    sep #$20
    .a8
    lda $7F82
    sta $020A
    lda C4_COMMAND
    sta $020B
    ForcedBlank
Idle:
    bra Idle

.include "header.inc"
