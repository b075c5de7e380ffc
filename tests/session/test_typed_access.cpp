// Typed member access over HTTP against one and two controller stand-ins: replies must agree
// before their type is looked at, values are converted as the controller's types say, and node
// paths get the client's slot number.

#include <cstdint>
#include <functional>
#include <optional>
#include <set>
#include <memory>
#include <string>
#include <variant>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "session/imp_quarn_inherent.h"
#include "tools/controller-sim/controller_sim.h"
#include "transport/http_client_manager.h"

namespace {

// A minimal session whose member calls go through whatever client manager Connect installs.
class BareSession : public ImpQuarnInherent {
 public:
  BareSession() : ImpQuarnInherent(std::make_unique<ImpPlatformState>()) {}
  std::deque<std::string> GetSupportedCardTypes() const override { return {"platform_1_3"}; }
  void OnBeforeInitialize() override {}
  void HandleDriverSetupEntry(std::string key, std::string) override {
    RaiseError(E_IVI_BAD_OPTION_NAME, key);
  }
  void ConnectNodes(bool) override {}
  void ReleaseNodes() override {}
};

// A session whose transport addresses the node "card/slot0_1/" on one or two controllers.
class TypedAccessTest : public ::testing::Test {
 protected:
  // Starts one simulator per controller, each holding the node card/slot0_1/, and groups their
  // node addresses. The returned group number is the node passed to member calls. The session
  // pointer is set before the manager moves into the session.
  void Connect(int controllers) {
    auto manager = std::make_unique<HTTPClientManager>();
    manager->session = &session;
    std::deque<std::string> addresses;
    for (int i = 0; i < controllers; ++i) {
      auto sim = std::make_unique<ControllerSim>();
      sim->LoadTreeJson(R"({"card/": {"slot0_1/": {}}})");
      sim->Start();
      addresses.push_back(sim->BaseUrl() + "/card/slot0_1/");
      sims.push_back(std::move(sim));
    }
    node = manager->AddAddressGroup(addresses);
    session.clientManager = std::move(manager);
  }

  void Answer(const std::vector<pakt::Object>& replies) {
    // Reply i becomes member "m" on controller i, so there must be no more replies than
    // simulators.
    for (size_t i = 0; i < replies.size(); ++i) sims[i]->SetValue("card/slot0_1/m", replies[i]);
  }

  BareSession session;
  std::vector<std::unique_ptr<ControllerSim>> sims;
  int node = -1;
};

using Value = std::variant<int32_t, bool, double, std::string>;

// One read: the replies, one per controller, and what the getter must produce.
struct ReadCase {
  const char* name;
  std::vector<pakt::Object> replies;
  Value wanted;     // its type says which getter runs
  Value expected;   // the value read, unless an error is expected
  HRESULT error;    // 0: none; 1: pakt::BadConversion; else the InternalException code
};

Value Read(BareSession& session, int node, const Value& wanted, HRESULT& error) {
  // The output starts as a copy of wanted, so a failed read leaves wanted's value; the failing
  // cases expect exactly that.
  Value out = wanted;
  error = 0;
  try {
    // The alternative held by wanted selects the getter, so a case picks the target type by the
    // type of its wanted value.
    std::visit(
        [&](auto& v) {
          using T = std::decay_t<decltype(v)>;
          if constexpr (std::is_same_v<T, int32_t>) session.GetMemberInt(node, "m", &v);
          if constexpr (std::is_same_v<T, bool>) session.GetMemberBool(node, "m", &v);
          if constexpr (std::is_same_v<T, double>) session.GetMemberDouble(node, "m", &v);
          if constexpr (std::is_same_v<T, std::string>) session.GetMemberString(node, "m", &v);
        },
        out);
  } catch (const pakt::BadConversion&) {
    // 1 cannot clash with a real code because codes from MakeHresult here have the high bit set.
    error = 1;
  } catch (const InternalException& e) {
    error = e.code;
  }
  return out;
}

TEST_F(TypedAccessTest, GettersInsistThatEveryControllerAgrees) {
  const HRESULT kDisagree = MakeHresult(0x80044050);
  // 4294967297 is 2^32 + 1, so the low 32 bits give 1. Agreement is tested before type: "a"
  // against 1 for a boolean is a disagreement, not a conversion error. The integer 1 and the real
  // 1.0 also disagree. A lone integer read as a real, or agreeing strings read as a boolean, fail
  // conversion with no widening.
  const std::vector<ReadCase> cases = {
      {"one integer", {int64_t{5}}, int32_t{-7}, int32_t{5}, 0},
      {"low 32 bits", {int64_t{4294967297}}, int32_t{-7}, int32_t{1}, 0},
      {"negative", {int64_t{-2}}, int32_t{0}, int32_t{-2}, 0},
      {"two equal booleans", {true, true}, false, true, 0},
      {"two equal reals", {2.5, 2.5}, 0.0, 2.5, 0},
      {"two equal strings", {"QP", "QP"}, std::string("x"), std::string("QP"), 0},
      {"integers differ", {int64_t{5}, int64_t{6}}, int32_t{-7}, int32_t{-7}, kDisagree},
      {"strings differ", {"QP", "qp"}, std::string("x"), std::string("x"), kDisagree},
      {"types differ", {int64_t{1}, 1.0}, 0.0, 0.0, kDisagree},
      {"integer for a real", {int64_t{1}}, 0.0, 0.0, 1},
      {"agreeing strings for a boolean", {"true", "true"}, false, false, 1},
      {"disagreement before type", {"a", int64_t{1}}, false, false, kDisagree},
  };
  for (const ReadCase& c : cases) {
    SCOPED_TRACE(c.name);
    // Destroys the previous case's simulators before Connect installs a new manager with fresh
    // ones.
    sims.clear();
    Connect(static_cast<int>(c.replies.size()));
    Answer(c.replies);
    HRESULT error = 0;
    const Value out = Read(session, node, c.wanted, error);
    EXPECT_EQ(error, c.error);
    EXPECT_EQ(out, c.expected);
  }
}

TEST_F(TypedAccessTest, DisagreementCarriesTheCatalogueText) {
  Connect(2);
  Answer({int64_t{5}, int64_t{6}});
  int32_t out = 0;
  try {
    // Two controllers answer 5 and 6, so the read must fail with the catalogue text.
    session.GetMemberInt(node, "m", &out);
    FAIL() << "no exception";
  } catch (const InternalException& e) {
    EXPECT_EQ(e.message, "Virtual instrument not consistent across slots.");
  }
}

TEST_F(TypedAccessTest, NoReplyIsNoAgreement) {
  int32_t number = 9;
  try {
    // An empty reply list counts as disagreement, and the output is left as it was for both an
    // integer and a string.
    session.ExtractReplyValue({}, &number);
    FAIL() << "no exception";
  } catch (const InternalException& e) {
    EXPECT_EQ(e.code, MakeHresult(0x80044050));
  }
  EXPECT_EQ(number, 9);
  std::string text = "kept";
  EXPECT_THROW(session.ExtractReplyValue({}, &text), InternalException);
  EXPECT_EQ(text, "kept");
}

TEST_F(TypedAccessTest, SettersWriteTheControllersTypeToEveryAddress) {
  Connect(2);
  // Both controllers get member "m" first so each write has a target.
  Answer({pakt::Object(), pakt::Object()});
  struct Write {
    std::function<void()> put;
    pakt::Object expected;
  };
  // Each setter must store its value with the matching pakt type on both controllers: an integer
  // as int64_t, a real as double, an empty string as a string.
  const std::vector<Write> writes = {
      {[&] { session.SetMemberInt(node, "m", -1); }, pakt::Object(int64_t{-1})},
      {[&] { session.SetMemberBool(node, "m", true); }, pakt::Object(true)},
      {[&] { session.SetMemberDouble(node, "m", 0.25); }, pakt::Object(0.25)},
      {[&] { session.SetMemberString(node, "m", ""); }, pakt::Object(std::string())},
  };
  for (const Write& w : writes) {
    SCOPED_TRACE(pakt::ToText(w.expected));
    w.put();
    for (const auto& sim : sims) {
      const std::optional<pakt::Object> stored = sim->GetValue("card/slot0_1/m");
      ASSERT_TRUE(stored.has_value());
      // The stored type is checked on its own as well as the value.
      EXPECT_EQ(stored->GetType(), w.expected.GetType());
      EXPECT_EQ(*stored, w.expected);
    }
  }
}

TEST_F(TypedAccessTest, FreshReadsPassTheResponseCacheByWhilePlainReadsUseIt) {
  Connect(1);
  auto& http = static_cast<HTTPClientManager&>(*session.clientManager);
  // With the response cache on, a plain read may be answered without a request.
  http.client.SetUseCache(true);
  Answer({"first"});
  std::string out;
  session.GetMemberString(node, "m", &out);
  Answer({"second"});
  session.GetMemberString(node, "m", &out);
  // The second plain read got the cached "first"; the Fresh read goes to the controller and sees
  // "second".
  EXPECT_EQ(out, "first");
  session.GetMemberString(node, "m", &out, pakt::Freshness::Fresh);
  EXPECT_EQ(out, "second");
  int32_t number = 0;
  sims[0]->SetValue("card/slot0_1/n", pakt::Object(int64_t{4}));
  for (int i = 0; i < 2; ++i) session.GetMemberInt(node, "n", &number, pakt::Freshness::Fresh);
  EXPECT_EQ(number, 4);
  // Four requests: the first plain read, the Fresh string read and two Fresh integer reads. The
  // second plain read was served from the cache.
  EXPECT_EQ(sims[0]->RequestCount(), 4u);
}

TEST_F(TypedAccessTest, TransportFailuresPassUnchanged) {
  Connect(1);
  int32_t out = 0;
  // No member "m" on the controller.
  try {
    // The simulator answers a missing member with 404, and the BadTransfer carries that code to
    // the caller unchanged.
    session.GetMemberInt(node, "m", &out);
    FAIL() << "no exception";
  } catch (const pakt::BadTransfer& e) {
    EXPECT_EQ(e.Codes(), std::set<int>{404});
  }
}

TEST_F(TypedAccessTest, NodePathsOfOneClientGetItsSlotNumber) {
  // With no client manager the path is only trimmed of blanks.
  EXPECT_EQ(session.ResolveNodePath("  routes/a/ "), "routes/a/");  // no transport yet

  Connect(1);
  ClientManager& manager = *session.clientManager;
  manager.clients = {"h/card/slot3_1/"};
  // With exactly one client that has a slot record, the record's number 301 and "!" are put in
  // front of the trimmed path.
  manager.slotInfo["h/card/slot3_1/"] = SlotRecord{"h/card/slot3_1/", 301, 0, 3, 1};
  EXPECT_EQ(session.ResolveNodePath("  routes/a/ "), "301!routes/a/");
  // A path that already carries a number and "!" keeps it; only the surrounding whitespace goes.
  EXPECT_EQ(session.ResolveNodePath("\t502!routes/a/\n"), "502!routes/a/");
  // A blank path becomes empty, with no prefix.
  EXPECT_EQ(session.ResolveNodePath("   "), "");

  manager.clients.push_back("h/card/slot4_1/");
  // With two clients no single slot applies, so no prefix is added.
  EXPECT_EQ(session.ResolveNodePath(" routes/a/"), "routes/a/");

  manager.clients = {"h/card/slot9_1/"};  // connected, but without a slot record
  // A lone client without a slot record also gets no prefix.
  EXPECT_EQ(session.ResolveNodePath("routes/a/"), "routes/a/");
}

}  // namespace
