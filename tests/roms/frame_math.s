; Frame machine: the multiplier ($4202 x $4203 -> $4216/$4217) and the divider
; ($4204/$4205 / $4206 -> quotient $4214/$4215, remainder $4216/$4217), a
; divide by zero included. Each case's results are copied to work RAM.
; Results in work RAM:
;   $0400 + 2 * i: the product of multiply case i (16-bit)
;   $0440 + 4 * i: quotient then remainder of divide case i (16-bit each)
;   $04FF: $A5 once all cases ran
.p816
.smart
.include "init.inc"

MUL_OUT = $0400
DIV_OUT = $0440
DONE    = $04FF

.segment "RODATA"
; Multiply cases: pairs of bytes (multiplicand, multiplier).
MulCases:
    .byte $00,$00, $01,$01, $FF,$FF, $12,$34, $80,$02, $FF,$01, $0F,$F0, $AA,$55
MUL_CASES = (* - MulCases) / 2
; Divide cases: dividend (word), divisor (byte).
DivCases:
    .word $1234
    .byte $00
    .word $FFFF
    .byte $01
    .word $1234
    .byte $10
    .word $0007
    .byte $03
    .word $0000
    .byte $05
    .word $FFFF
    .byte $FF
    .word $8000
    .byte $80
    .word $0000
    .byte $00
DIV_CASES = (* - DivCases) / 3

.segment "CODE"
Reset:
    InitConsole
    ForcedBlank
    stz DONE

    ldx #$0000          ; case index * 2
@mul:
    lda MulCases,x
    sta $4202
    lda MulCases+1,x
    sta $4203
    nop
    nop
    nop
    nop
    rep #$20
    .a16
    lda $4216
    sta MUL_OUT,x
    sep #$20
    .a8
    inx
    inx
    cpx #MUL_CASES * 2
    bne @mul

    ldx #$0000          ; case index * 3
    ldy #$0000          ; case index * 4
@div:
    rep #$20
    .a16
    lda DivCases,x
    sta $4204
    sep #$20
    .a8
    lda DivCases+2,x
    sta $4206
    nop
    nop
    nop
    nop
    nop
    nop
    nop
    nop
    rep #$20
    .a16
    lda $4214
    sta DIV_OUT,y
    lda $4216
    sta DIV_OUT+2,y
    sep #$20
    .a8
    inx
    inx
    inx
    iny
    iny
    iny
    iny
    cpx #DIV_CASES * 3
    bne @div

    lda #$A5
    sta DONE
Idle:
    bra Idle

.include "header.inc"
