#pragma once
// The driver's COM classes as clients receive them: the root object QuarnPlatform, assembled
// from its bodies (com/framework), the platform's object root and the type library's interface
// set, whose entries call the wrapper engine (com/wrappers/com_method_wrapper.h).
//
// The layers below make these objects through seams (the root class factory), since they cannot
// name the entries. RegisterDriverClasses hands them these classes;
// it runs when the library loads, and calling it again changes nothing.

#include "com/framework/quarn_platform.h"
#include "com/wrappers/com_method_wrapper.h"

using QuarnPlatformComObject = QuarnPlatformObject<QuarnPlatformInterfaces>;

void RegisterDriverClasses();
