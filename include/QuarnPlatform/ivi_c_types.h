#ifndef QUARNPLATFORM_IVI_C_TYPES_H
#define QUARNPLATFORM_IVI_C_TYPES_H
/*
 * The IVI-C value types, with the sizes and meanings of the IVI-C and VISA definitions, usable
 * from C11 and C++. A status is 0 for success, positive for a warning, negative for an error.
 */

#include <stdint.h>

typedef int32_t ViInt32;
typedef uint32_t ViUInt32;
typedef int16_t ViInt16;
typedef uint16_t ViUInt16;
typedef int8_t ViInt8;
typedef uint8_t ViUInt8;
typedef double ViReal64;
typedef float ViReal32;
typedef ViUInt16 ViBoolean;
typedef char ViChar;
typedef ViChar* ViString;
typedef const ViChar* ViConstString;
typedef ViString ViRsrc;
typedef ViConstString ViConstRsrc;
typedef ViInt32 ViStatus;
typedef ViUInt32 ViObject;
typedef ViObject ViSession;
typedef ViUInt32 ViAttr;
typedef void* ViAddr;

typedef ViInt32* ViPInt32;
typedef ViInt16* ViPInt16;
typedef ViReal64* ViPReal64;
typedef ViBoolean* ViPBoolean;
typedef ViSession* ViPSession;
typedef ViStatus* ViPStatus;
typedef ViAddr* ViPAddr;

#define VI_NULL 0
#define VI_TRUE 1
#define VI_FALSE 0
#define VI_SUCCESS 0

#endif /* QUARNPLATFORM_IVI_C_TYPES_H */
