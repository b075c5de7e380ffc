#pragma once
// Type support of the wire types: the thirteen topic types with their names and repository ids,
// the descriptors through which topics are made and samples are (de)serialised, and the data
// representation every reader and writer of the control channel pins.
//
// Topic types are registered under their own name, and each topic's name is its type's name:
// CreateTopic<T> does both. The descriptors are idlc's with one change: a union discriminator
// accepts every 32-bit value, so a union given no member (or one a peer sent with a kind this
// driver does not know) travels as its discriminator alone instead of failing the whole sample.

#include <dds/dds.h>

#include <span>
#include <string>
#include <string_view>

#include "dds/wire_types.h"

// The three topic types the driver exchanges.
template <typename T>
struct TopicType;

template <>
struct TopicType<Message> {
  static constexpr const char* Name = "Message";
  static const dds_topic_descriptor_t& Descriptor();
};

template <>
struct TopicType<PelkConfiguration> {
  static constexpr const char* Name = "PelkConfiguration";
  static const dds_topic_descriptor_t& Descriptor();
};

template <>
struct TopicType<MultiSampleParameterDataArray> {
  static constexpr const char* Name = "MultiSampleParameterDataArray";
  static const dds_topic_descriptor_t& Descriptor();
};

// The thirteen IDL structures that are the controller interface's topic types, with the descriptor
// idlc generated for each.
struct TopicTypeEntry {
  const char* name;
  const dds_topic_descriptor_t* generated;
};
std::span<const TopicTypeEntry> TopicTypes();

// "IDL:" + name + ":1.0"; types are at global scope.
std::string RepositoryId(std::string_view typeName);

// The local interfaces a topic type T comes with: T + "TypeSupport", T + "DataWriter",
// T + "DataReader". Each answers the is-a test for its own repository id and for its bases.
enum class TopicInterface { TypeSupport, DataWriter, DataReader };
std::string InterfaceName(std::string_view topicType, TopicInterface interface);
bool InterfaceIsA(std::string_view topicType, TopicInterface interface,
                  std::string_view repositoryId);

// A copy of a generated descriptor whose union discriminators accept every 32-bit value. Lives
// until the process ends.
const dds_topic_descriptor_t& WithOpenUnionDiscriminators(const dds_topic_descriptor_t& generated);

// Pins classic CDR (XCDR1) on a reader or writer QoS, so a peer built from the same IDL with
// another middleware reads our samples and we read its.
void UseClassicCdr(dds_qos_t* qos);

// The topic of T on a participant, named after its type; a negative result is Cyclone's error.
template <typename T>
dds_entity_t CreateTopic(dds_entity_t participant, const dds_qos_t* qos) {
  return dds_create_topic(participant, &TopicType<T>::Descriptor(), TopicType<T>::Name, qos,
                          nullptr);
}
