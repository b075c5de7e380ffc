#pragma once
// The IVI inherent identity capability: the driver's own identity, constants supplied by the
// concrete driver, and the connected instrument's firmware revision, manufacturer and model, read
// afresh from the controller's "common/" node on every call. The root creates it with the session
// and deletes it with itself.
//
// Every getter writes its call line under "ImpQuarnInherentCapabilityIdentity::<getter>".
// get_GroupCapabilities and the three instrument getters need a connection (0x8004701D); the
// others answer at any time.

#include <string>

#include "platform/types.h"
#include "session/imp_platform.h"

class ImpQuarnInherent;

// The maker's name, reported as the driver's vendor (and, by the COM layer, as the manufacturer
// while simulating).
inline constexpr const char* kDriverVendorName = "Harrowline";

class quarnInherentCapabilityIdentity {
 public:
  quarnInherentCapabilityIdentity() = default;
  quarnInherentCapabilityIdentity(const quarnInherentCapabilityIdentity&) = delete;
  quarnInherentCapabilityIdentity& operator=(const quarnInherentCapabilityIdentity&) = delete;
  virtual ~quarnInherentCapabilityIdentity() = default;

  virtual LONG get_Description(std::string* out) = 0;
  virtual LONG get_Revision(std::string* out) = 0;
  virtual LONG get_Vendor(std::string* out) = 0;
  virtual LONG get_GroupCapabilities(std::string* out) = 0;
  virtual LONG get_Identifier(std::string* out) = 0;
  virtual LONG get_InstrumentFirmwareRevision(std::string* out) = 0;
  virtual LONG get_InstrumentManufacturer(std::string* out) = 0;
  virtual LONG get_InstrumentModel(std::string* out) = 0;
  virtual LONG get_SpecificationMajorVersion(LONG* out) = 0;
  virtual LONG get_SpecificationMinorVersion(LONG* out) = 0;
  virtual LONG get_SupportedInstrumentModels(std::string* out) = 0;

  // Read-only, one per getter, in the same order.
  LibProperty<std::string> Description;
  LibProperty<std::string> Revision;
  LibProperty<std::string> Vendor;
  LibProperty<std::string> GroupCapabilities;
  LibProperty<std::string> Identifier;
  LibProperty<std::string> InstrumentFirmwareRevision;
  LibProperty<std::string> InstrumentManufacturer;
  LibProperty<std::string> InstrumentModel;
  LibProperty<LONG> SpecificationMajorVersion;
  LibProperty<LONG> SpecificationMinorVersion;
  LibProperty<std::string> SupportedInstrumentModels;
};

class ImpQuarnInherentCapabilityIdentity : public quarnInherentCapabilityIdentity {
 public:
  // Binds the eleven records to this object's getters.
  explicit ImpQuarnInherentCapabilityIdentity(ImpQuarnInherent* session);
  ~ImpQuarnInherentCapabilityIdentity() override;

  LONG get_Description(std::string* out) override;
  LONG get_Revision(std::string* out) override;
  LONG get_Vendor(std::string* out) override;
  LONG get_GroupCapabilities(std::string* out) override;
  LONG get_Identifier(std::string* out) override;
  // The controller's "version", "vendor" and "model" of "common/". With one client, the replies
  // of every address of that node joined by ", "; with none or several clients, the text
  // "Cannot query from instrument" without asking. `out` is written only on success.
  LONG get_InstrumentFirmwareRevision(std::string* out) override;
  LONG get_InstrumentManufacturer(std::string* out) override;
  LONG get_InstrumentModel(std::string* out) override;
  LONG get_SpecificationMajorVersion(LONG* out) override;
  LONG get_SpecificationMinorVersion(LONG* out) override;
  LONG get_SupportedInstrumentModels(std::string* out) override;

  // The constants of the concrete driver.
  virtual std::string DescriptionText() = 0;
  virtual std::string SupportedModelsText() = 0;
  virtual std::string PrefixText() = 0;
  virtual std::string RevisionText() = 0;
  virtual std::string VendorText() = 0;
  virtual std::string GroupCapabilitiesText() = 0;
  virtual LONG SpecificationMajor() = 0;
  virtual LONG SpecificationMinor() = 0;

  ImpQuarnInherent* session;

 private:
  LONG ReadInstrumentText(const char* traceName, const char* member, std::string* out);
};

// The platform driver's identity.
class ImpPlatformIdentity : public ImpQuarnInherentCapabilityIdentity {
 public:
  explicit ImpPlatformIdentity(ImpQuarnInherent* session);
  ~ImpPlatformIdentity() override;

  std::string DescriptionText() override;
  // Eight models, comma-separated, no blanks.
  std::string SupportedModelsText() override;
  std::string PrefixText() override;
  std::string RevisionText() override;
  std::string VendorText() override;
  // Empty.
  std::string GroupCapabilitiesText() override;
  // Both 0.
  LONG SpecificationMajor() override;
  LONG SpecificationMinor() override;
};
