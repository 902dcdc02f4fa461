; Backdrop counter: shows a colour gradient on the backdrop and counts frames
; in work RAM at $0000 (the headless tool's tests rely on exactly this).
.p816
.smart
.include "init.inc"

.segment "CODE"
Reset:
    InitConsole
    ForcedBlank         ; forced blank while setting up
    stz $0000
    stz $0001
    lda #$0F
    sta $2100           ; full brightness, display on
    lda #$81
    sta $4200           ; V-blank NMI and auto-joypad
    WaitForever

Nmi:
    rep #$20
    .a16
    inc $0000           ; frame counter
    lda $0000
    sep #$20
    .a8
    stz $2121           ; backdrop colour follows the frame counter
    sta $2122
    xba
    and #$7F
    sta $2122
    lda $4210           ; acknowledge the NMI
    rti

.include "header.inc"
