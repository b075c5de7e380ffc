/*
 * Provides the driver's single enumeration converter, for VARIANT_BOOL, and the lookup that finds
 * a converter by type name.
 */
#include "com/framework/enum_converters.h"

#include "platform/types.h"

const IEnumCommandConverter<int16_t>& GetVariantBoolConverter() {
  // Both 1 and VARIANT_TRUE are written as "1", and "0" reads back as VARIANT_FALSE; because a
  // text given for two values reads back to the later one, "1" reads as VARIANT_TRUE.
  static const CEnumCommandConverter<int16_t> converter(
      MakeCommandSet<int16_t>("", {{1, {"1"}}, {VARIANT_TRUE, {"1"}}, {VARIANT_FALSE, {"0"}}}));
  return converter;
}

const IEnumCommandConverter<int16_t>* EnumConverterRegistry(std::string_view typeName,
                                                            std::string_view qualifiedName) {
  (void)qualifiedName;
  return EqualsNoCase(typeName, "VARIANT_BOOL") ? &GetVariantBoolConverter() : nullptr;
}
