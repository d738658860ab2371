// Whether a file could be an applet module, read as data: nothing of it is
// loaded or run.
#pragma once

#include <windows.h>

// True when the file an open handle (with FILE_READ_DATA) holds is a DLL for
// i386 (PE32) or AMD64 (PE32+), the two sides Mirvane lists, whose export
// table names CPlApplet. Every offset the file gives is checked against its
// size before it is read.
bool IsAppletModuleFile(HANDLE file);
