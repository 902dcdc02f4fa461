; Frame machine: the H/V timer IRQ position, the H/V counter latch and the
; $4212 blank flags. Both timers are on (dot 100, line 50), so one IRQ comes a
; frame, on line 50 soon after dot 100, well before the H-blank of dot 256. The
; IRQ handler latches the counters at once, then waits for H-blank and latches
; again (still line 50), then waits for its end and latches a third time (line
; 51). The NMI handler samples $4212 inside V-blank; auto-joypad reading
; is on, so its busy bit is set there too.
; Results in work RAM:
;   $0300 NMI count (16-bit)   $0302 IRQ count (16-bit)
;   $0304 H, $0306 V latched on entry to the last IRQ (16-bit each)
;   $0308 $4212 read on entry to the last IRQ
;   $030A H, $030C V latched once $4212 showed H-blank; $030E that $4212 byte
;   $0310 H, $0312 V latched once H-blank had ended
;   $0314 $4212 read in the last NMI
;   $0316 $4211 read in the last IRQ
.p816
.smart
.include "init.inc"

NMI_COUNT = $0300
IRQ_COUNT = $0302
ENTRY_H   = $0304
ENTRY_V   = $0306
ENTRY_4212 = $0308
BLANK_H   = $030A
BLANK_V   = $030C
BLANK_4212 = $030E
AFTER_H   = $0310
AFTER_V   = $0312
NMI_4212  = $0314
IRQ_4211  = $0316

.segment "CODE"
Reset:
    InitConsole
    ClearWords $0300, $20
    ForcedBlank
    SetHTimer 100       ; H-IRQ dot 100
    SetVTimer 50        ; V-IRQ line 50
    lda #$B1
    sta $4200           ; NMI, V and H timers, auto-joypad
    cli
    WaitForever

; Latches the counters and stores H at dest and V at dest+2 (16-bit each).
.macro LATCH dest
    lda $213F
    lda $2137
    lda $213C
    sta dest
    lda $213C
    and #$01
    sta dest+1
    lda $213D
    sta dest+2
    lda $213D
    and #$01
    sta dest+3
.endmacro

Irq:
    EnterHandlerA
    sep #$20
    .a8
    LATCH ENTRY_H
    lda $4212
    sta ENTRY_4212
@wait_blank:
    lda $4212
    bit #$40
    beq @wait_blank
    sta BLANK_4212
    LATCH BLANK_H
@wait_end:
    lda $4212
    bit #$40
    bne @wait_end
    LATCH AFTER_H
    lda $4211
    sta IRQ_4211
    rep #$20
    .a16
    inc IRQ_COUNT
    pla
    rti

Nmi:
    EnterHandlerA
    inc NMI_COUNT
    sep #$20
    .a8
    lda $4212
    sta NMI_4212
    lda $4210
    LeaveHandlerA

.include "header.inc"
