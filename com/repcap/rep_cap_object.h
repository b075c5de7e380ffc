#pragma once
// The COM class of a repeated capability: the class of its bodies (QuarnPlatformFan, ...), the
// platform's object root and a set of interface positions, the first of which is the object's
// identity. RepCapObject<Class, Class::Interfaces> carries the type library's interface set,
// whose entries call the wrappers; the wrapper layer assembles those objects and hands their
// creation to SetRepCapClassCreator. Until it does, the tree makes objects that carry
// ISupportErrorInfo only (RepCapBasePositions).

#include <mutex>
#include <span>

#include "com/repcap/rep_cap.h"
#include "com/typelib/class_entries.h"

template <class Class, template <class> class Positions>
class RepCapObject : public Class,
                     public ComObjectRoot<RepCapObject<Class, Positions>>,
                     public Positions<RepCapObject<Class, Positions>> {
 public:
  QUARN_DECLARE_IUNKNOWN
  using Positions<RepCapObject>::InterfaceMap;
  using Class::FinalConstruct;
  using Class::FinalRelease;
  std::recursive_mutex& NodeLock() override { return this->ObjectLock(); }
};

template <ClassId C>
struct RepCapBasePositions {
  template <class Object>
  class Positions : public SupportErrorInfoEntries<C> {
   public:
    QUARN_DECLARE_IUNKNOWN
    static std::span<const InterfaceEntry<Object>> InterfaceMap() {
      static constexpr InterfaceEntry<Object> map[] = {
          {&IID_ISupportErrorInfo, CastTo<Object, SupportErrorInfoEntries<C>>}};
      return map;
    }

   protected:
    Positions() = default;
    ~Positions() = default;
  };
};

// A new object with no reference held, or null when it cannot be made.
using RepCapCreateFunction = CNode* (*)();
// Replaces how the tree makes the objects of a repeated-capability class; null restores the
// object with ISupportErrorInfo only.
void SetRepCapClassCreator(ClassId id, RepCapCreateFunction create);
RepCapCreateFunction GetRepCapClassCreator(ClassId id);

// Creation of a RepCapObject through the platform's object template.
template <class Object>
CNode* CreateRepCapObject() {
  ComObject<Object>* made = nullptr;
  if (FAILED(ComObject<Object>::Create(&made))) return nullptr;
  return made;
}

// The tree's factory of a class: the creator handed in, or the object with ISupportErrorInfo
// only.
template <class Class>
CNode* CreateRepCap() {
  if (RepCapCreateFunction create = GetRepCapClassCreator(Class::kClassId)) return create();
  return CreateRepCapObject<
      RepCapObject<Class, RepCapBasePositions<Class::kClassId>::template Positions>>();
}
