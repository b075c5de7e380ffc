/*
 * Rebuilds a readable IDL-like line for each named type in an idlc topic descriptor, so tests can
 * compare the generated type codes against expected declarations. The constructor deserialises the
 * descriptor's type mapping, indexes every complete type object by its equivalence hash, then
 * renders one line per object keyed by its type name. Type resolves a member's type identifier
 * either directly (primitives, plain strings and sequences) or through that hash index, writing
 * anonymous sequence objects inline where they are referenced. The rendered lines point into
 * nothing, but the hash index points into the deserialised map, which lives until destruction.
 */
#pragma once
// Reads the type codes idlc generates into a topic descriptor (the complete XTypes type objects
// of every type reachable from the topic type) and writes each named type as one line, such as
//   alias HostsStr = string<256>
//   enum PelkConfigurationType {0 PelkConfigurationRequest, 1 PelkConfigurationResponse}
//   struct PelkConfiguration final {key hosts HostsStr; targets TargetsSeq; ...}
//   union ConfigurationValue final switch (ConfigurationType) {0: boolValue boolean; ...}

#include <dds/dds.h>
#include <dds/ddsi/ddsi_sertype.h>
#include <dds/ddsi/ddsi_typelib.h>
#include <dds/ddsi/ddsi_xt_impl.h>

#include <cstring>
#include <map>
#include <string>

namespace quarn_test {

class TypeCodes {
 public:
  // On a deserialisation failure map_ stays null and both maps stay empty, so Of returns "" for
  // every name.
  explicit TypeCodes(const dds_topic_descriptor_t& descriptor) {
    ddsi_sertype_cdr_data serialized{descriptor.type_mapping.sz,
                                     const_cast<unsigned char*>(descriptor.type_mapping.data)};
    map_ = ddsi_typemap_deser(&serialized);
    if (map_ == nullptr) return;
    const auto& pairs = map_->x.identifier_object_pair_complete;
    for (uint32_t i = 0; i < pairs._length; ++i) {
      const DDS_XTypes_TypeIdentifierTypeObjectPair& pair = pairs._buffer[i];
      // The stored pointers point into map_, which is why the map is freed only in the destructor
      // and copying is deleted.
      objects_[Hash(pair.type_identifier)] = &pair.type_object._u.complete;
    }
    // Lines are rendered only after every object is indexed, so a reference to an object later in
    // the pair list still resolves. Anonymous sequence objects all land under "?" with an empty
    // line.
    for (const auto& [hash, object] : objects_) lines_[NameOf(*object)] = Line(*object);
  }
  ~TypeCodes() {
    if (map_ != nullptr) {
      ddsi_typemap_fini(map_);
      dds_free(map_);
    }
  }
  TypeCodes(const TypeCodes&) = delete;
  TypeCodes& operator=(const TypeCodes&) = delete;

  // The line of one named type, or "" when the descriptor holds no type of that name.
  std::string Of(const std::string& name) const {
    const auto found = lines_.find(name);
    return found == lines_.end() ? "" : found->second;
  }
  const std::map<std::string, std::string>& All() const { return lines_; }

 private:
  // The raw hash bytes form the key, so lookups in Type and the constructor must use identifiers
  // of the same hash kind.
  static std::string Hash(const DDS_XTypes_TypeIdentifier& id) {
    return std::string(reinterpret_cast<const char*>(id._u.equivalence_hash), sizeof id._u.equivalence_hash);
  }

  static std::string NameOf(const DDS_XTypes_CompleteTypeObject& o) {
    switch (o._d) {
      case DDS_XTypes_TK_ALIAS: return o._u.alias_type.header.detail.type_name;
      case DDS_XTypes_TK_ENUM: return o._u.enumerated_type.header.detail.type_name;
      case DDS_XTypes_TK_STRUCTURE: return o._u.struct_type.header.detail.type_name;
      case DDS_XTypes_TK_UNION: return o._u.union_type.header.detail.type_name;
      default: return "?";
    }
  }

  // Primitives map to IDL names; strings and plain sequences carry their bound inline; hashed
  // identifiers are looked up, with stored sequence objects expanded in place and named types
  // shown by name. An unresolved hash gives "?" and any other kind "kind N" with its numeric
  // discriminator.
  std::string Type(const DDS_XTypes_TypeIdentifier& id) const {
    switch (id._d) {
      case DDS_XTypes_TK_BOOLEAN: return "boolean";
      case DDS_XTypes_TK_BYTE: return "octet";
      case DDS_XTypes_TK_INT16: return "short";
      case DDS_XTypes_TK_INT32: return "long";
      case DDS_XTypes_TK_INT64: return "long long";
      case DDS_XTypes_TK_UINT16: return "unsigned short";
      case DDS_XTypes_TK_UINT32: return "unsigned long";
      case DDS_XTypes_TK_UINT64: return "unsigned long long";
      case DDS_XTypes_TK_FLOAT32: return "float";
      case DDS_XTypes_TK_FLOAT64: return "double";
      case DDS_XTypes_TI_STRING8_SMALL: return Bounded("string", id._u.string_sdefn.bound);
      case DDS_XTypes_TI_STRING8_LARGE: return Bounded("string", id._u.string_ldefn.bound);
      case DDS_XTypes_TI_PLAIN_SEQUENCE_SMALL:
        return Sequence(*id._u.seq_sdefn.element_identifier, id._u.seq_sdefn.bound);
      case DDS_XTypes_TI_PLAIN_SEQUENCE_LARGE:
        return Sequence(*id._u.seq_ldefn.element_identifier, id._u.seq_ldefn.bound);
      case DDS_XTypes_EK_COMPLETE: {
        const auto found = objects_.find(Hash(id));
        if (found == objects_.end()) return "?";
        const DDS_XTypes_CompleteTypeObject& o = *found->second;
        if (o._d == DDS_XTypes_TK_SEQUENCE)
          return Sequence(o._u.sequence_type.element.common.type, o._u.sequence_type.header.common.bound);
        return NameOf(o);
      }
      default: return "kind " + std::to_string(id._d);
    }
  }

  // A bound of 0 means unbounded: "string" for 0, "string<256>" for 256.
  static std::string Bounded(const char* kind, uint32_t bound) {
    return bound == 0 ? kind : std::string(kind) + "<" + std::to_string(bound) + ">";
  }

  // The element type is resolved recursively, so sequence<string<64>, 64> comes out whole; a bound
  // of 0 omits the second argument.
  std::string Sequence(const DDS_XTypes_TypeIdentifier& element, uint32_t bound) const {
    return "sequence<" + Type(element) + (bound == 0 ? "" : ", " + std::to_string(bound)) + ">";
  }

  // Only the final flag is tested, so appendable and mutable types both print " not final".
  static const char* Extensibility(uint16_t flags) {
    return (flags & DDS_XTypes_IS_FINAL) != 0 ? " final" : " not final";
  }

  std::string Line(const DDS_XTypes_CompleteTypeObject& o) const {
    std::string line;
    switch (o._d) {
      case DDS_XTypes_TK_ALIAS:
        return "alias " + NameOf(o) + " = " + Type(o._u.alias_type.body.common.related_type);
      case DDS_XTypes_TK_ENUM: {
        line = "enum " + NameOf(o) + " {";
        const auto& literals = o._u.enumerated_type.literal_seq;
        for (uint32_t i = 0; i < literals._length; ++i)
          line += (i ? ", " : "") + std::to_string(literals._buffer[i].common.value) + " " +
                  literals._buffer[i].detail.name;
        return line + "}";
      }
      case DDS_XTypes_TK_STRUCTURE: {
        const auto& s = o._u.struct_type;
        line = "struct " + NameOf(o) + Extensibility(s.struct_flags) + " {";
        for (uint32_t i = 0; i < s.member_seq._length; ++i) {
          const auto& m = s.member_seq._buffer[i];
          // A key member is prefixed "key " from its member flags; members are separated by "; ".
          line += std::string(i ? "; " : "") + ((m.common.member_flags & DDS_XTypes_IS_KEY) ? "key " : "") +
                  m.detail.name + " " + Type(m.common.member_type_id);
        }
        return line + "}";
      }
      case DDS_XTypes_TK_UNION: {
        const auto& u = o._u.union_type;
        line = "union " + NameOf(o) + Extensibility(u.union_flags) + " switch (" +
               Type(u.discriminator.common.type_id) + ") {";
        for (uint32_t i = 0; i < u.member_seq._length; ++i) {
          const auto& m = u.member_seq._buffer[i];
          line += i ? "; " : "";
          // Several labels of one member are joined by commas; a member with no labels prints just
          // ": name type".
          for (uint32_t l = 0; l < m.common.label_seq._length; ++l)
            line += (l ? "," : "") + std::to_string(m.common.label_seq._buffer[l]);
          line += std::string(": ") + m.detail.name + " " + Type(m.common.type_id);
        }
        return line + "}";
      }
      // Other kinds, such as the anonymous sequence objects, get no line of their own.
      default: return "";
    }
  }

  ddsi_typemap_t* map_ = nullptr;
  // Keyed by equivalence hash, pointing into map_.
  std::map<std::string, const DDS_XTypes_CompleteTypeObject*> objects_;
  // Keyed by type name, so All() lists the lines sorted by name.
  std::map<std::string, std::string> lines_;
};

}  // namespace quarn_test
