; DSP-1 program for saved states (Lo-ROM, cartridge type $03): pass n takes
; three frames. The first sets the projection parameters (command $02) and
; reads their four results; the second writes the command byte of a
; projection (command $06), its first parameter word and the low byte of its
; second; the third writes the rest and reads the three results. So a state
; saved at the end of any frame of the run holds the chip between two
; parameter bytes, or the projection that the next command takes. The seven
; results of each of the 8 passes are kept in work RAM from $0200, 16 bytes a
; pass.
.p816
.smart

.include "dsp1.inc"

PASSES = 8

; One result word into work RAM at $0200 + X + offset.
.macro Result offset
    lda DSP_DATA
    sta $0200 + offset,x
.endmacro

.segment "CODE"
Reset:
    InitCpu
    NmiEachFrame
    ldx #$0000
Pass:
    wai
    Command $02         ; Fx, Fy, Fz, Lfe, Les, Aas, Azs
    txa                 ; X is 16n
    sta DSP_DATA
    Parameter $0100
    Parameter $0080
    Parameter $0040
    Parameter $0100
    txa
    xba
    sta DSP_DATA        ; Aas: n/16 of a turn
    Parameter $2000
    Result 0
    Result 2
    Result 4
    Result 6
    wai
    Command $06         ; X, Y, Z
    txa
    clc
    adc #$0010
    sta DSP_DATA
    sep #$20
    .a8
    lda #$20
    sta DSP_DATA        ; Y's low byte
    wai
    stz DSP_DATA + 1    ; Y's high byte
    rep #$20
    .a16
    Parameter $0000
    Result 8
    Result 10
    Result 12
    txa
    clc
    adc #16
    tax
    cpx #16 * PASSES
    beq Done
    jmp Pass
Done:
    ForcedBlank
Idle:
    bra Idle

.include "header.inc"
