; The SA-1's arithmetic unit and bit reader, driven by the SA-1 program.
; Results, copied by the main CPU into work RAM:
;   $7E:2000  five result bytes ($2306-$230A) after each line of MathCases
;   $7E:2080  bit reader, auto advance by 5 bits: four reads of $230D, then
;             $230C and $230D
;   $7E:2090  bit reader, manual: $230C/$230D after $2258 = $04, $0C, $00
;   $7E:0100  the main CPU's own 100 / 7 ($2306-$2309)
;   $7E:0000  $5A once everything is in place
.p816
.smart
.include "init.inc"
.define TITLE "QUORIX SA-1 MATH     "
.include "sa1.inc"

.segment "CODE"
Reset:
    RunSa1 Sa1Main
    CopyToWram $003000, $2000, $100
    ; The main CPU reaches the same ports.
    lda #$01
    sta $2250
    lda #100
    sta $2251
    stz $2252
    lda #7
    sta $2253
    stz $2254
    ldx #$0000
:
    lda $2306,x
    sta $7E0100,x
    inx
    cpx #4
    bne :-
    Finish

; --- The SA-1 program --------------------------------------------------------
.a8
.i8
Sa1Main:
    InitSa1
    ; Each case: control, A (2 bytes), B (2 bytes), written to $2250-$2254.
    ldy #$00            ; result offset in I-RAM
    ldx #$00            ; case offset
@case:
    lda MathCases,x
    cmp #$FF
    beq @bits
    cmp #$FE            ; $FE: the sum goes on, $2250 is not written
    beq :+
    sta $2250
:
    lda MathCases+1,x
    sta $2251
    lda MathCases+2,x
    sta $2252
    lda MathCases+3,x
    sta $2253
    lda MathCases+4,x
    sta $2254
    phx
    ldx #$00
@copy:
    lda $2306,x
    sta $0000,y
    iny
    inx
    cpx #5
    bne @copy
    plx
    txa
    clc
    adc #5
    tax
    bra @case

@bits:
    ; Auto advance by 5 bits: the control first, then the address.
    lda #$85
    sta $2258
    jsr SetBitAddress
    ldy #$80
    ldx #4
@reads:
    lda $230D
    sta $0000,y
    iny
    dex
    bne @reads
    lda $230C
    sta $0000,y
    iny
    lda $230D
    sta $0000,y
    ; Manual steps of 4, 12 and 16 bits.
    lda #$00
    sta $2258           ; auto advance off (moves on 16 bits once)
    jsr SetBitAddress   ; back to bit 0
    ldy #$90
    ldx #$00
@steps:
    lda BitSteps,x
    sta $2258
    lda $230C
    sta $0000,y
    iny
    lda $230D
    sta $0000,y
    iny
    inx
    cpx #3
    bne @steps
    Sa1Done

SetBitAddress:
    lda #<BitStream
    sta $2259
    lda #>BitStream
    sta $225A
    stz $225B
    rts

.segment "RODATA"
MathCases:
    .byte $00, $00, $80, $02, $00   ; -32768 x 2
    .byte $01, 100, $00, 7, $00     ; 100 / 7
    .byte $01, 5, $00, $00, $00     ; 5 / 0
    .byte $00, $FF, $FF, $FF, $FF   ; -1 x -1
    .byte $00, $D2, $04, $D2, $E9   ; 1234 x -5678
    .byte $01, $9C, $FF, 7, $00     ; -100 / 7
    .byte $02, $00, $40, $00, $40   ; a new sum: $4000 x $4000
    .byte $FE, $00, $40, $00, $40   ; + $4000 x $4000
    .byte $FE, $00, $80, $FF, $7F   ; + -32768 x 32767: the sum turns negative
    .byte $03, $02, $00, $02, $00   ; a new sum: 2 x 2
    .byte $FF
BitSteps:
    .byte $04, $0C, $00
BitStream:
    .byte $12, $34, $56, $78, $9A, $BC, $DE, $F0

.include "header.inc"
