/*
 * Maps Linux errno values to the Win32 error numbers that the interfaces report.
 */
#include "platform/win32_error.h"

DWORD Win32ErrorFromErrno(int error, ErrnoContext context) {
  switch (error) {
    case 0: return ERROR_SUCCESS;
    case ENOENT:
      // ENOENT names a missing folder when a file is being created, and a missing file otherwise.
      // Errno values not listed become ERROR_GEN_FAILURE.
      return context == ErrnoContext::CreatingFile ? ERROR_PATH_NOT_FOUND : ERROR_FILE_NOT_FOUND;
    case ENOTDIR: return ERROR_PATH_NOT_FOUND;
    case EACCES: case EPERM: case EROFS: case EISDIR: return ERROR_ACCESS_DENIED;
    case ENOMEM: return ERROR_NOT_ENOUGH_MEMORY;
    case EMFILE: case ENFILE: return ERROR_TOO_MANY_OPEN_FILES;
    case EEXIST: return ERROR_ALREADY_EXISTS;
    case ENOSPC: case EDQUOT: return ERROR_DISK_FULL;
    case ENAMETOOLONG: return ERROR_FILENAME_EXCED_RANGE;
    case EINVAL: return ERROR_INVALID_PARAMETER;
    case ENOTEMPTY: return ERROR_DIR_NOT_EMPTY;
    case EBUSY: case ETXTBSY: return ERROR_SHARING_VIOLATION;
    default: return ERROR_GEN_FAILURE;
  }
}
