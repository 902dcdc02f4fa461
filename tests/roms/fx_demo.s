; SuperFX test program: the driver clears the first 32 KB of SuperFX RAM, runs
; the arithmetic program from ROM bank $01 (started through R15's high byte,
; run at a line end), plots a diagonal at 4, 16 and 256 colours (each started
; by a status write that runs it at once), noting GO after each kind of start
; at $0030 and $0031, then runs a program it copied into
; SuperFX RAM. The results stay in SuperFX RAM for --dump-sram. Then it fills
; a 16-colour screen at $8000 once a frame, each run inside its status write.
.p816
.smart

.define TITLE "QUORIX SUPERFX DEMO  "
.define GAME_CODE "QRXF"
CART_TYPE = $13
SRAM_SIZE = $05
MAP_MODE = $20
ROM_SIZE = $06
.include "header.inc"
.include "init.inc"

HVBJOY     = $4212
SFX_R15    = $301E
SFX_SFR    = $3030
SFX_PBR    = $3034
SFX_SCBR   = $3038
SFX_SCMR   = $303A
SFX_GO     = $20
SCMR_BUSES = $18            ; RAN and RON: the SuperFX owns its RAM and the ROM

.segment "CODE"
Reset:
    InitConsole
    lda #$0000
    ldx #$0000
@clear:
    sta f:$700000,x
    inx
    inx
    cpx #$8000
    bne @clear

    sep #$20
    .a8
    ldx #$0000
@copy:
    lda RamCode,x
    sta f:$700000 + gsu_ram_start,x
    inx
    cpx #(RamCodeEnd - RamCode)
    bne @copy

    lda #SCMR_BUSES
    sta SFX_SCMR
    lda #$01
    sta SFX_PBR
    ldx #gsu_arith
    stx SFX_R15             ; the high byte sets GO; the run comes at a line end
    lda SFX_SFR
    and #SFX_GO
    sta f:$700030           ; GO as the next instruction finds it
    jsr WaitStop

    ; 4, 16 and 256 colours, 128 lines, screens at $2000, $3000 and $4000.
    lda #$08
    sta SFX_SCBR
    lda #(SCMR_BUSES | 0)
    jsr PlotNow
    lda #$0C
    sta SFX_SCBR
    lda #(SCMR_BUSES | 1)
    jsr PlotNow
    lda #$10
    sta SFX_SCBR
    lda #(SCMR_BUSES | 3)
    jsr PlotNow

    lda #SCMR_BUSES
    sta SFX_SCMR
    lda #$70
    sta SFX_PBR
    ldx #gsu_ram_start
    stx SFX_R15
    jsr WaitStop

    lda #$20
    sta SFX_SCBR
@fill:
    lda HVBJOY              ; one fill a frame, at the start of V-blank
    bpl @fill
@inBlank:
    lda HVBJOY
    bmi @inBlank
    lda #(SCMR_BUSES | 1)
    ldx #gsu_fill
    jsr RunNow
    bra @fill

; A = screen mode: the plot program, run at once by the status write.
PlotNow:
    ldx #gsu_plot
; A = screen mode, X = entry in bank $01.
RunNow:

    sta SFX_SCMR
    lda #$01
    sta SFX_PBR
    stx SFX_R15
    lda #SFX_GO
    sta SFX_SFR             ; runs the program to its STOP inside the write
    lda SFX_SFR
    and #SFX_GO
    sta f:$700031
WaitStop:
    lda SFX_SFR
    and #SFX_GO
    bne WaitStop
    rts

RamCode:
.include "fx_demo_ram.gsu.inc"
RamCodeEnd:

.segment "GSU"
.include "fx_demo.gsu.inc"
