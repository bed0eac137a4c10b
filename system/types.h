// The integer and handle types the program's code is written against.
#pragma once

#include <cstdint>

using BOOL = int;
constexpr BOOL TRUE = 1;
constexpr BOOL FALSE = 0;

using UINT = unsigned int;
using DWORD = std::uint32_t;
using LONG = std::int32_t;
using WPARAM = std::uintptr_t;
using LPARAM = std::intptr_t;
using LRESULT = std::intptr_t;
using HRESULT = std::int32_t;

constexpr HRESULT S_OK = 0;
constexpr HRESULT E_FAIL = static_cast<HRESULT>(0x80004005u);

// Opaque handles: distinct pointer types so they cannot be mixed up.
struct HWND__;
using HWND = HWND__*;
using HANDLE = void*;
using HMODULE = void*;

constexpr int MAX_PATH = 260;
