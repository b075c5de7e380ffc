#pragma once
/* The network interface a DDS domain actually runs on, as Cyclone chose it from the domain's
 * configuration (the interface named there, or its own pick when none is named). */

#include <dds/dds.h>
#include <stdbool.h>
#include <stddef.h>

#ifdef __cplusplus
extern "C" {
#endif

/* The interface of the domain of a participant: its index, and its address as text in address
 * (size bytes). False when it cannot be told. */
bool ChosenInterface(dds_entity_t participant, unsigned* index, char* address, size_t size);

#ifdef __cplusplus
}
#endif
