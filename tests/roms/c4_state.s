; C4 program for saved states (Lo-ROM, cartridge type $F3, title "MEGAMAN X"):
; pass n writes the two parameters of a distance command into the C4 RAM at
; one frame and runs the command at the next, so a state saved at the end of
; any frame of the run holds either parameters that wait for their command or
; a result. The results of the 32 passes are kept in work RAM from $0200, a
; word each; distance (n + 3, 2n + 4) for pass n.
.p816
.smart

.include "c4.inc"

C4_X = $7F80            ; the distance command's parameters and its result
C4_Y = $7F83
PASSES = 32

.segment "CODE"
Reset:
    InitCpu
    NmiEachFrame
    ldx #$0000
Pass:
    wai
    txa                 ; X is 2n
    lsr a
    clc
    adc #3
    sta C4_X
    txa
    clc
    adc #4
    sta C4_Y
    wai
    sep #$20
    .a8
    lda #$15
    sta C4_COMMAND
    rep #$20
    .a16
    lda C4_X
    sta $0200,x
    inx
    inx
    cpx #2 * PASSES
    bne Pass
    ForcedBlank
Idle:
    bra Idle

.include "header.inc"
