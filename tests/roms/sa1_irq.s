; Interrupts between the two processors.
; The main CPU points the SA-1's IRQ vector ($2207) at Sa1Irq and its own
; IRQ vector override ($220E) at MainIrq, enables the SA-1's requests ($2201),
; starts the SA-1 and waits until it is ready. The SA-1 enables the main CPU's
; requests ($220A), clears I and waits in WAI; the main CPU interrupts it
; ($2200 bit 7) and waits in WAI itself. The SA-1's handler counts, reads its
; status before and after acknowledging ($220B) and returns after its WAI,
; where the SA-1 marks that it got there and interrupts the main CPU through
; $2209 with bit 6 (the override) set. The main CPU's handler counts, reads
; $2300 before and after acknowledging ($2202).
;   I-RAM $000 SA-1 interrupt count, $001 $AA after WAI, $002/$003 $2301
;   before/after acknowledging; copied to $7E:2000
;   $7E:0010 main CPU interrupts through $220E, $7E:0011 through the
;   cartridge's own IRQ vector, $7E:0002/$0003 $2300 before/after acknowledging
;   $7E:0000  $5A once everything is in place
.p816
.smart
.include "init.inc"
.define TITLE "QUORIX SA-1 IRQ      "
.include "sa1.inc"

SA1_READY = $3700

.segment "CODE"
Reset:
    InitConsole
    sep #$20
    .a8
    lda #$00
    sta $7E0010
    sta $7E0011
    stz SA1_READY
    lda #<Sa1Irq
    sta $2207
    lda #>Sa1Irq
    sta $2208
    lda #<MainIrq
    sta $220E
    lda #>MainIrq
    sta $220F
    lda #$80
    sta $2201
    StartSa1 Sa1Main
    cli
:
    lda SA1_READY
    beq :-
    lda #$80
    sta $2200                   ; interrupt the SA-1
:
    wai
    lda $7E0010
    beq :-
    WaitSa1Done
    sei
    CopyToWram $003000, $2000, 4
    Finish

; The main CPU's IRQ while $2209 bit 6 is set.
MainIrq:
    php
    sep #$20
    pha
    lda $2300
    sta $7E0002
    lda #$80
    sta $2202
    lda $2300
    sta $7E0003
    lda $7E0010
    inc a
    sta $7E0010
    pla
    plp
    rti

; The cartridge's own IRQ vector: must not be taken.
Irq:
    php
    sep #$20
    pha
    lda #$80
    sta $2202
    lda $7E0011
    inc a
    sta $7E0011
    pla
    plp
    rti

.a8
.i8
Sa1Main:
    InitSa1
    stz $0000
    lda #$80
    sta $220A                   ; the main CPU may interrupt
    cli
    lda #$01
    sta SA1_READY
    wai
    lda #$AA
    sta $0001
    lda #$C0
    sta $2209                   ; interrupt the main CPU through $220E
    Sa1Done

Sa1Irq:
    pha
    inc $0000
    lda $2301
    sta $0002
    lda #$80
    sta $220B
    lda $2301
    sta $0003
    pla
    rti

.include "header.inc"
