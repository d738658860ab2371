// Every resource, control and command id of the program, by kind.
#pragma once

// Dialog templates
#define IDD_ABOUTBOX 100
#define IDD_MAIN_DIALOG 102

// Strings
#define IDS_ABOUTBOX 101

// Icons
#define IDR_MAINFRAME 128

// Menus (no code loads this one; the context menu is built at run time)
#define IDR_APPLET_MENU 129

// Controls
#define IDC_APPLET_LIST 1000
#ifndef IDC_STATIC
#define IDC_STATIC (-1)
#endif

// Commands
#define ID_APPLET_ABOUT 104
#define ID_APPLET_OPEN 32771
#define ID_APPLET_DELETE 32772

// System-menu commands: multiples of 16 below 0xF000
#define IDM_ABOUTBOX 0x0010
