/*
 * Implements the identity getters on top of the session's method frame: each getter hands
 * RunMethod its trace name and a lambda that fills `out`, so tracing, checks and exception
 * handling stay in the frame. The driver's own values come from the pure virtual hooks, which
 * ImpPlatformIdentity answers with fixed text and numbers. The three instrument getters share
 * ReadInstrumentText, which reads one member of the controller's common node through the session's
 * client manager. Only a pointer to the session is held, so the session must outlive this object.
 */
#include "session/imp_platform_identity.h"

#include <deque>
#include <utility>

#include "session/method_frame.h"

namespace {

using Interface = quarnInherentCapabilityIdentity;

const char* const kCannotQuery = "Cannot query from instrument";

// Switches off only the connection check, so a getter using it answers before Initialize; getters
// that pass no options keep the frame's defaults, including that check.
constexpr FrameOptions kUnconnected{.connectionCheck = false};
// Also drops the frame's guard; only the two specification-version getters use it.
constexpr FrameOptions kUnguarded{.connectionCheck = false, .guarded = false};

}  // namespace

ImpQuarnInherentCapabilityIdentity::ImpQuarnInherentCapabilityIdentity(ImpQuarnInherent* owner)
    : session(owner) {
  // Owner is given explicitly as the interface class, so each record holds the base's virtual
  // getter and a call through it reaches this class's override; no setter is passed, so every
  // record is read-only.
  Description.Bind<Interface>(this, &Interface::get_Description);
  Revision.Bind<Interface>(this, &Interface::get_Revision);
  Vendor.Bind<Interface>(this, &Interface::get_Vendor);
  GroupCapabilities.Bind<Interface>(this, &Interface::get_GroupCapabilities);
  Identifier.Bind<Interface>(this, &Interface::get_Identifier);
  InstrumentFirmwareRevision.Bind<Interface>(this, &Interface::get_InstrumentFirmwareRevision);
  InstrumentManufacturer.Bind<Interface>(this, &Interface::get_InstrumentManufacturer);
  InstrumentModel.Bind<Interface>(this, &Interface::get_InstrumentModel);
  SpecificationMajorVersion.Bind<Interface>(this, &Interface::get_SpecificationMajorVersion);
  SpecificationMinorVersion.Bind<Interface>(this, &Interface::get_SpecificationMinorVersion);
  SupportedInstrumentModels.Bind<Interface>(this, &Interface::get_SupportedInstrumentModels);
}

ImpQuarnInherentCapabilityIdentity::~ImpQuarnInherentCapabilityIdentity() = default;

LONG ImpQuarnInherentCapabilityIdentity::get_Description(std::string* out) {
  return RunMethod(*session, "ImpQuarnInherentCapabilityIdentity::get_Description", {},
                   FrameVariant::Generic(), [&] { *out = DescriptionText(); }, kUnconnected);
}

LONG ImpQuarnInherentCapabilityIdentity::get_Revision(std::string* out) {
  return RunMethod(*session, "ImpQuarnInherentCapabilityIdentity::get_Revision", {},
                   FrameVariant::Generic(), [&] { *out = RevisionText(); }, kUnconnected);
}

LONG ImpQuarnInherentCapabilityIdentity::get_Vendor(std::string* out) {
  return RunMethod(*session, "ImpQuarnInherentCapabilityIdentity::get_Vendor", {},
                   FrameVariant::Generic(), [&] { *out = VendorText(); }, kUnconnected);
}

// Unlike its neighbours it passes no options, so the default connection check applies and it fails
// before Initialize.
LONG ImpQuarnInherentCapabilityIdentity::get_GroupCapabilities(std::string* out) {
  return RunMethod(*session, "ImpQuarnInherentCapabilityIdentity::get_GroupCapabilities", {},
                   FrameVariant::Generic(), [&] { *out = GroupCapabilitiesText(); });
}

LONG ImpQuarnInherentCapabilityIdentity::get_Identifier(std::string* out) {
  return RunMethod(*session, "ImpQuarnInherentCapabilityIdentity::get_Identifier", {},
                   FrameVariant::Generic(), [&] { *out = PrefixText(); }, kUnconnected);
}

// The three instrument getters differ only in trace name and the member they read: "version",
// "vendor" or "model".
LONG ImpQuarnInherentCapabilityIdentity::get_InstrumentFirmwareRevision(std::string* out) {
  return ReadInstrumentText("ImpQuarnInherentCapabilityIdentity::get_InstrumentFirmwareRevision",
                            "version", out);
}

LONG ImpQuarnInherentCapabilityIdentity::get_InstrumentManufacturer(std::string* out) {
  return ReadInstrumentText("ImpQuarnInherentCapabilityIdentity::get_InstrumentManufacturer",
                            "vendor", out);
}

LONG ImpQuarnInherentCapabilityIdentity::get_InstrumentModel(std::string* out) {
  return ReadInstrumentText("ImpQuarnInherentCapabilityIdentity::get_InstrumentModel", "model",
                            out);
}

LONG ImpQuarnInherentCapabilityIdentity::get_SpecificationMajorVersion(LONG* out) {
  return RunMethod(*session, "ImpQuarnInherentCapabilityIdentity::get_SpecificationMajorVersion",
                   {}, FrameVariant::Generic(), [&] { *out = SpecificationMajor(); }, kUnguarded);
}

LONG ImpQuarnInherentCapabilityIdentity::get_SpecificationMinorVersion(LONG* out) {
  return RunMethod(*session, "ImpQuarnInherentCapabilityIdentity::get_SpecificationMinorVersion",
                   {}, FrameVariant::Generic(), [&] { *out = SpecificationMinor(); }, kUnguarded);
}

LONG ImpQuarnInherentCapabilityIdentity::get_SupportedInstrumentModels(std::string* out) {
  return RunMethod(*session, "ImpQuarnInherentCapabilityIdentity::get_SupportedInstrumentModels",
                   {}, FrameVariant::Generic(), [&] { *out = SupportedModelsText(); },
                   kUnconnected);
}

LONG ImpQuarnInherentCapabilityIdentity::ReadInstrumentText(const char* traceName,
                                                           const char* member, std::string* out) {
  // No options are passed, so the default connection check applies to all three instrument getters
  // before the lambda runs.
  return RunMethod(*session, traceName, {}, FrameVariant::Generic(), [&] {
    ClientManager& manager = *session->clientManager;
    // With several controllers there is no one instrument to name.
    if (manager.clients.size() != 1) {
      *out = kCannotQuery;
      return;
    }
    std::deque<pakt::Object> replies;
    // Fills one reply per address of the common node, so even a single client can bring back
    // several replies.
    manager.GetMember(manager.commonNode, member, replies);
    // Built aside so that a reply of the wrong type leaves the caller's text as it was.
    std::string joined;
    for (const pakt::Object& reply : replies) {
      // Comparing addresses rather than values puts the separator before every reply but the
      // first, even when two replies hold the same text; replies "A" and "B" give "A, B", and no
      // replies at all give an empty string.
      if (&reply != &replies.front()) joined += ", ";
      joined += reply.StringRef();
    }
    *out = std::move(joined);
  });
}

ImpPlatformIdentity::ImpPlatformIdentity(ImpQuarnInherent* owner)
    : ImpQuarnInherentCapabilityIdentity(owner) {}

ImpPlatformIdentity::~ImpPlatformIdentity() = default;

// The ImpPlatformIdentity hooks return fixed values, which the base getters copy into `out` on
// every call.
std::string ImpPlatformIdentity::DescriptionText() {
  return "Platform driver for Pelk LxiSync and chassis-specific capabilities";
}

std::string ImpPlatformIdentity::SupportedModelsText() {
  return "HQ-7730,HQ-7730R,HQ-7614,JRW06,LB5511,LB5533,LB5533C,LB5522";
}

std::string ImpPlatformIdentity::PrefixText() { return "QuarnPlatform"; }

std::string ImpPlatformIdentity::RevisionText() { return "1.16.0.0"; }

// Uses the vendor constant declared in the header rather than a literal of its own.
std::string ImpPlatformIdentity::VendorText() { return kDriverVendorName; }

// Even this empty text needs a connection, since get_GroupCapabilities keeps the default check.
std::string ImpPlatformIdentity::GroupCapabilitiesText() { return std::string(); }

LONG ImpPlatformIdentity::SpecificationMajor() { return 0; }

LONG ImpPlatformIdentity::SpecificationMinor() { return 0; }
