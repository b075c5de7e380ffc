// The ten IVI-C attribute accessors: look the id up, check the value type and then the
// direction, and hand the call to the row's getter or setter (capi/attribute_table.h). The
// accessors check neither the session, nor the selector, nor the value; the rows do what they
// need.

#include "QuarnPlatform/QuarnPlatform.h"
#include "capi/attribute_table.h"
#include "capi/export_guard.h"
#include "capi/status_map.h"

namespace {

// The row's callback of signature F for a get or a set of type `type`, or a refusal recorded on
// the session: an unknown id, then a wrong type (before the direction), then the direction.
template <class F>
ViStatus Lookup(ViSession vi, ViAttr id, AttributeType type, bool set, F** callback) {
  // The map is built by the first Instance call and only read afterwards; every accessor reaches
  // the same table through it.
  const CIviCAttributeMap& map = CIviCAttributeMap::Instance();
  const IviCAttributeEntry* entry = map.Find(id);
  // An unknown id is refused before anything else is checked, so an unknown id passed to the wrong
  // accessor still answers kAttributeNotRecognized.
  if (!entry) return map.ReportStatus(vi, capi_status::kAttributeNotRecognized);
  if (entry->type != type) return map.ReportStatus(vi, capi_status::kWrongAttributeType);
  // The direction picks the callback: a set on a row without a setter answers kAttributeReadOnly,
  // and a get on a row without a getter answers kAttributeWriteOnly.
  const AttributeCallback found = set ? entry->setter : entry->getter;
  if (!found) {
    return map.ReportStatus(
        vi, set ? capi_status::kAttributeReadOnly : capi_status::kAttributeWriteOnly);
  }
  *callback = reinterpret_cast<F*>(found);
  return VI_SUCCESS;
}

// Shared body of the four fixed-size getters. T is the C value type and `type` is the code the row
// must carry, for example ViReal64 with AttributeType::Real64.
template <class T>
ViStatus GetAttribute(ViSession vi, ViConstString selector, ViAttr id, AttributeType type,
                      T* value) {
  return GuardExport(vi, [&] {
    ViStatus (*getter)(ViSession, ViConstString, T*) = nullptr;
    if (ViStatus status = Lookup(vi, id, type, false, &getter); status != VI_SUCCESS) {
      return status;
    }
    // The value pointer reaches the row unchecked; a row built from GetValue refuses VI_NULL
    // itself with kNullPointer.
    return getter(vi, selector, value);
  });
}

// Shared body of the setters. T is passed by value; for String it is the caller's ViConstString,
// which the row converts again for each item it writes.
template <class T>
ViStatus SetAttribute(ViSession vi, ViConstString selector, ViAttr id, AttributeType type,
                      T value) {
  return GuardExport(vi, [&] {
    ViStatus (*setter)(ViSession, ViConstString, T) = nullptr;
    if (ViStatus status = Lookup(vi, id, type, true, &setter); status != VI_SUCCESS) {
      return status;
    }
    return setter(vi, selector, value);
  });
}

}  // namespace

extern "C" {

ViStatus QuarnPlatform_GetAttributeViInt32(ViSession vi, ViConstString repCapIdentifier,
                                           ViAttr attributeId, ViInt32* attributeValue) {
  return GetAttribute(vi, repCapIdentifier, attributeId, AttributeType::Int32, attributeValue);
}

ViStatus QuarnPlatform_GetAttributeViReal64(ViSession vi, ViConstString repCapIdentifier,
                                            ViAttr attributeId, ViReal64* attributeValue) {
  return GetAttribute(vi, repCapIdentifier, attributeId, AttributeType::Real64, attributeValue);
}

ViStatus QuarnPlatform_GetAttributeViBoolean(ViSession vi, ViConstString repCapIdentifier,
                                             ViAttr attributeId, ViBoolean* attributeValue) {
  return GetAttribute(vi, repCapIdentifier, attributeId, AttributeType::Boolean, attributeValue);
}

// The table's header notes that no row has Session, so a known id reaching this accessor fails the
// type check with kWrongAttributeType.
ViStatus QuarnPlatform_GetAttributeViSession(ViSession vi, ViConstString repCapIdentifier,
                                             ViAttr attributeId, ViSession* attributeValue) {
  return GetAttribute(vi, repCapIdentifier, attributeId, AttributeType::Session, attributeValue);
}

// Kept apart from GetAttribute because a string getter takes the buffer size as an extra parameter
// and has no value pointer.
ViStatus QuarnPlatform_GetAttributeViString(ViSession vi, ViConstString repCapIdentifier,
                                            ViAttr attributeId, ViInt32 bufferSize,
                                            ViChar attributeValue[]) {
  return GuardExport(vi, [&] {
    ViStatus (*getter)(ViSession, ViConstString, ViInt32, ViChar*) = nullptr;
    if (ViStatus status = Lookup(vi, attributeId, AttributeType::String, false, &getter);
        status != VI_SUCCESS) {
      return status;
    }
    // The buffer and size go to the row untouched; the row decides how much it copies and which
    // status wins.
    return getter(vi, repCapIdentifier, bufferSize, attributeValue);
  });
}

ViStatus QuarnPlatform_SetAttributeViInt32(ViSession vi, ViConstString repCapIdentifier,
                                           ViAttr attributeId, ViInt32 attributeValue) {
  return SetAttribute(vi, repCapIdentifier, attributeId, AttributeType::Int32, attributeValue);
}

ViStatus QuarnPlatform_SetAttributeViReal64(ViSession vi, ViConstString repCapIdentifier,
                                            ViAttr attributeId, ViReal64 attributeValue) {
  return SetAttribute(vi, repCapIdentifier, attributeId, AttributeType::Real64, attributeValue);
}

ViStatus QuarnPlatform_SetAttributeViBoolean(ViSession vi, ViConstString repCapIdentifier,
                                             ViAttr attributeId, ViBoolean attributeValue) {
  return SetAttribute(vi, repCapIdentifier, attributeId, AttributeType::Boolean, attributeValue);
}

ViStatus QuarnPlatform_SetAttributeViSession(ViSession vi, ViConstString repCapIdentifier,
                                             ViAttr attributeId, ViSession attributeValue) {
  return SetAttribute(vi, repCapIdentifier, attributeId, AttributeType::Session, attributeValue);
}

ViStatus QuarnPlatform_SetAttributeViString(ViSession vi, ViConstString repCapIdentifier,
                                            ViAttr attributeId, ViConstString attributeValue) {
  // A value that is not UTF-8 throws NotUtf8Text inside the row before the first item is written,
  // and GuardExport reports it as an invalid value naming AttributeValue.
  return SetAttribute(vi, repCapIdentifier, attributeId, AttributeType::String, attributeValue);
}

}  // extern "C"
