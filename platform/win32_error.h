#pragma once
// System error codes in the form the driver's interfaces report them: a Win32 error number
// wrapped as an HRESULT of facility 7 (HRESULT_FROM_WIN32), and the one place where Linux errno
// values become those numbers.

#include <cerrno>

#include "QuarnPlatform/com_base.h"

enum : DWORD {
  ERROR_SUCCESS = 0,
  ERROR_FILE_NOT_FOUND = 2,
  ERROR_PATH_NOT_FOUND = 3,
  ERROR_TOO_MANY_OPEN_FILES = 4,
  ERROR_ACCESS_DENIED = 5,
  ERROR_NOT_ENOUGH_MEMORY = 8,
  ERROR_INVALID_DATA = 13,
  ERROR_GEN_FAILURE = 31,
  ERROR_SHARING_VIOLATION = 32,
  ERROR_FILE_EXISTS = 80,
  ERROR_INVALID_PARAMETER = 87,
  ERROR_DISK_FULL = 112,
  ERROR_INVALID_NAME = 123,
  ERROR_DIR_NOT_EMPTY = 145,
  ERROR_ALREADY_EXISTS = 183,
  ERROR_ENVVAR_NOT_FOUND = 203,
  ERROR_FILENAME_EXCED_RANGE = 206,
  ERROR_BADDB = 1009,
};

constexpr HRESULT HRESULT_FROM_WIN32(DWORD error) {
  return static_cast<HRESULT>(error) <= 0
             ? static_cast<HRESULT>(error)
             : static_cast<HRESULT>((error & 0x0000FFFFu) | (7u << 16) | 0x80000000u);
}

// What the failing call was doing, where one errno means two things: ENOENT from creating a
// file means that a folder of its path is missing.
enum class ErrnoContext { Other, CreatingFile };

DWORD Win32ErrorFromErrno(int error, ErrnoContext context = ErrnoContext::Other);

inline HRESULT HresultFromErrno(int error, ErrnoContext context = ErrnoContext::Other) {
  return HRESULT_FROM_WIN32(Win32ErrorFromErrno(error, context));
}
