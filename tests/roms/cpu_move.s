; Block moves, long jumps, calls and returns, and the program counter running past
; the end of a bank. Results in work RAM:
;   $7E:4000-$400F  MVN copy of $7E:3000-$300F (bytes 3*i+1)
;   $7E:2000..      registers after the moves and the values seen on the way (see
;                   the test for the list)
;   $7E:3100-$3113  MVP overlapping move: $3100-$310F moved up by 4
;   $7E:0010-$001F  MVN with 8-bit index registers from $7E:00F8 (wraps to $0000)
; Ends with $7E:1000 = $A5 and STP.
.p816
.smart
.include "init.inc"

Out = $7E2000

.segment "CODE"
Reset:
    InitConsole

    ; Source bytes 3*i+1 at $7E:3000, 16 of them, and again at $7E:3100.
    sep #$20
    .a8
    ldx #0
    lda #1
Fill:
    sta f:$7E3000,x
    sta f:$7E3100,x
    clc
    adc #3
    inx
    cpx #16
    bne Fill

    ; --- MVN, 16-bit index registers: 16 bytes $7E:3000 -> $7E:4000.
    rep #$30
    .a16
    lda #15
    ldx #$3000
    ldy #$4000
    mvn #$7E, #$7E
    sta f:Out+0         ; A after: $FFFF
    txa
    sta f:Out+2         ; X after: $3010
    tya
    sta f:Out+4         ; Y after: $4010
    phb
    sep #$20
    .a8
    pla
    sta f:Out+6         ; DB after: $7E
    lda #$00
    pha
    plb                 ; data bank back to 0

    ; --- MVP, overlapping upwards: $7E:3100-$310F -> $7E:3104-$3113.
    rep #$30
    .a16
    lda #15
    ldx #$310F
    ldy #$3113
    mvp #$7E, #$7E
    txa
    sta f:Out+8         ; X after: $30FF
    tya
    sta f:Out+10        ; Y after: $3103

    ; --- MVN, 8-bit index registers: 16 bytes from $7E:00F8, X wraps to $00.
    sep #$20
    .a8
    ldx #0
    lda #$C0
Fill2:                  ; $7E:00F8-$00FF = $C0-$C7
    sta f:$7E00F8,x
    inc a
    inx
    cpx #8
    bne Fill2
    ldx #0
Fill3:                  ; $7E:0000-$0007 = $C8-$CF
    sta f:$7E0000,x
    inc a
    inx
    cpx #8
    bne Fill3
    sep #$10
    .i8
    rep #$20
    .a16
    lda #15
    ldx #$F8
    ldy #$10
    mvn #$7E, #$7E
    sep #$20
    .a8
    txa
    sta f:Out+12        ; X after: $08
    tya
    sta f:Out+13        ; Y after: $20
    lda #$00
    pha
    plb
    rep #$10
    .i16

    ; --- JML to the fast mirror bank $80, record PB there, JML back.
    jml Far80 + $800000
BackFrom80:
    phk
    pla
    sta f:Out+15        ; PB back in bank 0: $00

    ; --- JSL to a routine copied into work RAM at $7E:5000; it records PB and
    ;     the return address it was called with, then RTL.
    ldx #0
CopyRoutine:
    lda f:RamRoutine,x
    sta f:$7E5000,x
    inx
    cpx #RamRoutineEnd - RamRoutine
    bne CopyRoutine
    jsl $7E5000
AfterJsl:
    phk
    pla
    sta f:Out+19        ; PB after RTL: $00

    ; --- JMP (abs,X) and JSR (abs,X) through a table in ROM.
    ldx #2
    jmp (JumpTable,x)
Landed1:
    lda #$11
    sta f:Out+20
    ldx #4
    jsr (JumpTable,x)   ; to Sub2, which returns here
    lda #$22
    sta f:Out+21

    ; --- JML [abs] through a pointer in the direct page.
    rep #$20
    .a16
    lda #.loword(Landed3)
    sta z:$50
    sep #$20
    .a8
    lda #.bankbyte(Landed3)
    sta z:$52
    jml [$0050]
    stp                 ; never reached
Landed3:
    lda #$33
    sta f:Out+23

    ; --- The program counter running past $FFFF of bank $7E goes on at $7E:0000
    ;     (two INX at $7E:FFFE/$FFFF, then a JML back at $7E:0000); in bank $7F
    ;     the same with three INX and its own way back.
    lda #$E8            ; INX
    sta f:$7EFFFE
    sta f:$7EFFFF
    sta f:$7FFFFD
    sta f:$7FFFFE
    sta f:$7FFFFF
    lda #$5C            ; JML long
    sta f:$7E0000
    sta f:$7F0000
    rep #$20
    .a16
    lda #.loword(Wrapped7E)
    sta f:$7E0001
    lda #.loword(Wrapped7F)
    sta f:$7F0001
    sep #$20
    .a8
    lda #$00
    sta f:$7E0003
    sta f:$7F0003
    ldx #0
    jml $7EFFFE
Wrapped7E:
    txa
    sta f:Out+24        ; X: 2
    ldx #0
    jml $7FFFFD
Wrapped7F:
    txa
    sta f:Out+25        ; X: 3

    ; --- PEA, PEI and PER push what they name.
    rep #$20
    .a16
    lda #$BEEF
    sta z:$54
    pea $1234
    pei ($54)
    per PerTarget
PerTarget:
    pla
    sta f:Out+26        ; PER: address of PerTarget
    pla
    sta f:Out+28        ; PEI: $BEEF
    pla
    sta f:Out+30        ; PEA: $1234
    tsc
    sta f:Out+32        ; S back at $1FFF
    ; What the assembler knows, for the test to compare with what was pushed.
    lda #.loword(AfterJsl - 1)
    sta f:Out+34
    lda #.loword(PerTarget)
    sta f:Out+36
    sep #$20
    .a8

    lda #$A5
    sta f:$7E1000
    stp

Far80:
    phk
    pla
    sta f:Out+14        ; PB in the mirror bank: $80
    jml BackFrom80

Sub2:
    lda #$02
    sta f:Out+22
    rts

JumpTable:
    .word 0, Landed1, Sub2

; Copied to $7E:5000: records PB and the return address pushed by JSL.
RamRoutine:
    .byte $4B                   ; phk
    .byte $68                   ; pla
    .byte $8F, $10, $20, $7E    ; sta $7E2010 (Out+16): $7E
    .byte $A3, $01              ; lda 1,s  (return address low)
    .byte $8F, $11, $20, $7E    ; sta $7E2011
    .byte $A3, $02              ; lda 2,s  (return address high)
    .byte $8F, $12, $20, $7E    ; sta $7E2012
    .byte $6B                   ; rtl
RamRoutineEnd:

.include "header.inc"
