// File names as the file system compares them.
#pragma once

// Whether two file names (in the ANSI code page, no directory) name the same
// file: ordinal and case-insensitive, character by character, as NTFS and FAT
// compare names; never linguistic, where "straße" and "strasse" are the same.
bool SameFileName(const char* left, const char* right);
