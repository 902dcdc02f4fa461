; Instructions whose operand bytes run past the end of their bank: each byte after
; $FFFF comes from $0000, $0001, ... of the same bank. Most cases run in work-RAM
; bank $7E: the program writes the instruction's first bytes at the end of the bank
; (the "tail", ending at $7E:FFFF) and the rest at $7E:0000 (the "head", ending with
; an RTL), then calls the tail with JSL. $7F:0000-$7F:000F hold $EE, the bytes a
; cursor that read on past the bank would find. Two cases run from ROM: LDA # at
; $01:FFFF, its operand from $01:0000 (low work RAM), and a 16-bit LDA # at
; $02:FFFE, its high byte from $02:0000.
; Results at $7E:2000 + 4 * case: A (word) and the status byte after the return.
; Ends with $7E:1000 = $A5 and STP.
.p816
.smart
.include "init.inc"

Out = $7E2000
Field = $7E0000

; Places the tail and the head of a case, then calls it with A, X, Y as given and
; the status bits `flags` set (SEP: $20 for an 8-bit accumulator). DB = 0.
.macro PlaceAndCall tail, head, a_in, x_in, y_in, flags
    rep #$30
    .a16
    .i16
    ldx #.loword(tail)
    ldy #.loword($10000 - .sizeof(tail))
    lda #.sizeof(tail) - 1
    mvn #^tail, #$7E
    ldx #.loword(head)
    ldy #$0000
    lda #.sizeof(head) - 1
    mvn #^head, #$7E
    pea $0000
    plb
    plb
    lda #a_in
    ldx #x_in
    ldy #y_in
    sep #flags
    jsl $7E0000 + $10000 - .sizeof(tail)
.endmacro

; A named run of bytes whose size .sizeof gives.
.macro Bytes name, b0, b1, b2, b3
.proc name
    .byte b0
.ifnblank b1
    .byte b1
.endif
.ifnblank b2
    .byte b2
.endif
.ifnblank b3
    .byte b3
.endif
.endproc
.endmacro

; Stores A (word) and the status byte of case `n`.
.macro Record n
    php
    rep #$30
    .a16
    sta f:Out + 4 * n
    sep #$20
    .a8
    pla
    sta f:Out + 4 * n + 2
.endmacro

; The tails and heads of the cases (defined first: .sizeof needs them).
.segment "RODATA"
Bytes Lda8Tail, $A9
Bytes Lda8Head, $5A, $6B
Bytes Lda16Tail, $A9, $34
Bytes Lda16Head, $12, $6B
Bytes JmlTail, $5C, <JumpLanding, >JumpLanding
Bytes JmlHead, $80
Bytes Jml0Tail, $5C
Bytes Jml0Head, <JumpLanding, >JumpLanding, $80
Bytes JslTail, $22, <CallLanding
Bytes JslHead, >CallLanding, $80, $6B
Bytes BraTail, $80
Bytes BraHead, $02, $A9, $EE, $6B
Bytes BneTail, $D0
Bytes MvnTail, $54, $7E
Bytes MvnHead, $7E, $6B
Bytes MvpTail, $44
Bytes MvpHead, $7E, $7E, $6B
Bytes PeaTail, $F4, $78
Bytes PeaHead, $56, $68, $6B
Bytes PeiTail, $D4
Bytes PeiHead, $40, $68, $6B
Bytes PerTail, $62, $10
Bytes PerHead, $00, $68, $6B
Bytes RepTail, $C2
Bytes RepHead, $01, $6B
Bytes SepTail, $E2

.segment "CODE"
Reset:
    InitConsole
    ; What a cursor that reads on past $7E:FFFF would find.
    sep #$20
    .a8
    ldx #0
    lda #$EE
:   sta f:$7F0000,x
    inx
    cpx #16
    bne :-

    ; 0: LDA #imm8 at $7E:FFFF, operand at $7E:0000.
    PlaceAndCall Lda8Tail, Lda8Head, $1200, 0, 0, $20
    Record 0
    ; 1: LDA #imm16 at $7E:FFFE, high byte at $7E:0000.
    PlaceAndCall Lda16Tail, Lda16Head, 0, 0, 0, $00
    Record 1
    ; 2: JML at $7E:FFFD, bank byte at $7E:0000.
    PlaceAndCall JmlTail, JmlHead, 0, 0, 0, $00
    Record 2
    ; 3: JML at $7E:FFFF, all three operand bytes at $7E:0000.
    PlaceAndCall Jml0Tail, Jml0Head, 0, 0, 0, $00
    Record 3
    ; 4: JSL at $7E:FFFE: high and bank bytes at $7E:0000; returns to $7E:0002.
    PlaceAndCall JslTail, JslHead, 0, 0, 0, $00
    Record 4
    ; 5: BRA at $7E:FFFF, offset at $7E:0000 (+2, over an LDA #$EE).
    PlaceAndCall BraTail, BraHead, $0011, 0, 0, $20
    Record 5
    ; 6: BNE at $7E:FFFF (Z clear by the LDY #1), offset at $7E:0000.
    PlaceAndCall BneTail, BraHead, $0022, 0, 1, $20
    Record 6
    ; 7: MVN at $7E:FFFE, source bank at $7E:0000: two bytes $3000 -> $3100; the
    ; repeat goes back to $7E:FFFE.
    rep #$20
    .a16
    lda #$C2C1
    sta f:$7E3000
    PlaceAndCall MvnTail, MvnHead, 1, $3000, $3100, $00
    Record 7
    ; 8: MVP at $7E:FFFF, both bank bytes at $7E:0000: $3001-$3000 -> $3201-$3200.
    PlaceAndCall MvpTail, MvpHead, 1, $3001, $3201, $00
    Record 8
    ; 9: PEA at $7E:FFFE, high byte at $7E:0000; PLA there.
    PlaceAndCall PeaTail, PeaHead, 0, 0, 0, $00
    Record 9
    ; 10: PEI at $7E:FFFF, direct-page offset $40 at $7E:0000 ($7E:0040 = $BEEF).
    rep #$20
    .a16
    lda #$BEEF
    sta f:$7E0040
    PlaceAndCall PeiTail, PeiHead, 0, 0, 0, $00
    Record 10
    ; 11: PER at $7E:FFFE, high byte at $7E:0000: pushes $0001 + $0010.
    PlaceAndCall PerTail, PerHead, 0, 0, 0, $00
    Record 11
    ; 12: REP at $7E:FFFF with C set, mask $01 at $7E:0000.
    sec
    PlaceAndCall RepTail, RepHead, 0, 0, 0, $00
    Record 12
    ; 13: SEP at $7E:FFFF with C clear, mask $01 at $7E:0000.
    clc
    PlaceAndCall SepTail, RepHead, 0, 0, 0, $00
    Record 13
    ; 14: LDA #imm8 at $01:FFFF in ROM, operand at $01:0000 = low work RAM.
    rep #$30
    lda #$6B77          ; $0000 = $77, $0001 = RTL
    sta f:$7E0000
    sep #$20
    .a8
    lda #$00
    xba
    lda #$00
    jsl RomTail
    Record 14
    ; 15: LDA #imm16 at $02:FFFE in ROM, high byte at $02:0000 = low work RAM.
    rep #$30
    lda #$6B12          ; $0000 = $12, $0001 = RTL
    sta f:$7E0000
    lda #$0000
    jsl RomTail2
    Record 15

    sep #$20
    .a8
    lda #$A5
    sta f:$7E1000
    stp

; A landing for the long jumps: its bank in A, back to the caller of the case.
JumpLanding:
    phk
    phk
    rep #$20
    .a16
    pla
    and #$00FF
    ora #$4A00
    rtl
; A landing for the long call: the pushed return address in A (the call's last
; byte), back to $7E:0002.
CallLanding:
    rep #$20
    .a16
    lda 1,s
    rtl

.segment "TAIL1"
    .res 15
RomTail:
    .byte $A9           ; LDA #, operand at $01:0000

.segment "TAIL2"
    .res 14
RomTail2:
    .byte $A9, $34      ; LDA #, high byte at $02:0000

ROM_SIZE = $07
.include "header.inc"
