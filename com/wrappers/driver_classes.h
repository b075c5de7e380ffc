#pragma once
// The driver's COM classes as clients receive them: the root object QuarnPlatform and the
// thirteen repeated-capability classes, each assembled from its bodies (com/framework,
// com/repcap), the platform's object root and the type library's interface set, whose entries
// call the wrapper engine (com/wrappers/com_method_wrapper.h).
//
// The layers below make these objects through seams (the root class factory, the root's child
// table, the tree's class creators), since they cannot name the entries. RegisterDriverClasses
// hands them these classes and the tree;
// it runs when the library loads, and calling it again changes nothing.

#include "com/framework/quarn_platform.h"
#include "com/repcap/chassis_rep_caps.h"
#include "com/repcap/lxisync_rep_caps.h"
#include "com/repcap/rep_cap_object.h"
#include "com/wrappers/com_method_wrapper.h"

using QuarnPlatformComObject = QuarnPlatformObject<QuarnPlatformInterfaces>;

template <class Class>
using RepCapComObject = RepCapObject<Class, Class::template Interfaces>;

void RegisterDriverClasses();
