#pragma once
// The classes every process has without registering them: the global interface table, which the
// COM runtime serves itself, and the component category manager and the IVI configuration store,
// which keep their data in the registry stand-in and so belong to the driver's side: loading the
// code that holds them puts them into the process's class table and unloading it takes them out
// again (builtin_classes.cpp). Each getter answers the one process-wide factory (no reference
// added; the factories are never destroyed).

#include "platform/com.h"

QUARN_DEFINE_GUID(CLSID_StdComponentCategoriesMgr, 0x0002E005, 0x0000, 0x0000, 0xC0, 0x00, 0x00,
                  0x00, 0x00, 0x00, 0x00, 0x46);
QUARN_DEFINE_GUID(CLSID_IviConfigStore, 0xEBC90D48, 0x10D2, 0x4E40, 0xAE, 0x35, 0xC9, 0x93, 0xE1,
                  0x27, 0xB8, 0x15);

IClassFactory* GlobalInterfaceTableFactory();
IClassFactory* ComponentCategoriesFactory();
IClassFactory* ConfigStoreFactory();

// Factories that live as long as the process and are not counted as live objects: one hands
// out one object that lives as long as the process, the other creates through a function.
IClassFactory* MakeSingletonFactory(IUnknown* object);
IClassFactory* MakeFunctionFactory(HRESULT (*create)(IUnknown* outer, REFIID riid, void** object));
