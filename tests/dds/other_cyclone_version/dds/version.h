/* The version header of a Cyclone DDS other than the one whose internal layout
 * dds/chosen_interface.c reads, found before the real one by the compile test of
 * tests/dds/CMakeLists.txt. */
#ifndef DDS_VERSION_H
#define DDS_VERSION_H

#define DDS_VERSION "0.10.3"
#define DDS_VERSION_MAJOR 0
#define DDS_VERSION_MINOR 10
#define DDS_VERSION_PATCH 3
#define DDS_VERSION_TWEAK
#define DDS_PROJECT_NAME "CycloneDDS"

#define DDS_HOST_NAME "Linux"
#define DDS_TARGET_NAME "Linux"

#endif /* DDS_VERSION_H */
