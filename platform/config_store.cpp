#include "platform/builtin_classes.h"
IClassFactory* ConfigStoreFactory() { return nullptr; }
