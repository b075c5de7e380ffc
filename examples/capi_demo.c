/*
 * The driver from C, as an installed program sees it: opens a session on the chassis controller
 * named by a resource name, prints the instrument's identity and the first temperature sensor
 * of the first chassis, all read through IVI-C attributes, and closes the session.
 *
 * Usage: capi_demo RESOURCE-NAME [OPTION-STRING]
 *   e.g. capi_demo "TCPIP0::127.0.0.1:8080::INSTR"
 *        capi_demo "" "Simulate=true"
 * Build against an installed tree:
 *   cc capi_demo.c $(pkg-config --cflags --libs QuarnPlatform) -o capi_demo
 * Exits 0 on success, 1 when the driver reports an error (its status and text go to stderr), 2 on
 * a usage error.
 */

#include <stdio.h>

#include "QuarnPlatform/QuarnPlatform.h"

static int Fail(ViSession vi, ViStatus status, const char* what) {
  ViChar text[256] = "";
  ViStatus code = status;
  QuarnPlatform_GetError(vi, &code, (ViInt32)sizeof text, text);
  fprintf(stderr, "capi_demo: %s failed with 0x%08X: %s\n", what, (unsigned)status, text);
  return 1;
}

int main(int argc, char** argv) {
  if (argc < 2 || argc > 3) {
    fprintf(stderr, "usage: capi_demo RESOURCE-NAME [OPTION-STRING]\n");
    return 2;
  }
  ViSession vi = VI_NULL;
  ViStatus status =
      QuarnPlatform_InitWithOptions(argv[1], VI_FALSE, VI_FALSE, argc > 2 ? argv[2] : "", &vi);
  if (status < 0) return Fail(VI_NULL, status, "opening the session");

  static const struct {
    ViAttr id;
    const char* label;
  } identity[] = {
      {QUARNPLATFORM_ATTR_SPECIFIC_DRIVER_DESCRIPTION, "driver"},
      {QUARNPLATFORM_ATTR_SPECIFIC_DRIVER_REVISION, "driver revision"},
      {QUARNPLATFORM_ATTR_INSTRUMENT_MANUFACTURER, "manufacturer"},
      {QUARNPLATFORM_ATTR_INSTRUMENT_MODEL, "model"},
      {QUARNPLATFORM_ATTR_INSTRUMENT_FIRMWARE_REVISION, "firmware"},
  };
  for (size_t i = 0; i < sizeof identity / sizeof identity[0]; ++i) {
    ViChar text[256];
    status = QuarnPlatform_GetAttributeViString(vi, "", identity[i].id, (ViInt32)sizeof text, text);
    if (status < 0) return Fail(vi, status, identity[i].label);
    printf("%-16s %s\n", identity[i].label, text);
  }

  /* A sensor is named by its chassis and its own name: "CHASSIS:SENSOR". */
  ViChar chassis[128];
  ViChar sensor[128];
  ViChar selector[260];
  ViReal64 celsius = 0;
  status = QuarnPlatform_GetChassisName(vi, 1, (ViInt32)sizeof chassis, chassis);
  if (status < 0) return Fail(vi, status, "the first chassis's name");
  status = QuarnPlatform_GetTemperatureName(vi, chassis, 1, (ViInt32)sizeof sensor, sensor);
  if (status < 0) return Fail(vi, status, "the first temperature sensor's name");
  snprintf(selector, sizeof selector, "%s:%s", chassis, sensor);
  status =
      QuarnPlatform_GetAttributeViReal64(vi, selector, QUARNPLATFORM_ATTR_TEMPERATURE, &celsius);
  if (status < 0) return Fail(vi, status, "the temperature");
  printf("%-16s %.1f degrees C (%s)\n", "temperature", celsius, selector);

  status = QuarnPlatform_close(vi);
  if (status < 0) return Fail(vi, status, "closing the session");
  return 0;
}
