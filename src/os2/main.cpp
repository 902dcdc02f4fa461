// The program quorix: the front end's start-up, game loop and teardown run on
// its first thread (os2.cpp).
#include "os2.h"

int main(int argc, char** argv) { return QuorixMain(argc, argv); }
