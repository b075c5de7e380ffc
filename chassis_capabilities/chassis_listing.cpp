/*
 * Turns controller listings into collection items and controller values into doubles.
 * LoadListedNames filters, trims, de-duplicates and bounds each listed name before passing it to
 * the collection's factory, and may share one tally across all collections of a chassis tree;
 * ReadFirstReplyAsReal keeps the first reply of a member read and hands text to ReadTextAsReal.
 */
#include "chassis_capabilities/chassis_listing.h"

#include <locale.h>
#include <stdlib.h>

#include <deque>
#include <optional>
#include <unordered_set>

#include "session/error_catalog.h"
#include "session/imp_quarn_inherent.h"
#include "session/internal_exception.h"
#include "session/item_collection.h"
#include "transport/pakt_client.h"
#include "transport/path_segment.h"

namespace {

// The message names the listing and the bound, and is formatted by the error catalog under the
// same code the exception carries.
[[noreturn]] void ThrowChassisTreeTooLarge(std::string_view listing) {
  throw InternalException(E_QUARNPLATFORM_INTERNAL,
                          ErrorCatalog::FormatErrorMessage(
                              E_QUARNPLATFORM_INTERNAL,
                              std::string(listing) + " brings the chassis tree to more than " +
                                  std::to_string(kMaxChassisTreeItems) +
                                  " items, the most one chassis tree takes"));
}

}  // namespace

int RegisterChildNode(ImpQuarnInherent& session, int parentNode, const std::string& suffix) {
  return session.clientManager->AddChildNode(parentNode, suffix);
}

void LoadListedNames(ImpQuarnInherent& session, const std::function<int()>& listedNode,
                     const std::string& key, const ListedNameRule& rule,
                     const std::function<void(std::string)>& makeItem) {
  try {
    std::deque<pakt::Object> replies;
    session.clientManager->GetMember(listedNode(), key, replies);
    std::unordered_set<std::string> taken;
    std::unordered_set<std::string> warned;
    // warned holds every name already reported, so a name listed unusable or repeated several
    // times gives one call-log warning, not one per occurrence.
    auto skip = [&](const std::string& name, UnusableName why) {
      if (warned.insert(name).second) WarnUnusableItemName(session, name, rule.shownAs, why);
    };
    for (const pakt::Object& reply : replies) {
      for (const pakt::Object& element : reply.SequenceRef()) {
        std::string name = element.StringRef();
        // The filter runs on the name as listed, before the trailing "/" is dropped; a name
        // filtered out here is neither warned about nor counted.
        if (!rule.mustContain.empty() && name.find(rule.mustContain) == std::string::npos) continue;
        if (!name.empty() && name.back() == '/') name.pop_back();
        if (const std::optional<UnusableName> why = WhyNoItem(name)) {
          skip(name, *why);
        } else if (!taken.insert(name).second) {
          skip(name, UnusableName::kRepeated);
        } else {
          // Checked after the insert: with a bound of N, the (N+1)th distinct usable name throws
          // before makeItem sees it.
          if (taken.size() > kMaxListedItems) ThrowTooManyListedItems(rule.shownAs);
          // The tally is bumped before the compare, so the 16384th item of the tree passes and the
          // 16385th throws; the items made before it stay.
          if (rule.tree != nullptr && ++rule.tree->items > kMaxChassisTreeItems) {
            ThrowChassisTreeTooLarge(rule.shownAs);
          }
          makeItem(std::move(name));
        }
      }
    }
  } catch (const pakt::BadTransfer&) {
    // A controller that cannot list the parts leaves the collection short; Initialize goes on.
  }
}

double ReadTextAsReal(const std::string& text) {
  // Numbers from the controller always use ".", whatever locale the host program chose.
  static const locale_t classic = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(nullptr));
  char* end = nullptr;
  const double value = classic == static_cast<locale_t>(nullptr)
                           ? strtod(text.c_str(), &end)
                           : strtod_l(text.c_str(), &end, classic);
  // A text without a number is no reading, not a reading of 0.
  if (end == text.c_str()) throw pakt::BadConversion(pakt::Type::String, pakt::Type::Real);
  return value;
}

double ReadFirstReplyAsReal(ImpQuarnInherent& session, int node, const std::string& key) {
  std::deque<pakt::Object> replies;
  session.clientManager->GetMember(node, key, replies);
  const pakt::Object& first = session.FirstReply(replies);
  switch (first.GetType()) {
    case pakt::Type::String:
      return ReadTextAsReal(first.StringRef());
    case pakt::Type::Real:
      return first.AsReal();
    default:
      throw pakt::BadConversion(first.GetType(), pakt::Type::Real);
  }
}
