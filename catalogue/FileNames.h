// File names as the file system compares them.
#pragma once

// Whether two file names (in the ANSI code page, no directory) name the same
// file: ordinal and case-insensitive, character by character, as NTFS and FAT
// compare names; never linguistic, where "straße" and "strasse" are the same.
bool SameFileName(const char* left, const char* right);

// Whether name (in the ANSI code page) can only mean a file of that name
// directly in the folder it is joined to: no folder separator or drive, no
// "." or "..", no stream (":"), no wildcard, no trailing dot or space (which
// the system drops, so that another name would be meant), and no device name
// such as CON, NUL, COM1 or LPT1, with or without an extension.
bool IsBareFileName(const char* name);
