// Names cross into the wide (UTF-16) Windows API here. The engine's names are
// UTF-8; a name that is not valid UTF-8 is read in the ANSI code page
// instead, so names written by ANSI programs still work.
#ifndef QN_WIN32_TEXT_H
#define QN_WIN32_TEXT_H

#include <windows.h>

#include <string>

namespace QN_Platform {

inline std::wstring Widen(const char* text) {
    if (!text || !*text) return std::wstring();
    for (UINT codePage : {static_cast<UINT>(CP_UTF8), static_cast<UINT>(CP_ACP)}) {
        const DWORD flags = codePage == CP_UTF8 ? MB_ERR_INVALID_CHARS : 0;
        int length = MultiByteToWideChar(codePage, flags, text, -1, nullptr, 0);
        if (length <= 0) continue;
        std::wstring wide(static_cast<size_t>(length), L'\0');
        if (MultiByteToWideChar(codePage, flags, text, -1, &wide[0], length) != length) continue;
        wide.resize(static_cast<size_t>(length - 1));
        return wide;
    }
    return std::wstring();
}

inline std::string Narrow(const wchar_t* text, size_t length) {
    if (!text || length == 0) return std::string();
    const int size = static_cast<int>(length);
    int bytes = WideCharToMultiByte(CP_UTF8, 0, text, size, nullptr, 0, nullptr, nullptr);
    if (bytes <= 0) return std::string();
    std::string narrow(static_cast<size_t>(bytes), '\0');
    WideCharToMultiByte(CP_UTF8, 0, text, size, &narrow[0], bytes, nullptr, nullptr);
    return narrow;
}

inline std::string Narrow(const std::wstring& text) { return Narrow(text.data(), text.size()); }

}  // namespace QN_Platform

#endif
