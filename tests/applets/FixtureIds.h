// Resource ids of the fixture applet modules, shared by FixtureApplets.rc and
// the module sources. Every string-table module carries every string below;
// each module's own table picks the ids its applets name.
#pragma once

// Icons, one colour each.
#define IDI_FIXTURE_RED 1
#define IDI_FIXTURE_GREEN 2
#define IDI_FIXTURE_BLUE 3

// The window that the modal module shows during CPL_DBLCLK.
#define IDD_FIXTURE_MODAL 100
// The dialog of the owned-window module (OwnedApplet.cpp).
#define IDD_FIXTURE_OWNED 101

// An id that no string, icon or dialog of any module has.
#define IDS_FIXTURE_MISSING 999

// Names and descriptions of the string-table modules.
#define IDS_ALPHA_NAME 10
#define IDS_ALPHA_INFO 11
#define IDS_BETA_NAME 12
#define IDS_BETA_INFO 13
#define IDS_GAMMA_NAME 14
#define IDS_GAMMA_INFO 15
#define IDS_NO_INFO_NAME 16
#define IDS_NO_NAME_INFO 17
#define IDS_NO_ICON_NAME 18
#define IDS_NO_ICON_INFO 19
#define IDS_INIT_FAILED_0_NAME 20
#define IDS_INIT_FAILED_0_INFO 21
#define IDS_INIT_FAILED_1_NAME 22
#define IDS_INIT_FAILED_1_INFO 23
#define IDS_NEVER_LISTED_NAME 24
#define IDS_NEVER_LISTED_INFO 25
#define IDS_DUP_0_NAME 26
#define IDS_DUP_2_NAME 27
#define IDS_DUP_3_NAME 28
#define IDS_DUP_INFO 29
#define IDS_TWIN_NAME 30
#define IDS_TWIN_1_INFO 31
#define IDS_TWIN_4_INFO 32
#define IDS_ACROSS_ALPHA_INFO 33
#define IDS_ACROSS_NAME 34
#define IDS_ACROSS_INFO 35
#define IDS_LDATA_0_NAME 36
#define IDS_LDATA_1_NAME 37
#define IDS_LDATA_2_NAME 38
#define IDS_LDATA_INFO 39
#define IDS_LONG_40_NAME 40
#define IDS_LONG_31_NAME 41
#define IDS_LONG_32_NAME 42
#define IDS_LONG_INFO 43
#define IDS_SINGLE_NAME 44
#define IDS_SINGLE_INFO 45
#define IDS_MODAL_NAME 46
#define IDS_MODAL_INFO 47
#define IDS_INFO_510_NAME 48
#define IDS_INFO_511_NAME 49
#define IDS_MEDDLER_NAME 50
#define IDS_MEDDLER_INFO 51
#define IDS_SLOW_NAME 52
#define IDS_SLOW_INFO 53

// Written by the build into GeneratedStrings.rc. The 60 applets of the many
// module: names at IDS_MANY_NAME + n, descriptions at IDS_MANY_INFO + n.
#define IDS_MANY_NAME 100
#define IDS_MANY_INFO 200
#define FIXTURE_MANY_COUNT 60
// "Fixture Long Text " and then the digits 0123456789 over and over, cut to
// 1023, 510 and 511 characters.
#define IDS_LONG_TEXT_1023 300
#define IDS_LONG_TEXT_510 301
#define IDS_LONG_TEXT_511 302
