// CString: a growable single-byte (ANSI code page) text.
#pragma once

#include <string>

#include "Win32.h"

class CString {
public:
    CString() = default;
    CString(const char* text) : m_text(text ? text : "") {}
    CString(const char* text, int length) : m_text(text ? std::string(text, length > 0 ? length : 0) : std::string()) {}

    operator const char*() const { return m_text.c_str(); }
    int GetLength() const { return static_cast<int>(m_text.size()); }
    bool IsEmpty() const { return m_text.empty(); }
    void Empty() { m_text.clear(); }

    // The first count bytes, or the whole text when it is shorter; a negative
    // count gives an empty text.
    CString Left(int count) const;

    // Loads a string resource of the program (LoadStringA); FALSE and an empty
    // text when the string is missing or empty.
    BOOL LoadString(UINT id);

    CString& operator=(const char* text);
    CString& operator+=(const char* text);
    CString& operator+=(char c);
    friend CString operator+(const CString& a, const char* b);
    friend bool operator==(const CString& a, const char* b);
    friend bool operator!=(const CString& a, const char* b) { return !(a == b); }

private:
    std::string m_text;
};
