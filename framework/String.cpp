/*
 * Implements the CString operations that need more than a line, all on one std::string. A null
 * pointer counts as empty text when assigned, appended or compared.
 */
#include "String.h"

#include <cstring>

#include "WinApp.h"

CString CString::Left(int count) const
{
    if (count <= 0) return CString();
    // Equal lengths take this path too: Left(5) of a 5-byte text is a plain copy.
    if (static_cast<size_t>(count) >= m_text.size()) return *this;
    return CString(m_text.c_str(), count);
}

BOOL CString::LoadString(UINT id)
{
    // String resources are stored in blocks of 16; the block is the resource name.
    HINSTANCE module = AfxFindResourceHandle(MAKEINTRESOURCEA((id >> 4) + 1), MAKEINTRESOURCEA(6));
    char buffer[1024];
    // LoadStringA cuts a longer string to fit and returns the length without the terminator, so at
    // most 1023 bytes arrive.
    int length = ::LoadStringA(module, id, buffer, sizeof buffer);
    if (length <= 0) {
        m_text.clear();
        return FALSE;
    }
    m_text.assign(buffer, length);
    return TRUE;
}

CString& CString::operator=(const char* text)
{
    m_text = text ? text : "";
    return *this;
}

CString& CString::operator+=(const char* text)
{
    if (text) m_text += text;
    return *this;
}

CString& CString::operator+=(char c)
{
    m_text += c;
    return *this;
}

CString operator+(const CString& a, const char* b)
{
    CString result(a);
    result += b;
    return result;
}

bool operator==(const CString& a, const char* b)
{
    return std::strcmp(a.m_text.c_str(), b ? b : "") == 0;
}
