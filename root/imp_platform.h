#pragma once
// ImpPlatform: the implementation root that the COM root object creates through
// CreateLibPlatform. It is the session (ImpQuarnInherent) of one driver object and the owner of
// its eleven capability objects, whose nodes it registers at every Initialize.

#include <deque>
#include <string>

#include "session/imp_platform.h"
#include "session/imp_quarn_inherent.h"

class DdsTopicReaderHolder;

class ImpPlatform : public LibPlatform, public ImpQuarnInherent {
 public:
  // Makes the session and the capability objects; contacts no controller.
  ImpPlatform();
  // Releases the collection items and deletes the capability objects (the chassis with them),
  // then the session; sends nothing to the controllers.
  ~ImpPlatform() override;

  LONG Close() override;
  LONG Initialize(const std::string& resourceName, bool idQuery, bool reset) override;
  LONG Initialize(const std::string& resourceName, bool idQuery, bool reset,
                  const std::string& optionString) override;
  LONG get_Initialized(bool* out) override;
  LONG get_LXIDomain(int32_t* val) override;
  LONG put_LXIDomain(int32_t val) override;
  LONG get_SerialNumber(std::string* val) override;

  // "platform_1_3" only.
  std::deque<std::string> GetSupportedCardTypes() const override;
  void OnBeforeInitialize() override;
  bool UsesGrv() const override;
  // This driver has no DriverSetup keys of its own: 0x8004704B naming the key.
  void HandleDriverSetupEntry(std::string key, std::string value) override;
  std::string GetDefaultModel() override;
  // Refuses more than one client (0x80044016); registers the platform node and the capability
  // nodes on the client's platform directory and loads the collections. On failure the
  // collection items are released; a controller that reports an instrument error fails with
  // the code and text of its error queue.
  void ConnectNodes(bool reset) override;
  // Deletes the items of the arm-source, event and trigger-source collections. The chassis stay,
  // so that a chassis or part a caller still holds answers 0x8004701D rather than pointing at
  // freed memory; the next connection's refresh or the root's destruction deletes them.
  void ReleaseNodes() override;
  bool RequiresDdsData() override;
  // The DDS transport, with the DDS debug levels of the options applied first.
  std::unique_ptr<ClientManager> CreateDdsClientManager() override;
  bool IsDdsTimeout(const std::exception& failure) const override;

  // The node registered with an empty path on the client's platform directory; "lxidomain".
  int platformNode = -1;
  // The holder of a DDS data reader, released with the root. Initialize refuses DDSData, so this
  // driver never takes one.
  DdsTopicReaderHolder* readerHolder = nullptr;

 private:
  void RegisterNodes(bool reset);
  void DeleteCapabilities() noexcept;
};

// The root for one COM driver object; the caller owns it and deletes it through LibPlatform.
LibPlatform* CreateLibPlatform();
