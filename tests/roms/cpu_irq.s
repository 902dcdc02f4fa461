; Interrupts entered and returned from: BRK and COP with their signature bytes, a
; V-timer IRQ ending a WAI in native and in emulation mode, WAI with I set (left
; without an interrupt), an IRQ handler that returns without clearing its source
; (entered again at once by the RTI), and V-blank NMIs while I is set.
; Results in work RAM from $7E:2000 (offsets listed at each store); ends with
; $7E:1000 = $A5 and STP.
.p816
.smart
.include "init.inc"

Out      = $7E2000
IrqCount = $60          ; direct page counters
NmiCount = $61
IrqMode  = $62          ; 0: acknowledge and record, 1: return without acknowledging twice

.segment "CODE"
Reset:
    InitConsole
    sep #$20
    .a8
    stz z:IrqCount
    stz z:NmiCount
    stz z:IrqMode
    stz $4200

    ; --- BRK and COP in native mode; what they pushed is read back below the stack
    ;     pointer after the RTI. BRK with D set: the pushed status keeps D, the
    ;     handler runs with D clear and I set, RTI brings D back.
    rep #$CB            ; N V D Z C clear
    sed
    brk $55
AfterBrk:
    lda f:$7E1FFC
    sta f:Out+0         ; pushed status: $2C
    lda f:$7E1FFD
    sta f:Out+1
    lda f:$7E1FFE
    sta f:Out+2         ; return address: AfterBrk (the signature byte skipped)
    lda f:$7E1FFF
    sta f:Out+3         ; pushed bank: $00
    php
    pla
    sta f:Out+5         ; status after RTI: $2C
    cld
    lda #$FF
    sta f:$7E1FFC       ; spoil the old bytes before the next push

    rep #$CB
    cop $66
AfterCop:
    lda f:$7E1FFC
    sta f:Out+6         ; pushed status: $24
    lda f:$7E1FFD
    sta f:Out+7
    lda f:$7E1FFE
    sta f:Out+8         ; return address: AfterCop

    ; --- V-timer IRQ at line 100 ends a WAI in native mode.
    SetVTimer 100
    lda #$20
    sta $4200           ; V-timer IRQ on
    rep #$CB            ; flags clear: the pushed status is M only
    cli
    wai
AfterWai1:
    sei
    lda z:IrqCount
    sta f:Out+14        ; 1

    ; --- WAI with I set: the IRQ ends the wait but is not taken.
    wai
    lda z:IrqCount
    sta f:Out+15        ; still 1
    lda $4211           ; acknowledge
    and #$80
    sta f:Out+16        ; $80: the timer IRQ was asserted

    ; --- The same in emulation mode: three bytes pushed, the status with M and X.
    sec
    xce
    .a8
    .i8
    rep #$CB
    cli
    wai
AfterWai2:
    sei
    clc
    xce
    rep #$10
    .i16
    ldx #$1FFF
    txs

    ; --- An IRQ handler that returns without clearing its source is entered again
    ;     at once; the third entry acknowledges.
    lda #1
    sta z:IrqMode
    stz z:IrqCount
    cli
    wai
    sei
    lda z:IrqCount
    sta f:Out+24        ; 3
    stz $4200           ; timer off

    ; --- V-blank NMIs are taken while I is set: five WAIs, five NMIs.
    lda $4210
    lda #$80
    sta $4200
    ldy #5
NmiWait:
    wai
    dey
    bne NmiWait
    stz $4200
    lda z:NmiCount
    sta f:Out+25        ; 5

    ; What the assembler knows, for the test to compare with what was pushed.
    rep #$20
    .a16
    lda #.loword(AfterBrk)
    sta f:Out+32
    lda #.loword(AfterCop)
    sta f:Out+34
    lda #.loword(AfterWai1)
    sta f:Out+36
    lda #.loword(AfterWai2)
    sta f:Out+38
    lda #.loword(NmiWait + 1)
    sta f:Out+40
    sep #$20
    .a8
    lda #$A5
    sta f:$7E1000
    stp

; Native BRK and COP: the status inside the handler.
BrkHandler:
    php
    pla
    sta f:Out+4         ; $24: I set, D clear
    rti

CopHandler:
    php
    pla
    sta f:Out+21        ; $24
    rti

; Native IRQ.
Irq:
    pha
    lda z:IrqMode
    bne Reenter
    lda 2,s
    sta f:Out+9         ; pushed status: $20
    lda 3,s
    sta f:Out+10
    lda 4,s
    sta f:Out+11        ; return address: AfterWai1
    lda 5,s
    sta f:Out+12        ; pushed bank: $00
    lda $4211           ; acknowledge
    and #$80
    sta f:Out+13        ; $80
    inc z:IrqCount
    pla
    rti
Reenter:
    inc z:IrqCount
    lda z:IrqCount
    cmp #3
    bne NoAck
    lda $4211
NoAck:
    pla
    rti

; Emulation-mode IRQ (vector $FFFE).
EmuIrq:
    pha
    lda 2,s
    sta f:Out+17        ; pushed status: $30
    lda 3,s
    sta f:Out+18
    lda 4,s
    sta f:Out+19        ; return address: AfterWai2
    tsx
    txa
    sta f:Out+20        ; S low byte: $FB (3 bytes pushed from $FF, then A)
    lda $4211
    pla
    rti

Nmi:
    pha
    inc z:NmiCount
    lda 3,s
    sta f:Out+26
    lda 4,s
    sta f:Out+27        ; return address: the DEY after the WAI
    lda $4210
    pla
    rti

.include "header.inc"
