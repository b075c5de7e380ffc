// The type codes the IDL compiler builds into the topic descriptors: every type reachable from a
// topic type, with its members in order, their types and bounds, keys, union labels, enumerators
// and extensibility, as the chassis controller's nodes know them. Written out here from the wire
// types' tables, independently of the IDL files.

#include <gtest/gtest.h>

#include <map>
#include <set>
#include <string>

#include "dds/type_support.h"
#include "tests/dds/type_codes.h"

namespace {

// Each entry renders one type as its kind (alias, struct, enum or union), then its name, then its
// body. Struct members are written as name then type, with "key" before key members. Enumerators
// are written as value then name. Union branches are written as labels then member, and several
// comma-separated labels share one member. Strings and sequences carry their bound when they have
// one, and "final" marks the extensibility.
const char* const kTypeCodes[] = {
    // Configuration and message topics.
    "alias TypedLogicalNodeID = string<16>",
    "alias ReferenceNumber = unsigned long",
    "struct Time final {seconds unsigned long; nanoseconds unsigned long}",
    "alias TypedMessageStr = string<2048>",
    "struct Message final {key targetLogicalNodeID TypedLogicalNodeID; sourceLogicalNodeID "
    "TypedLogicalNodeID; messageBody TypedMessageStr; myReferenceNumber ReferenceNumber; "
    "yourReferenceNumber ReferenceNumber; time Time; fragmentNumber unsigned long; moreFragments "
    "boolean}",
    "enum ConfigurationType {0 ConfigurationTypeBool, 1 ConfigurationTypeInt, 2 "
    "ConfigurationTypeFloat, 3 ConfigurationTypeSequence, 4 ConfigurationTypeString, 5 "
    "ConfigurationTypeJson, 6 ConfigurationTypeZstd, 7 ConfigurationTypeGet, 8 "
    "ConfigurationTypeError}",
    "struct Error final {errorCode long; errorMessage string}",
    "alias CompressedDataSequence = sequence<octet>",
    "struct CompressedData final {uncompressedType ConfigurationType; data CompressedDataSequence}",
    "union ConfigurationValue final switch (ConfigurationType) {0: boolValue boolean; 1: intValue "
    "long long; 2: floatValue double; 3: sequenceValue string; 4: stringValue string; 5: jsonValue "
    "string; 6: compressedValue CompressedData; 7: getValue boolean; 8: errorValue Error}",
    "enum PelkConfigurationType {0 PelkConfigurationRequest, 1 PelkConfigurationResponse}",
    "alias HostsStr = string<256>",
    "alias TargetStr = string<64>",
    "alias TargetsSeq = sequence<TargetStr, 64>",
    "alias PathStr = string<128>",
    "alias PathSeq = sequence<PathStr>",
    "alias ValuesSeq = sequence<ConfigurationValue>",
    "struct PelkConfiguration final {key hosts HostsStr; targets TargetsSeq; path PathSeq; values "
    "ValuesSeq; sequenceNum ReferenceNumber; type PelkConfigurationType}",

    // Data topic.
    "alias TypedParameterID = unsigned long",
    "enum DataType {0 DataTypeFloat, 1 DataTypeLong, 2 DataTypeShort, 3 DataTypeUnsignedLong, 4 "
    "DataTypeUnsignedShort, 5 DataTypeOctet, 6 DataTypeFourOctets, 7 DataTypeBoolean, 8 "
    "DataTypeTime, 9 DataTypeUnsignedLongLong, 10 DataTypeLongLong, 11 DataTypeDouble, 12 "
    "DataTypeFourOctetsLittleEndian, 13 DataTypeFourOctetsBigEndian, 14 DataTypeFloatSeq, 15 "
    "DataTypeLongSeq, 16 DataTypeShortSeq, 17 DataTypeUnsignedLongSeq, 18 "
    "DataTypeUnsignedShortSeq, 19 DataTypeOctetSeq, 20 DataTypeFourOctetsSeq, 21 "
    "DataTypeBooleanSeq, 22 DataTypeTimeSeq, 23 DataTypeUnsignedLongLongSeq, 24 "
    "DataTypeLongLongSeq, 25 DataTypeDoubleSeq, 26 DataTypeFourOctetsLittleEndianSeq, 27 "
    "DataTypeFourOctetsBigEndianSeq, 28 DataTypeEUFixedInt32, 29 DataTypeEUReal32, 30 "
    "DataTypeRawInt32}",
    "alias TypedFourOctet = sequence<octet, 4>",
    "struct FourOctets final {Octets TypedFourOctet}",
    "alias TypedFloatValues = sequence<float, 10000>",
    "alias TypedLongValues = sequence<long, 10000>",
    "alias TypedShortValues = sequence<short, 20000>",
    "alias TypedUnsignedLongValues = sequence<unsigned long, 10000>",
    "alias TypedUnsignedShortValues = sequence<unsigned short, 20000>",
    "alias TypedOctetValues = sequence<octet, 40000>",
    "alias TypedFourOctetValues = sequence<FourOctets, 10000>",
    "alias TypedBooleanValues = sequence<boolean, 10000>",
    "alias TypeTimeValues = sequence<Time, 5000>",
    "alias TypedUnsignedLongLongValues = sequence<unsigned long long, 5000>",
    "alias TypedLongLongValues = sequence<long long, 5000>",
    "alias TypedDoubleValues = sequence<double, 5000>",
    "alias TypedOctetDataValues = sequence<octet, 10000>",
    "union ParameterValues final switch (DataType) {0: floatValue float; 1: longValue long; 2: "
    "shortValue short; 3: unsignedLongValue unsigned long; 4: unsignedShortValue unsigned short; "
    "5: octetValue octet; 6,12,13: fourOctets TypedFourOctet; 7: booleanValue boolean; 8: "
    "timeValue Time; 9: unsignedLongLongValue unsigned long long; 10: longLongValue long long; 11: "
    "doubleValue double; 14: floatValues TypedFloatValues; 15: longValues TypedLongValues; 16: "
    "shortValues TypedShortValues; 17: unsignedLongValues TypedUnsignedLongValues; 18: "
    "unsignedShortValues TypedUnsignedShortValues; 19: octetValues TypedOctetValues; 20,26,27: "
    "fourOctetValues TypedFourOctetValues; 21: booleanValues TypedBooleanValues; 22: timeValues "
    "TypeTimeValues; 23: unsignedLongLongValues TypedUnsignedLongLongValues; 24: longLongValues "
    "TypedLongLongValues; 25: doubleValues TypedDoubleValues; 28,29,30: octetDataValues "
    "TypedOctetDataValues}",
    "enum ValueQuality {0 ValueQualityGood, 1 ValueQualityBad, 2 ValueQualitySuspect, 3 "
    "ValueQualityUnspecified}",
    "enum TypedSamplingType {0 SamplingTypeUniform, 1 SamplingTypeNonUniform}",
    "struct MultiSampleParameterDataPelk final {key parameterID TypedParameterID; payload "
    "ParameterValues; time Time; vrtTrailer unsigned long; samplingType TypedSamplingType; quality "
    "ValueQuality; valueInstance unsigned long}",
    "alias TypedVrtContextDataPayload = sequence<octet, 128>",
    "struct VrtExtContextData final {parameterID TypedParameterID; payload "
    "TypedVrtContextDataPayload}",
    "struct VrtIfContextData final {parameterID TypedParameterID; payload "
    "TypedVrtContextDataPayload}",
    "alias TypedDataArray = sequence<MultiSampleParameterDataPelk, 272>",
    "alias TypedExtContextArray = sequence<VrtExtContextData, 272>",
    "alias TypedIfContextArray = sequence<VrtIfContextData, 272>",
    "struct MultiSampleParameterDataArray final {key parameterID TypedParameterID; dataArray "
    "TypedDataArray; extContextArray TypedExtContextArray; ifContextArray TypedIfContextArray; "
    "quality ValueQuality; valueInstance unsigned long}",

    // Declared types that are not exchanged.
    "alias TypedParameterName = string<64>",
    "alias TypedDomainID = long",
    "enum TypedOperationalStatus {0 OpStatusDefault, 1 OpStatusGettingLogicalID, 2 "
    "OpStatusGettingNodeBackboneConfiguration, 3 OpStatusGettingNodeApplicationConfiguration, 4 "
    "OpStatusConfiguring, 5 OpStatusReady, 6 OpStatusCalibrating, 7 OpStatusOperating, 8 "
    "OpStatusFaulted}",
    "alias TypedManufacturer = string<64>",
    "alias TypedProductType = string<64>",
    "alias TypedSerialNumber = string<64>",
    "struct TypedRealNodeID final {manufacturer TypedManufacturer; productType TypedProductType; "
    "serialNumber TypedSerialNumber}",
    "alias TypedHardwareVersion = string<64>",
    "alias TypedSoftwareVersion = string<64>",
    "struct TypedBuildStandard final {hardwareVersion TypedHardwareVersion; softwareVersion "
    "TypedSoftwareVersion}",
    "alias TypedStatusReason = string<64>",
    "alias TypedIpAddress = string<40>",
    "struct AboutNode final {realNodeID TypedRealNodeID; buildStandard TypedBuildStandard; "
    "operationalStatus TypedOperationalStatus; statusReason TypedStatusReason; logicalNodeID "
    "TypedLogicalNodeID; domainID TypedDomainID; ipAddress TypedIpAddress; time Time}",
    "alias TypedTopicName = string<64>",
    "alias TypedPartitionName = string<64>",
    "struct StreamingDDSMethod final {domainID TypedDomainID; topicName TypedTopicName; "
    "partitionName TypedPartitionName}",
    "alias TypedStreamingDDSMethods = sequence<StreamingDDSMethod, 16>",
    "alias TypedStreamingDataUnits = string<32>",
    "struct ParameterConfiguration final {parameterName TypedParameterName; parameterID "
    "TypedParameterID; streamingDataUnits TypedStreamingDataUnits; streamingDataValueType DataType; "
    "streamingDDSMethods TypedStreamingDDSMethods}",
    "struct NodeIDMapping final {realNodeID TypedRealNodeID; logicalNodeID TypedLogicalNodeID}",
    "struct NodeBackboneConfiguration final {logicalNodeID TypedLogicalNodeID; streamingDomainID "
    "TypedDomainID; userIPAddress TypedIpAddress; metaIPAddress TypedIpAddress; statusPeriod "
    "unsigned long}",
    "alias TypedName = string<32>",
    "alias TypedVersion = string<16>",
    "alias TypedUrl = string<8192>",
    "struct NodeConfigurationItem final {name TypedName; version TypedVersion; URL TypedUrl}",
    "alias NodeConfigurationItems = sequence<NodeConfigurationItem, 32>",
    "struct NodeApplicationConfiguration final {logicalNodeID TypedLogicalNodeID; buildStandard "
    "TypedBuildStandard; configurationItems NodeConfigurationItems}",
    "enum TypedEventKind {0 EventKindTestDiaryEntry, 1 EventKindDefault}",
    "enum TypedEventSeverity {0 EventSeverityInformation, 1 EventSeverityWarning, 2 "
    "EventSeverityError, 3 EventSeverityDiagnostic}",
    "alias TypedEventStr = string<512>",
    "struct Event final {sourceLogicalNodeID TypedLogicalNodeID; eventKind TypedEventKind; "
    "eventSeverity TypedEventSeverity; description TypedEventStr; myReferenceNumber "
    "ReferenceNumber; time Time}",
    "enum TimeType {0 TimeTypeSingle, 1 TimeTypeUniform, 2 TimeTypeNonUniform}",
    "alias TypeUniformTimes = sequence<Time, 2>",
    "alias TypeNonUniformTimes = sequence<Time, 5000>",
    "union Timestamps final switch (TimeType) {0: timestamp Time; 1: uniformTimes "
    "TypeUniformTimes; 2: nonUniformTimes TypeNonUniformTimes}",
    "struct ParameterDataSeries final {parameterID TypedParameterID; samples ParameterValues; times "
    "Timestamps; qualityFlags unsigned long; instanceValue unsigned long}",
    "union ParameterValue final switch (DataType) {0: floatValue float; 1: longValue long; 2: "
    "shortValue short; 3: unsignedLongValue unsigned long; 4: unsignedShortValue unsigned short; "
    "5: octetValue octet; 6,12,13,29,28,30: fourOctetValue FourOctets; 7: booleanValue boolean; 8: "
    "timeValue Time; 9: unsignedLongLongValue unsigned long long; 10: longLongValue long long; 11: "
    "doubleValue double}",
    "struct ParameterData final {parameterID TypedParameterID; value ParameterValue; time Time; "
    "quality ValueQuality; valueInstance unsigned long}",
    "alias TypedTimes = sequence<Time, 10000>",
    "struct MultiSampleParameterData final {parameterID TypedParameterID; values ParameterValues; "
    "times TypedTimes; samplingType TypedSamplingType; quality ValueQuality; valueInstance unsigned "
    "long}",
};

// The name is the second word of a rendered line. For "alias TypedLogicalNodeID = string<16>",
// start is 6 and the next space is at 24, giving the 18 characters "TypedLogicalNodeID".
std::string NameOfLine(const std::string& line) {
  const size_t start = line.find(' ') + 1;
  return line.substr(start, line.find(' ', start) - start);
}

// The generated type codes of all topic types are merged by name and compared with kTypeCodes in
// both directions, so neither an extra generated type nor a missing expected one goes unnoticed.
TEST(TypeCodes, EveryTypeReachableFromATopicTypeIsAsTheControllersNodesKnowIt) {
  std::map<std::string, std::string> generated;
  for (const TopicTypeEntry& type : TopicTypes()) {
    // Each topic descriptor's codes cover every type reachable from that topic type, so shared
    // types such as Time appear under several topics.
    const quarn_test::TypeCodes codes(*type.generated);
    // A topic type that yields no codes at all is reported by its name.
    ASSERT_FALSE(codes.All().empty()) << type.name;
    for (const auto& [name, line] : codes.All()) {
      // emplace keeps the first rendering of a name. A later topic type reaching the same type is
      // checked against it, so one type must render identically wherever it is reached.
      const auto [at, inserted] = generated.emplace(name, line);
      EXPECT_EQ(at->second, line) << name << " differs between topic types";
    }
  }
  std::set<std::string> expectedNames;
  for (const char* line : kTypeCodes) {
    // Every expected line contributes its name, gathered for the reverse check below.
    const std::string name = NameOfLine(line);
    expectedNames.insert(name);
    // For a name no topic type generated, operator[] inserts an empty string. The mismatch then
    // shows as a difference from "", and the inserted name counts as expected in the next loop, so
    // it is not reported twice.
    EXPECT_EQ(generated[name], line);
  }
  // Any generated type without a line in kTypeCodes is reported with its full rendering.
  for (const auto& [name, line] : generated)
    EXPECT_TRUE(expectedNames.count(name)) << "unexpected type " << line;
}

// Named string types with the same bound are kept as separate aliases of their own bounded string.
// TypedVersion has bound 16 like TypedLogicalNodeID, yet it must not render as an alias of it.
TEST(TypeCodes, NamedStringTypesAreAliasesOfTheirOwnBoundedString) {
  // Each TypeCodes is built from a single descriptor, and Of looks up one type's rendering by name
  // within it.
  const quarn_test::TypeCodes about(AboutNode_desc), application(NodeApplicationConfiguration_desc),
      parameter(ParameterConfiguration_desc);
  EXPECT_EQ(about.Of("TypedManufacturer"), "alias TypedManufacturer = string<64>");
  EXPECT_EQ(parameter.Of("TypedParameterName"), "alias TypedParameterName = string<64>");
  EXPECT_EQ(application.Of("TypedVersion"), "alias TypedVersion = string<16>")
      << "not an alias of TypedLogicalNodeID";
}

}  // namespace
