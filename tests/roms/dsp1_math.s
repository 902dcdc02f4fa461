; DSP-1 test program (Lo-ROM, cartridge type $03): runs a few commands
; through the chip's data port at $6000 and stores the results in work RAM:
;   $0200 multiply $4000 x $4000            $0202/$0204 inverse of ($4000, 0)
;   $0206 distance of (3, 4, 12)            $0208 status port, $0209 data port with nothing pending
;   $020A/$020C triangle of angle $4000 and radius $7FFF
.p816
.smart

.include "dsp1.inc"

.macro Result dest
    lda DSP_DATA
    sta dest
.endmacro

.segment "CODE"
Reset:
    InitCpu
    Command $00
    Parameter $4000
    Parameter $4000
    Result $0200
    Command $10
    Parameter $4000
    Parameter $0000
    Result $0202
    Result $0204
    Command $28
    Parameter 3
    Parameter 4
    Parameter 12
    Result $0206
    sep #$20
    .a8
    lda DSP_STATUS
    sta $0208
    lda DSP_DATA
    sta $0209
    rep #$20
    .a16
    Command $04
    Parameter $4000
    Parameter $7FFF
    Result $020A
    Result $020C
    ForcedBlank
Idle:
    bra Idle

.include "header.inc"
