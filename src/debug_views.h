// The debugger's views and reports (debug_views.cpp): each prints one
// command's text on standard output and changes nothing but the dump and
// disassembly positions. Called by the command interpreter (debug.cpp).
#pragma once

#include <cstdint>

void ShowVectors();                                                         // 'i'
void ShowApuVectors();                                                      // 'ai'
void ShowTileMap();                                                         // 'z'
void ShowPalette();                                                         // 'c'
void ShowSprites();                                                         // 'S'
void ShowApuStatus();                                                       // 'a'
void DumpApuRam(const char* line);                                          // 'ad'
void ShowSampleDirectory();                                                 // 'C'
void DumpMemory(const char* line, uint8_t bank, uint16_t address);          // 'd'
void DisassembleListing(const char* line, uint8_t bank, uint16_t address);  // 'u'
void WhatsUsed();                                                           // 'w'
void WhatsMissing();                                                        // 'W'
