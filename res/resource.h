// Every resource, control and command id of the program, by kind.
#pragma once

// Dialog templates
#define IDD_ABOUTBOX 100
#define IDD_MAIN_DIALOG 102
#define IDD_ENABLE_DIALOG 103
#define IDD_CONFIRM_DELETE 104
#define IDD_NOT_ANSWERING 106

// Strings
#define IDS_ABOUTBOX 101
// Why Enable left a file as it was; each takes the file names it gives.
#define IDS_ENABLE_NEEDS_ADMINISTRATOR 102
#define IDS_ENABLE_NAME_TAKEN 103
#define IDS_ENABLE_IN_USE 104
#define IDS_ENABLE_GONE 105
#define IDS_ENABLE_FAILED 106
#define IDS_ENABLE_REPLACED 107
#define IDS_ENABLE_NOT_MODULE 108
// The files of records that are never offered, as no applet modules.
#define IDS_ENABLE_NOT_OFFERED 109

// Icons
#define IDR_MAINFRAME 128

// Menus (no code loads this one; the context menu is built at run time)
#define IDR_APPLET_MENU 129

// Controls
#define IDC_APPLET_LIST 1000
#define IDC_DISABLED_LIST 1001
#define IDC_ENABLE_APPLET 1002
#define IDC_ENABLE_REASON 1003
#define IDC_CONFIRM_ICON 1004
#define IDC_NOT_ANSWERING_TEXT 1010
#ifndef IDC_STATIC
#define IDC_STATIC (-1)
#endif

// Commands
#define ID_APPLET_ABOUT 104
#define ID_APPLET_OPEN 32771
#define ID_APPLET_DELETE 32772
#define ID_APPLET_ENABLE 32773

// System-menu commands: multiples of 16 below 0xF000
#define IDM_ABOUTBOX 0x0010
