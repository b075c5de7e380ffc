/* Cyclone has no call that names the interfaces a domain runs on, but its domain state, which
 * every sample's type points to, lists them. That state's headers compile as C only. */

#include "dds/chosen_interface.h"

#include <arpa/inet.h>
#include <dds/ddsi/ddsi_domaingv.h>
#include <dds/ddsi/ddsi_serdata.h>
#include <dds/ddsi/ddsi_sertype.h>
#include <dds/ddsi/q_protocol.h>
#include <dds/version.h>

/* The layout read below is that of this version; another may move or change any of it. */
#if DDS_VERSION_MAJOR != 0 || DDS_VERSION_MINOR != 10 || DDS_VERSION_PATCH != 2
#error "chosen_interface.c reads the domain state of Cyclone DDS 0.10.2 only, not of this version"
#endif

bool ChosenInterface(dds_entity_t participant, unsigned* index, char* address, size_t size) {
  /* The participant itself is always a sample of this topic. */
  const dds_entity_t reader =
      dds_create_reader(participant, DDS_BUILTIN_TOPIC_DCPSPARTICIPANT, NULL, NULL);
  if (reader < 0) return false;
  struct ddsi_serdata* sample = NULL;
  dds_sample_info_t info;
  bool told = false;
  if (dds_readcdr(reader, &sample, 1, &info, DDS_ANY_STATE) == 1) {
    const struct ddsi_domaingv* gv = ddsrt_atomic_ldvoidp(&sample->type->gv);
    if (gv != NULL && gv->n_interfaces > 0) {
      const struct nn_interface* chosen = &gv->interfaces[0];
      const int family = chosen->loc.kind == NN_LOCATOR_KIND_UDPv6 ? AF_INET6 : AF_INET;
      const unsigned char* bytes = chosen->loc.address + (family == AF_INET6 ? 0 : 12);
      *index = chosen->if_index;
      told = inet_ntop(family, bytes, address, (socklen_t)size) != NULL;
    }
    ddsi_serdata_unref(sample);
  }
  dds_delete(reader);
  return told;
}
