/*
 * Declares two one-method test interfaces and Widget, whose interface map answers both, so
 * QueryInterface can hand out either base. The static nextConstructResult decides what
 * FinalConstruct returns, which lets a test make creation fail. Every FinalRelease call adds one
 * to the static finalReleases. Both statics are shared by all Widgets, so a test must reset them
 * before relying on them.
 */
#pragma once
// Small COM classes for the platform's tests: Widget answers two interfaces of its own.

#include "platform/com_object.h"

QUARN_DEFINE_GUID(IID_IWidget, 0x1A2B3C4D, 0x0001, 0x4000, 0x80, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,
                  0x01);
QUARN_DEFINE_GUID(IID_IGadget, 0x1A2B3C4D, 0x0002, 0x4000, 0x80, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,
                  0x02);
QUARN_DEFINE_GUID(CLSID_Widget, 0x1A2B3C4D, 0x0003, 0x4000, 0x80, 0x00, 0x00, 0x00, 0x00, 0x00,
                  0x00, 0x03);

struct IWidget : IUnknown {
  virtual LONG Value() = 0;

 protected:
  // Protected, so no caller can delete through an IWidget pointer and lifetime stays with Release.
  ~IWidget() = default;
};

struct IGadget : IUnknown {
  virtual LONG Twice(LONG value) = 0;

 protected:
  ~IGadget() = default;
};

class Widget : public ComObjectRoot<Widget>, public IWidget, public IGadget {
 public:
  static std::span<const InterfaceEntry<Widget>> InterfaceMap() {
    static constexpr InterfaceEntry<Widget> map[] = {{&IID_IWidget, CastTo<Widget, IWidget>},
                                                     {&IID_IGadget, CastTo<Widget, IGadget>}};
    return map;
  }
  HRESULT FinalConstruct() { return nextConstructResult; }
  void FinalRelease() { ++finalReleases; }
  LONG Value() override { return 42; }
  LONG Twice(LONG value) override { return 2 * value; }

  static inline HRESULT nextConstructResult = S_OK;
  static inline int finalReleases = 0;
};
