; Arithmetic of the main processor in binary and decimal mode, at 8 and 16 bits.
; Each case leaves its result and the status byte just after the operation in work
; RAM: 4 bytes a case from $7E:2000 on (result low, result high, status, 0). Ends
; with $7E:1000 = $A5 and STP.
.p816
.smart
.include "init.inc"

Results = $7E2000
Ptr     = $40           ; direct page: offset of the next record

.segment "CODE"
Reset:
    InitConsole
    stz z:Ptr

    ; 1. 8-bit binary ADC $7F + $01: $80, N and V
    lda #$0000
    sep #$20
    .a8
    cld
    clc
    lda #$7F
    adc #$01
    php
    jsr Record
    plp

    ; 2. 8-bit binary ADC $FF + $01 with B = $AB: $AB00, Z and C
    rep #$20
    .a16
    lda #$ABFF
    sep #$20
    .a8
    clc
    adc #$01
    php
    jsr Record
    plp

    ; 3. 8-bit decimal ADC $99 + $01: $00, Z and C
    rep #$20
    .a16
    lda #$0000
    sep #$20
    .a8
    sed
    clc
    lda #$99
    adc #$01
    php
    jsr Record
    plp

    ; 4. 8-bit decimal ADC $25 + $48 + carry: $74
    sec
    lda #$25
    adc #$48
    php
    jsr Record
    plp

    ; 5. 8-bit decimal SBC $00 - $01: $99, N, borrow
    sec
    lda #$00
    sbc #$01
    php
    jsr Record
    plp

    ; 6. 8-bit decimal SBC $10 - $01: $09, no borrow
    sec
    lda #$10
    sbc #$01
    php
    jsr Record
    plp

    ; 7. 16-bit binary ADC $7FFF + $0001: $8000, N and V
    cld
    rep #$20
    .a16
    clc
    lda #$7FFF
    adc #$0001
    php
    jsr Record
    plp

    ; 8. 16-bit binary SBC $8000 - $0001: $7FFF, V and C
    sec
    lda #$8000
    sbc #$0001
    php
    jsr Record
    plp

    ; 9. 16-bit decimal ADC $0999 + $0001: $1000
    sed
    clc
    lda #$0999
    adc #$0001
    php
    jsr Record
    plp

    ; 10. 16-bit decimal ADC $9999 + $0001: $0000, Z and C
    clc
    lda #$9999
    adc #$0001
    php
    jsr Record
    plp

    ; 11. 16-bit decimal SBC $1000 - $0001: $0999, C
    sec
    lda #$1000
    sbc #$0001
    php
    jsr Record
    plp

    ; 12. 16-bit decimal SBC $0000 - $0001: $9999, N, borrow
    sec
    lda #$0000
    sbc #$0001
    php
    jsr Record
    plp

    ; 13. 16-bit decimal ADC $0199 + $0001: $0200
    clc
    lda #$0199
    adc #$0001
    php
    jsr Record
    plp
    cld

    ; 14. 16-bit ROR of $0000 with carry: $8000, N
    sec
    lda #$0000
    ror a
    php
    jsr Record
    plp

    ; 15. 8-bit ASL of $81 (B = 0): $0002, C
    lda #$0000
    sep #$20
    .a8
    lda #$81
    asl a
    php
    jsr Record
    plp

    ; 16. 16-bit CMP $1234 with $1235: A kept, N, no carry
    rep #$20
    .a16
    lda #$1234
    cmp #$1235
    php
    jsr Record
    plp

    ; 17. the sum 1 + 2 + ... + 100 by a counting loop: $13BA
    stz z:$44
    ldx #100
SumLoop:
    txa
    clc
    adc z:$44
    sta z:$44
    dex
    bne SumLoop
    rep #$C3            ; N, V, Z, C clear
    lda z:$44
    php
    jsr Record
    plp

    ; 18. XBA with an 8-bit accumulator: $3412, flags of $12
    lda #$1234
    sep #$20
    .a8
    clc
    xba
    php
    jsr Record
    plp

    ; 19. 8-bit index: INX from $FF wraps to 0 with Z
    sep #$30
    .i8
    ldx #$FF
    inx
    php
    rep #$20
    .a16
    txa
    jsr Record
    plp
    .a8

    ; 20. 16-bit index: INY from $7FFF gives $8000 with N
    rep #$10
    .i16
    ldy #$7FFF
    iny
    php
    rep #$20
    .a16
    tya
    jsr Record
    plp
    .a8

    ; 21. BIT of a byte $C0 with A = $00 (B = $12): N, V, Z; A kept
    lda #$C0
    sta z:$46
    rep #$20
    .a16
    lda #$1200
    sep #$20
    .a8
    bit z:$46
    php
    jsr Record
    plp

    ; 22. 16-bit INC of $FFFF in memory: $0000 with Z (read back)
    rep #$20
    .a16
    lda #$FFFF
    sta z:$48
    inc z:$48
    php
    lda z:$48
    jsr Record
    plp

    sep #$20
    .a8
    lda #$A5
    sta f:$7E1000
    stp

; Stores the 16-bit A and the status byte the caller pushed just before the JSR.
Record:
    php
    rep #$30
    .a16
    .i16
    phx
    ldx z:Ptr
    sta f:Results,x
    lda 6,s             ; S+1/2 = X, S+3 = our P, S+4/5 = return, S+6 = caller's P
    and #$00FF
    sta f:Results+2,x
    inx
    inx
    inx
    inx
    stx z:Ptr
    plx
    plp
    rts

.include "header.inc"
