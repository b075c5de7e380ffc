// A program that ends with a DDS session still open, as an application may: one thread waits in
// the node setup handshake, replies keep arriving on both of the session's filtered topics, and
// main returns without closing anything. Cyclone's receive threads go on calling the session's
// filters while the process exits; an exit handler registered first (so it runs after the
// driver's static objects are destroyed) gives them time to do so.
//
//   session_left_open DOMAIN       (a peer in DOMAIN keeps replying: plain_peer ... --flood)
//
// Exits 0 once the session's reader has met the peer and replies have flowed for a while.

#include <dds/dds.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <thread>

#include "dds/dds_client_manager.h"
#include "root/imp_platform.h"

namespace {

// Never deleted: the session is left open.
ImpPlatform* platform = nullptr;

void Linger() { std::this_thread::sleep_for(std::chrono::milliseconds(500)); }

bool MetThePeer(dds_entity_t reader) {
  for (int tries = 0; tries < 1000; ++tries) {
    dds_subscription_matched_status_t status{};
    if (dds_get_subscription_matched_status(reader, &status) == DDS_RETCODE_OK &&
        status.current_count > 0)
      return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return false;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: session_left_open DOMAIN\n");
    return 2;
  }
  std::atexit(Linger);
  platform = new ImpPlatform();
  platform->options.ddsDomainId = std::atoi(argv[1]);
  platform->options.ddsNetworkInterface = "127.0.0.1";
  auto manager = std::make_unique<DDSClientManager>(platform);
  DDSClientManager& session = *manager;
  platform->clientManager = std::move(manager);

  // The handshake stays in its first wait, its reader taking the peer's messages meanwhile.
  session.waits.settle = std::chrono::minutes(1);
  std::thread([&session] { session.SetupNodes({"ABSENT"}); }).detach();

  if (!MetThePeer(session.ConfigurationTopic().Reader())) {
    std::fprintf(stderr, "session_left_open: the peer was not met\n");
    return 1;
  }
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  return 0;
}
