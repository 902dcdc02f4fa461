; Frame machine: V-blank NMIs and V-timer IRQs. The V timer is set to line 100
; and the NMI is enabled; each handler counts its calls, so after N frames both
; counts are close to N and within one of each other.
; Results in work RAM:
;   $0300 NMI count (16-bit)          $0302 V-IRQ count (16-bit)
;   $0304 V counter latched in the last V-IRQ (16-bit)
;   $0306 $4211 read in the last V-IRQ   $0307 $4210 read in the last NMI
.p816
.smart
.include "init.inc"

NMI_COUNT  = $0300
VIRQ_COUNT = $0302
VIRQ_LINE  = $0304
IRQ_FLAG   = $0306
NMI_FLAG   = $0307

.segment "CODE"
Reset:
    InitConsole
    stz NMI_COUNT
    stz VIRQ_COUNT
    stz VIRQ_LINE
    stz IRQ_FLAG
    ForcedBlank         ; forced blank
    SetVTimer 100       ; V-IRQ line 100
    lda #$A0
    sta $4200           ; NMI and V-timer IRQ
    cli
    WaitForever

Nmi:
    EnterHandlerA
    inc NMI_COUNT
    sep #$20
    .a8
    lda $4210
    sta NMI_FLAG
    LeaveHandlerA

Irq:
    EnterHandlerA
    sep #$20
    .a8
    lda $4211           ; acknowledge the timer IRQ
    sta IRQ_FLAG
    lda $213F           ; reset the latch flip-flops
    lda $2137           ; latch the counters
    lda $213D
    sta VIRQ_LINE
    lda $213D
    and #$01
    sta VIRQ_LINE+1
    rep #$20
    .a16
    inc VIRQ_COUNT
    pla
    rti

.include "header.inc"
