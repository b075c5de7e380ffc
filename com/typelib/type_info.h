#pragma once
// Type descriptions of the driver's classes and interfaces, read from the type library's
// metadata: what IProvideClassInfo::GetClassInfo hands out. They are made on first use and kept
// for the life of the process, so a description handed out stays valid whatever the driver
// objects do.

#include "QuarnPlatform/com_class_info.h"
#include "com/typelib/type_library_data.h"

// The description of a class, with a reference added; E_POINTER for a null `info`.
HRESULT GetClassTypeInfo(ClassId id, ITypeInfo** info);
