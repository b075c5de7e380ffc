#!/usr/bin/env python3
"""Generates the object interface's declarations from com/typelib/type_library.decl.

    gen_typelib.py SOURCE OUTPUT_DIR

The source's format and the files written below OUTPUT_DIR are described at the source's top
(main() below names them); a file whose text did not change is left untouched, so nothing
rebuilds for nothing.
The generator refuses a source it cannot make sense of with "SOURCE:LINE: what is wrong" and a
non-zero exit, so a mistake stops the build instead of reaching a header.
"""

import os
import re
import sys

# Attributes each kind of record accepts; a new column starts here.
KNOWN_ATTRIBUTES = {
    "library": {"libid", "version", "lcid", "syskind", "help", "helpfile"},
    "enum": {"guid", "help", "first-message"},
    "value": set(),
    "interface": {"iid", "help", "gate"},
    # The wrapper's row: init=no skips the initialisation check, gate=FAMILY refuses the call for
    # a model of that family (gate=no lifts the interface's gate), sim=cached|constant|ignored
    # with default=VALUE answers while simulating, body=NAME (or NAME() for a body that takes no
    # arguments) names the body when it is not <Interface>_<member>.
    "member": {"help", "init", "gate", "sim", "default", "body"},
    "coclass": {"clsid", "classinfo"},
    "implements": set(),
}

HELP_LIMIT = 255
BASE_TYPES = {"VARIANT_BOOL": "Bool", "long": "Long", "double": "Double", "BSTR": "String"}
C_BASE_TYPES = {"VARIANT_BOOL": "VARIANT_BOOL", "long": "LONG", "double": "DOUBLE", "BSTR": "BSTR"}
GUID_RE = re.compile(r"^\{([0-9A-Fa-f]{8})-([0-9A-Fa-f]{4})-([0-9A-Fa-f]{4})-([0-9A-Fa-f]{4})-([0-9A-Fa-f]{12})\}$")
NAME_RE = re.compile(r"^[A-Za-z_]\w*$")


class SourceError(Exception):
    def __init__(self, line, text):
        super().__init__(f"{line}: {text}")


# ---- Reading ----------------------------------------------------------------------------------

def strip_comment(text):
    quoted = False
    escaped = False
    for i, c in enumerate(text):
        if escaped:
            escaped = False
        elif c == "\\" and quoted:
            escaped = True
        elif c == '"':
            quoted = not quoted
        elif c == "#" and not quoted:
            return text[:i]
    return text


def logical_lines(path):
    """(first line number, text) of every record, comments removed and continuations joined."""
    with open(path, encoding="utf-8") as f:
        raw = f.read().split("\n")
    pending, start = "", 0
    for number, line in enumerate(raw, 1):
        line = strip_comment(line).rstrip()
        if not pending:
            start = number
        if line.endswith("\\"):
            pending += line[:-1] + " "
            continue
        text = (pending + line).strip()
        pending = ""
        if text:
            yield start, text


TOKEN_RE = re.compile(r'\s*(?:([A-Za-z][\w-]*)=(?:"((?:[^"\\]|\\.)*)"|(\S+))|(\S+))')


def unescape(text):
    return re.sub(r"\\(.)", r"\1", text)


def tokens(line, text):
    """Plain words and key=value attributes of a record's text."""
    words, attributes = [], {}
    at = 0
    while at < len(text):
        m = TOKEN_RE.match(text, at)
        if not m or m.end() == at:
            break
        at = m.end()
        key, quoted, plain, word = m.groups()
        if key:
            if key in attributes:
                raise SourceError(line, f"attribute {key} given twice")
            attributes[key] = unescape(quoted) if quoted is not None else plain
        elif word is not None:
            if word.startswith('"'):
                raise SourceError(line, f"text without an attribute name: {word}")
            words.append(word)
    return words, attributes


def check_attributes(line, kind, attributes):
    unknown = set(attributes) - KNOWN_ATTRIBUTES[kind]
    if unknown:
        raise SourceError(line, f"{kind} does not know the attribute(s) {', '.join(sorted(unknown))}")


def parse_guid(line, text):
    m = GUID_RE.match(text or "")
    if not m:
        raise SourceError(line, f"not a GUID in braces: {text}")
    return text.upper()


class Library:
    def __init__(self, line, name, imported, attributes):
        self.line, self.name, self.imported = line, name, imported
        self.libid = parse_guid(line, attributes["libid"]) if "libid" in attributes else None
        if not imported and not self.libid:
            raise SourceError(line, f"library {name} needs a libid")
        version = attributes.get("version", "0.0")
        m = re.match(r"^(\d+)\.(\d+)$", version)
        if not m:
            raise SourceError(line, f"version is MAJOR.MINOR: {version}")
        self.major, self.minor = int(m.group(1)), int(m.group(2))
        self.lcid = int(attributes.get("lcid", "0"), 0)
        self.syskind = attributes.get("syskind", "")
        self.help = attributes.get("help", "")
        self.helpfile = attributes.get("helpfile", "")
        self.enums, self.interfaces = [], []


class Enum:
    def __init__(self, line, name, library, attributes):
        self.line, self.name, self.library = line, name, library
        self.guid = parse_guid(line, attributes.get("guid"))
        self.help = attributes.get("help", "")
        self.first_message = int(attributes.get("first-message", "-1"))
        self.values = []


class Param:
    def __init__(self, direction, type_name, name):
        self.direction, self.type_name, self.name = direction, type_name, name


class Member:
    def __init__(self, line, name, params, attributes):
        self.line, self.name, self.params = line, name, params
        self.help = attributes.get("help", "")
        self.attributes = attributes
        if name.startswith("get_"):
            self.kind, self.property = "Get", name[4:]
        elif name.startswith("put_"):
            self.kind, self.property = "Put", name[4:]
        else:
            self.kind, self.property = "Method", ""


class Interface:
    def __init__(self, line, name, base, library, attributes):
        self.line, self.name, self.base_name, self.library = line, name, base, library
        self.iid = parse_guid(line, attributes.get("iid"))
        self.help = attributes.get("help", "")
        self.gate = attributes.get("gate", "")
        self.members = []
        self.base = None


class Coclass:
    def __init__(self, line, name, attributes):
        self.line, self.name = line, name
        self.clsid = parse_guid(line, attributes.get("clsid"))
        self.classinfo = attributes.get("classinfo", "no") == "yes"
        self.interfaces = []


MEMBER_RE = re.compile(r"^(\w+)\(([^)]*)\)\s*(.*)$")
VALUE_RE = re.compile(r"^(\w+)\s*=\s*(-?\d+)\s*(.*)$")


def parse_params(line, text):
    params = []
    if not text.strip():
        return params
    for part in text.split(","):
        words = part.split()
        if len(words) not in (2, 3) or words[0] not in ("in", "out", "inout"):
            raise SourceError(line, f"a parameter is 'direction type [name]': {part.strip()}")
        params.append(Param(words[0], words[1], words[2] if len(words) == 3 else ""))
    return params


def trailing_attributes(line, kind, rest):
    """The attributes after a member's signature or an enumeration value: nothing else may follow."""
    words, attributes = tokens(line, rest)
    if words:
        raise SourceError(line, f"unexpected words after the {kind}: {' '.join(words)}")
    check_attributes(line, kind, attributes)
    return attributes


def parse(path):
    libraries, coclasses = [], []
    block = None  # the record that indented lines belong to
    for line, text in logical_lines(path):
        words, attributes = tokens(line, text)
        keyword = words[0] if words else ""
        where = f"{path}:{line}"
        try:
            if keyword == "library":
                check_attributes(line, "library", attributes)
                if len(words) not in (2, 3) or (len(words) == 3 and words[2] != "imported"):
                    raise SourceError(line, "library NAME [imported] attributes...")
                block = Library(line, words[1], len(words) == 3, attributes)
                libraries.append(block)
            elif keyword == "enum":
                check_attributes(line, "enum", attributes)
                if len(words) != 2 or not libraries:
                    raise SourceError(line, "enum NAME attributes..., inside a library")
                block = Enum(line, words[1], libraries[-1], attributes)
                libraries[-1].enums.append(block)
            elif keyword == "interface":
                check_attributes(line, "interface", attributes)
                if len(words) != 4 or words[2] != ":" or not libraries:
                    raise SourceError(line, "interface NAME : BASE attributes..., inside a library")
                block = Interface(line, words[1], words[3], libraries[-1], attributes)
                libraries[-1].interfaces.append(block)
            elif keyword == "coclass":
                check_attributes(line, "coclass", attributes)
                if len(words) != 2:
                    raise SourceError(line, "coclass NAME attributes...")
                block = Coclass(line, words[1], attributes)
                coclasses.append(block)
            elif isinstance(block, Interface) and MEMBER_RE.match(text):
                name, params, rest = MEMBER_RE.match(text).groups()
                member_attributes = trailing_attributes(line, "member", rest)
                block.members.append(Member(line, name, parse_params(line, params), member_attributes))
            elif isinstance(block, Enum) and VALUE_RE.match(text):
                name, value, rest = VALUE_RE.match(text).groups()
                trailing_attributes(line, "value", rest)
                block.values.append((name, int(value), line))
            elif isinstance(block, Coclass) and len(words) == 1 and not attributes:
                block.interfaces.append((words[0], line))
            else:
                raise SourceError(line, f"cannot read this line here: {text}")
        except SourceError as e:
            raise SystemExit(f"{path}:{e}")
        except KeyError as e:
            raise SystemExit(f"{where}: missing attribute {e}")
    return libraries, coclasses


# ---- Checking and deriving --------------------------------------------------------------------

class TypeLibrary:
    def __init__(self, path):
        self.path = path
        self.libraries, self.coclasses = parse(path)
        self.enums = [e for lib in self.libraries for e in lib.enums]
        self.interfaces = [i for lib in self.libraries for i in lib.interfaces]
        try:
            self.check_and_derive()
        except SourceError as e:
            raise SystemExit(f"{path}:{e}")

    def check_and_derive(self):
        names, guids = {}, {}

        def unique_name(line, name):
            if not NAME_RE.match(name):
                raise SourceError(line, f"not a name: {name}")
            if name in names:
                raise SourceError(line, f"{name} is declared twice (first at line {names[name]})")
            names[name] = line

        def unique_guid(line, guid):
            if guid in guids:
                raise SourceError(line, f"{guid} is used twice (first at line {guids[guid]})")
            guids[guid] = line

        for lib in self.libraries:
            unique_name(lib.line, lib.name)
            if lib.libid:
                unique_guid(lib.line, lib.libid)
        self.enum_index = {}
        for e in self.enums:
            unique_name(e.line, e.name)
            unique_guid(e.line, e.guid)
            if not e.values:
                raise SourceError(e.line, f"enum {e.name} has no values")
            for value_name, value, line in e.values:
                unique_name(line, value_name)
                if not -2**31 <= value < 2**31:
                    raise SourceError(line, f"{value_name} does not fit 32 bits")
            self.enum_index[e.name] = len(self.enum_index)
        self.interface_index = {}
        for i in self.interfaces:
            unique_name(i.line, i.name)
            unique_guid(i.line, i.iid)
            if i.base_name != "IUnknown":
                if i.base_name not in self.interface_index:
                    raise SourceError(i.line, f"the base {i.base_name} must be declared before {i.name}")
                i.base = self.interfaces[self.interface_index[i.base_name]]
            self.interface_index[i.name] = len(self.interface_index)
        for c in self.coclasses:
            unique_name(c.line, c.name)
            unique_guid(c.line, c.clsid)

        for i in self.interfaces:
            self.check_interface(i)
        self.derive_slots_and_dispids()
        self.check_coclasses()

    def check_type(self, line, type_name):
        if type_name in BASE_TYPES or type_name in self.enum_index or type_name in self.interface_index:
            return
        raise SourceError(line, f"unknown type {type_name}")

    def check_interface(self, interface):
        seen = {m.name: "a base" for m in self.vtable(interface.base)} if interface.base else {}
        gets = {}
        for m in interface.members:
            if not NAME_RE.match(m.name):
                raise SourceError(m.line, f"not a member name: {m.name}")
            if m.name in seen:
                raise SourceError(m.line, f"{interface.name} already has a member {m.name}")
            seen[m.name] = m.line
            for p in m.params:
                self.check_type(m.line, p.type_name)
                if p.direction == "in" and not p.name and m.kind != "Put":
                    raise SourceError(m.line, f"a parameter of {m.name} has no name")
            if m.kind == "Get":
                if not m.params or m.params[-1].direction != "out" or m.params[-1].name != "Val" \
                        or any(p.direction != "in" for p in m.params[:-1]):
                    raise SourceError(m.line, f"{m.name}: a get takes in parameters, then out Val")
                gets[m.property] = m
            elif m.kind == "Put":
                if len(m.params) != 1 or m.params[0].direction != "in" or m.params[0].name:
                    raise SourceError(m.line, f"{m.name}: a put takes one unnamed in value")
                get = gets.get(m.property)
                if get is None:
                    raise SourceError(m.line, f"{m.name} needs get_{m.property} before it")
                if get.params[-1].type_name != m.params[0].type_name:
                    raise SourceError(m.line, f"{m.name} and get_{m.property} disagree on the type")
                if m.help:
                    raise SourceError(m.line, f"{m.name} shares the help string of get_{m.property}")
                m.help = get.help
            elif any(p.direction == "out" for p in m.params[:-1]):
                raise SourceError(m.line, f"{m.name}: only the last parameter may be out (retval)")
            if len(m.help) > HELP_LIMIT:
                m.help = m.help[:HELP_LIMIT]
            self.derive_row(interface, m)
        if interface.library.imported and (interface.help or any(m.help for m in interface.members)):
            raise SourceError(interface.line, f"{interface.name} is imported: its help strings are its library's")

    def derive_row(self, interface, m):
        """The wrapper row of a member: its checks, its simulated answer and its body."""
        a = m.attributes
        init = a.get("init", "yes")
        if init not in ("yes", "no"):
            raise SourceError(m.line, f"init is yes or no: {init}")
        m.init_check = init == "yes"
        gate = a.get("gate", interface.gate)
        m.gate = "" if gate == "no" else gate
        if m.gate and not NAME_RE.match(m.gate):
            raise SourceError(m.line, f"gate names a model family: {m.gate}")
        m.sim = a.get("sim", "none")
        if m.sim not in ("none", "cached", "constant", "ignored"):
            raise SourceError(m.line, f"sim is cached, constant or ignored: {m.sim}")
        allowed = {"none": (), "cached": ("Get", "Put"), "constant": ("Get",), "ignored": ("Put",)}
        if m.sim != "none" and m.kind not in allowed[m.sim]:
            raise SourceError(m.line, f"{m.name}: sim={m.sim} is for a {' or '.join(allowed[m.sim]).lower()}")
        needs_default = m.sim in ("constant",) or (m.sim == "cached" and m.kind == "Get")
        if needs_default != ("default" in a):
            raise SourceError(m.line, f"{m.name}: default= goes with sim=cached on a get and sim=constant")
        m.default = None
        if needs_default:
            m.default = self.parse_default(m.line, m.params[-1].type_name, a["default"])
        body = a.get("body", f"{interface.name}_{m.name}")
        m.body_takes_arguments = not body.endswith("()")
        m.body = body[:-2] if body.endswith("()") else body
        if not NAME_RE.match(m.body):
            raise SourceError(m.line, f"body names a function: {body}")

    def parse_default(self, line, type_name, text):
        """(integer, real, text) of a simulated answer of the get's value type."""
        try:
            if type_name == "VARIANT_BOOL":
                if text not in ("true", "false"):
                    raise ValueError
                return (-1 if text == "true" else 0, 0.0, "")
            if type_name == "long" or type_name in self.enum_index:
                value = int(text, 0)
                if not -2**31 <= value < 2**31:
                    raise ValueError
                return (value, 0.0, "")
            if type_name == "double":
                return (0, float(text), "")
            if type_name == "BSTR":
                return (0, 0.0, text)
        except ValueError:
            pass
        raise SourceError(line, f"default={text} is not a value of type {type_name}")

    def vtable(self, interface):
        """Members of the interface's table of functions after IUnknown, the base's first."""
        if interface is None:
            return []
        return self.vtable(interface.base) + interface.members

    def level(self, interface):
        return 1 if interface.base is None else 1 + self.level(interface.base)

    def derive_slots_and_dispids(self):
        for i in self.interfaces:
            i.first_slot = 3 + len(self.vtable(i.base))
            dispid_of_get = {}
            for position, m in enumerate(i.members):
                m.interface = i
                m.slot = i.first_slot + position
                if i.library.imported:
                    m.dispid = None
                elif m.kind == "Put":
                    m.dispid = dispid_of_get[m.property]
                else:
                    m.dispid = 0x60000000 + (self.level(i) << 16) + position
                    if m.kind == "Get":
                        dispid_of_get[m.property] = m.dispid

    def check_coclasses(self):
        carried = {}
        for c in self.coclasses:
            if not c.interfaces:
                raise SourceError(c.line, f"coclass {c.name} implements nothing")
            c.interface_list = []
            for name, line in c.interfaces:
                if name not in self.interface_index:
                    raise SourceError(line, f"unknown interface {name}")
                if name in carried:
                    raise SourceError(line, f"{name} is already carried by {carried[name]}")
                carried[name] = c.name
                c.interface_list.append(self.interfaces[self.interface_index[name]])
            # Positions in object order, then the lookup order of QueryInterface: each position
            # answers its own identifier and its bases', unless an earlier position answers them.
            c.positions = [("SupportErrorInfo", None)]
            c.interface_map = [("IID_ISupportErrorInfo", 0)]
            if c.classinfo:
                c.positions.append(("ProvideClassInfo2", None))
                c.interface_map += [("IID_IProvideClassInfo", 1), ("IID_IProvideClassInfo2", 1)]
            answered = set()
            for interface in c.interface_list:
                position = len(c.positions)
                c.positions.append(("Interface", interface))
                chain = []
                walk = interface
                while walk is not None:
                    chain.append(walk)
                    walk = walk.base
                for answer in chain:
                    if answer.name not in answered:
                        answered.add(answer.name)
                        c.interface_map.append((f"IID_{answer.name}", position))
            c.error_info_iids = [iid for iid, _ in c.interface_map if iid != "IID_ISupportErrorInfo"]

    def members(self):
        return [m for i in self.interfaces for m in i.members]


# ---- Writing helpers --------------------------------------------------------------------------

def c_string(text):
    return '"' + text.replace("\\", "\\\\").replace('"', '\\"') + '"'


def guid_fields(guid):
    """Data1, Data2, Data3 and the eight bytes of Data4 of a GUID, as C literals."""
    d1, d2, d3, d4a, d4b = GUID_RE.match(guid).groups()
    data4 = d4a + d4b
    return f"0x{d1}", f"0x{d2}", f"0x{d3}", ", ".join(f"0x{data4[i:i + 2]}" for i in range(0, 16, 2))


def guid_parts(guid):
    return ", ".join(guid_fields(guid))


def guid_initializer(guid):
    d1, d2, d3, data4 = guid_fields(guid)
    return f"{{{d1}, {d2}, {d3}, {{{data4}}}}}"


def define_guid(name, guid):
    return f"QUARN_DEFINE_GUID({name}, {guid_parts(guid)});"


GENERATED_NOTICE = "Generated by com/typelib/gen_typelib.py from com/typelib/type_library.decl; edit that file."


class Writer:
    def __init__(self, tl):
        self.tl = tl

    def value_type(self, type_name):
        if type_name in C_BASE_TYPES:
            return C_BASE_TYPES[type_name]
        if type_name in self.tl.interface_index:
            return type_name + "*"
        return type_name

    def param_type(self, p):
        t = self.value_type(p.type_name)
        return t if p.direction == "in" else t + "*"

    @staticmethod
    def param_name(p):
        return p.name or "val"

    def params_decl(self, member):
        return ", ".join(f"{self.param_type(p)} {self.param_name(p)}" for p in member.params)

    # -- public headers

    def enums_header(self, lib):
        guard = f"QUARNPLATFORM_{lib.name.upper()}ENUMS_H"
        out = [f"#ifndef {guard}", f"#define {guard}", f"/* {GENERATED_NOTICE}",
               f" *", f" * The enumerations of {lib.name}: 32-bit signed values, passed unchanged as",
               " * 32-bit integers by the object and C interfaces. */", "",
               "#include <stdint.h>", ""]
        for e in lib.enums:
            if e.help:
                out.append(f"/* {e.help} */")
            body = [f"  {name} = {value}," for name, value, _ in e.values]
            body[-1] = body[-1].rstrip(",")
            out += ["#ifdef __cplusplus", f"enum {e.name} : int32_t {{", *body, "};",
                    "#else", f"typedef enum {e.name} {{", *body, f"}} {e.name};", "#endif", ""]
        out.append(f"#endif /* {guard} */")
        return "\n".join(out) + "\n"

    def library_header(self, lib):
        guard = f"QUARNPLATFORM_{lib.name.upper()}_H"
        out = [f"#ifndef {guard}", f"#define {guard}", f"/* {GENERATED_NOTICE}", " *"]
        if lib.imported:
            out.append(f" * The interfaces of {lib.name} that the driver implements.")
        else:
            out.append(f" * {lib.help}: identifiers, enumerations, error codes and interfaces.")
        out += [" * Each interface is a C++ abstract struct and, for C, a struct whose lpVtbl points at a",
                " * table of functions in the same order: IUnknown's three, the base's, then its own.",
                " * long is LONG (32 bits); out values are pointers to the caller's variables. */", "",
                '#include "QuarnPlatform/com_base.h"']
        # The driver's own library brings the runtime a program creates it and reads errors with.
        if not lib.imported:
            out.append('#include "QuarnPlatform/com_runtime.h"')
        # The driver's own library imports every imported one; an imported one includes what its
        # interfaces refer to.
        referenced = {other.name for other in self.tl.libraries if other.imported and not lib.imported}
        for i in lib.interfaces:
            if i.base and i.base.library is not lib:
                referenced.add(i.base.library.name)
            for m in i.members:
                for p in m.params:
                    if p.type_name in self.tl.interface_index:
                        other = self.tl.interfaces[self.tl.interface_index[p.type_name]].library
                        if other is not lib:
                            referenced.add(other.name)
        for other in self.tl.libraries:
            if other.name in referenced:
                out.append(f'#include "QuarnPlatform/{other.name}.h"')
        if lib.enums:
            out.append(f'#include "QuarnPlatform/{lib.name}Enums.h"')
        out.append("")
        if lib.libid:
            out += [f"/* {lib.name} {lib.major}.{lib.minor} */", define_guid(f"LIBID_{lib.name}", lib.libid), ""]
            for c in self.tl.coclasses:
                out.append(define_guid(f"CLSID_{c.name}", c.clsid))
            out.append("")
        for i in lib.interfaces:
            out.append(define_guid(f"IID_{i.name}", i.iid))
        out += ["", "#ifdef __cplusplus"]
        out += [f"struct {i.name};" for i in lib.interfaces]
        out.append("")
        for i in lib.interfaces:
            if i.help:
                out.append(f"// {i.help}")
            out.append(f"struct {i.name} : {i.base_name} {{")
            for m in i.members:
                if m.help and m.kind != "Put":
                    out.append(f"  // {m.help}")
                out.append(f"  virtual HRESULT {m.name}({self.params_decl(m)}) = 0;")
            out += ["", " protected:", f"  ~{i.name}() = default;", "};", ""]
        out.append("#else")
        out += [f"typedef struct {i.name} {i.name};" for i in lib.interfaces]
        out.append("")
        for i in lib.interfaces:
            out.append(f"typedef struct {i.name}Vtbl {{")
            out += [f"  HRESULT (*QueryInterface)({i.name}* self, REFIID riid, void** object);",
                    f"  ULONG (*AddRef)({i.name}* self);",
                    f"  ULONG (*Release)({i.name}* self);"]
            for m in self.tl.vtable(i):
                params = self.params_decl(m)
                out.append(f"  HRESULT (*{m.name})({i.name}* self{', ' + params if params else ''});")
            out += [f"}} {i.name}Vtbl;", f"struct {i.name} {{", f"  const {i.name}Vtbl* lpVtbl;", "};", ""]
        out += ["#endif", "", f"#endif /* {guard} */"]
        return "\n".join(out) + "\n"

    # -- metadata

    def type_library_data(self):
        tl = self.tl
        out = ["#pragma once", f"// {GENERATED_NOTICE}", "//",
               "// The metadata tables of the object interface and the identifiers of its members; the",
               "// shapes are in com/typelib/metadata.h.", "",
               '#include "platform/com.h"', '#include "platform/type_library.h"']
        out += [f'#include "QuarnPlatform/{lib.name}.h"' for lib in tl.libraries]
        out += ['#include "com/typelib/metadata.h"', ""]

        out.append("// One per member of every interface, named by the declaring interface and the member.")
        out.append("enum class ComMethod : uint16_t {")
        out += [f"  {m.interface.name}_{m.name}," for m in tl.members()]
        out += ["};", f"inline constexpr size_t kComMethodCount = {len(tl.members())};", ""]

        out.append("enum class InterfaceId : uint16_t {")
        out += [f"  {i.name}," for i in tl.interfaces]
        out += ["};", f"inline constexpr size_t kInterfaceCount = {len(tl.interfaces)};", ""]
        out.append("enum class ClassId : uint8_t {")
        out += [f"  {c.name}," for c in tl.coclasses]
        out += ["};", f"inline constexpr size_t kClassCount = {len(tl.coclasses)};", ""]

        out.append("inline constexpr LibraryInfo kLibraries[] = {")
        for lib in tl.libraries:
            libid = f"&LIBID_{lib.name}" if lib.libid else "nullptr"
            out.append(f"    {{{c_string(lib.name)}, {'true' if lib.imported else 'false'}, {libid}, "
                       f"{lib.major}, {lib.minor}, 0x{lib.lcid:x}, {c_string(lib.syskind)}, "
                       f"{c_string(lib.help)}, {c_string(lib.helpfile)}}},")
        out += ["};", ""]

        lib_index = {lib.name: n for n, lib in enumerate(tl.libraries)}
        out.append("inline constexpr EnumValueInfo kEnumValues[] = {")
        first_value = []
        for e in tl.enums:
            first_value.append(sum(len(x.values) for x in tl.enums[:len(first_value)]))
            out += [f"    {{{c_string(name)}, {value}}}," for name, value, _ in e.values]
        out += ["};", ""]
        out.append("inline constexpr EnumInfo kEnums[] = {")
        for e, first in zip(tl.enums, first_value):
            out.append(f"    {{{c_string(e.name)}, {guid_initializer(e.guid)}, {c_string(e.help)}, "
                       f"{lib_index[e.library.name]}, {e.first_message}, {{kEnumValues + {first}, {len(e.values)}}}}},")
        out += ["};", ""]

        out.append("inline constexpr ParamInfo kParams[] = {")
        param_at, count = {}, 0
        for m in tl.members():
            param_at[id(m)] = count
            for p in m.params:
                if p.type_name in BASE_TYPES:
                    vt, index = BASE_TYPES[p.type_name], -1
                elif p.type_name in tl.enum_index:
                    vt, index = "Enum", tl.enum_index[p.type_name]
                else:
                    vt, index = "Interface", tl.interface_index[p.type_name]
                direction = {"in": "In", "out": "Out", "inout": "InOut"}[p.direction]
                out.append(f"    {{{c_string(p.name)}, ValueType::{vt}, Direction::{direction}, {index}}},"
                           f"  // {m.interface.name}::{m.name}")
                count += 1
        if count == 0:
            out.append("    {}")
        out += ["};", ""]

        out.append("// Indexed by ComMethod.")
        out.append("inline constexpr MemberInfo kMembers[] = {")
        for m in tl.members():
            dispid = f"0x{m.dispid:08X}" if m.dispid is not None else "kNoDispId"
            out.append(f"    {{{c_string(m.name)}, {c_string(m.property)}, MemberKind::{m.kind}, "
                       f"{tl.interface_index[m.interface.name]}, {m.slot}, {dispid}, {c_string(m.help)}, "
                       f"{{kParams + {param_at[id(m)]}, {len(m.params)}}}}},")
        out += ["};", ""]

        out.append("// The wrappers' rows, indexed by ComMethod.")
        out.append("inline constexpr WrapperRow kWrapperRows[] = {")
        sims = {"none": "None", "cached": "Cached", "constant": "Constant", "ignored": "Ignored"}
        for m in tl.members():
            integer, real, text = m.default if m.default is not None else (0, 0.0, "")
            out.append(f"    {{{'true' if m.init_check else 'false'}, {c_string(m.gate)}, "
                       f"Simulation::{sims[m.sim]}, {{{integer}, {real!r}, {c_string(text)}}}, "
                       f"{c_string(m.body)}, {'true' if m.body_takes_arguments else 'false'}}},"
                       f"  // {m.interface.name}::{m.name}")
        out += ["};", ""]

        out.append("// Indexed by InterfaceId.")
        out.append("inline constexpr InterfaceInfo kInterfaces[] = {")
        first_member = 0
        for i in tl.interfaces:
            base = tl.interface_index[i.base.name] if i.base else -1
            out.append(f"    {{{c_string(i.name)}, &IID_{i.name}, {base}, {lib_index[i.library.name]}, "
                       f"{i.first_slot}, {c_string(i.help)}, {{kMembers + {first_member}, {len(i.members)}}}}},")
            first_member += len(i.members)
        out += ["};", ""]

        for c in tl.coclasses:
            out.append(f"inline constexpr uint16_t k{c.name}Interfaces[] = {{"
                       + ", ".join(str(tl.interface_index[i.name]) for i in c.interface_list) + "};")
            positions = []
            for kind, interface in c.positions:
                index = tl.interface_index[interface.name] if interface else -1
                positions.append(f"{{PositionKind::{kind}, {index}}}")
            out.append(f"inline constexpr PositionInfo k{c.name}Positions[] = {{" + ", ".join(positions) + "};")
            out.append(f"inline constexpr const IID* k{c.name}ErrorInfoIids[] = {{"
                       + ", ".join(f"&{iid}" for iid in c.error_info_iids) + "};")
        out.append("")
        out.append("// Indexed by ClassId.")
        out.append("inline constexpr ClassInfo kClasses[] = {")
        for c in tl.coclasses:
            out.append(f"    {{{c_string(c.name)}, &CLSID_{c.name}, {'true' if c.classinfo else 'false'}, "
                       f"k{c.name}Interfaces, k{c.name}Positions, k{c.name}ErrorInfoIids}},")
        out += ["};", ""]

        own = next(lib for lib in tl.libraries if not lib.imported)
        syskind = {"win32": "SYS_WIN32", "win64": "SYS_WIN64"}.get(own.syskind)
        if syskind is None:
            raise SystemExit(f"{tl.path}:{own.line}: syskind is win32 or win64")
        out.append(f"// {own.name} as the platform's type libraries describe it: its enumerations, its")
        out.append("// interfaces (for OLE Automation) and its classes (creatable).")
        out.append("inline constexpr TypeInfoDescription kTypeDescriptions[] = {")
        for e in own.enums:
            out.append(f"    {{{guid_initializer(e.guid)}, {c_string(e.name)}, TKIND_ENUM, 0, "
                       f"{c_string(e.help) if e.help else 'nullptr'}, 0, 0}},")
        for i in own.interfaces:
            out.append(f"    {{IID_{i.name}, {c_string(i.name)}, TKIND_INTERFACE, TYPEFLAG_FOLEAUTOMATION, "
                       f"{c_string(i.help) if i.help else 'nullptr'}, {len(i.members)}, 1}},")
        for c in tl.coclasses:
            out.append(f"    {{CLSID_{c.name}, {c_string(c.name)}, TKIND_COCLASS, TYPEFLAG_FCANCREATE, nullptr, 0, "
                       f"{len(c.interface_list)}}},")
        out += ["};", f"inline constexpr TypeLibDescription kTypeLibDescription = {{",
                f"    LIBID_{own.name}, {c_string(own.name)}, {own.major}, {own.minor}, 0x{own.lcid:x}, {syskind},",
                f"    {c_string(own.help)}, {c_string(own.helpfile)}, kTypeDescriptions}};", ""]
        return "\n".join(out) + "\n"

    # -- interface entries

    def interface_entries(self):
        tl = self.tl
        out = ["#pragma once", f"// {GENERATED_NOTICE}", "//",
               "// The interface entry stubs: for every interface, a class template whose methods are the",
               "// interface's table entries. Each entry turns the interface pointer into the object that",
               "// carries it and calls ComMethodWrapper<member, Object>::Call with the object and the",
               "// arguments unchanged. The member is the declaring interface's, so the entries IQuarnPlatform",
               "// inherits from IIviDriver call IIviDriver's wrappers. Then, per class, the class template",
               "// of its interface set: ISupportErrorInfo, IProvideClassInfo2 where the class has it, and",
               "// one entry class per interface, in object order, and the class's interface map for",
               "// ComObjectRoot (see com/typelib/class_entries.h).", "",
               '#include "com/typelib/class_entries.h"', "",
               "// The wrapper of one member, defined by the wrapper layer:",
               "//   template <ComMethod M, class Object> struct ComMethodWrapper {",
               "//     template <class... Args> static HRESULT Call(Object* object, Args... args);",
               "//   };",
               "template <ComMethod M, class Object>",
               "struct ComMethodWrapper;", ""]
        for i in tl.interfaces:
            out += [f"template <class Object>", f"class {i.name}Entries : public {i.name} {{", " public:"]
            for m in tl.vtable(i):
                args = ", ".join(["static_cast<Object*>(this)"] + [self.param_name(p) for p in m.params])
                out += [f"  HRESULT {m.name}({self.params_decl(m)}) override {{",
                        f"    return ComMethodWrapper<ComMethod::{m.interface.name}_{m.name}, Object>::Call({args});",
                        "  }"]
            out += ["", " protected:", f"  {i.name}Entries() = default;", f"  ~{i.name}Entries() = default;",
                    "};", ""]
        for c in tl.coclasses:
            bases = [f"SupportErrorInfoEntries<ClassId::{c.name}>"]
            if c.classinfo:
                bases.append(f"ProvideClassInfo2Entries<ClassId::{c.name}>")
            bases += [f"{i.name}Entries<Object>" for i in c.interface_list]
            out += ["template <class Object>", f"class {c.name}Interfaces"]
            out.append("    : " + ",\n      ".join(f"public {b}" for b in bases) + " {")
            out += [" public:", f"  static constexpr ClassId kClass = ClassId::{c.name};", "",
                    "  QUARN_DECLARE_IUNKNOWN", "",
                    "  // QueryInterface's lookup order (see platform/com_object.h).",
                    "  static std::span<const InterfaceEntry<Object>> InterfaceMap() {",
                    "    static constexpr InterfaceEntry<Object> map[] = {"]
            for iid, position in c.interface_map:
                out.append(f"        {{&{iid}, CastTo<Object, {bases[position]}>}},")
            out += ["    };", "    return map;", "  }", "",
                    "  // Every position's pointer (0-based, in object order), also of those QueryInterface",
                    "  // never hands out; no reference added.",
                    "  static IUnknown* Position(Object* object, size_t position) {",
                    "    switch (position) {"]
            for n, base in enumerate(bases):
                out.append(f"      case {n}: return CastTo<Object, {base}>(object);")
            out += ["      default: return nullptr;", "    }", "  }", "",
                    " protected:", f"  {c.name}Interfaces() = default;",
                    f"  ~{c.name}Interfaces() = default;", "};", ""]
        return "\n".join(out) + "\n"

    # -- the bodies the wrappers call

    def wrapper_bodies(self):
        tl = self.tl
        out = ["#pragma once", f"// {GENERATED_NOTICE}", "//",
               "// The body of every member as its wrapper calls it (the Body column of the wrapper rows):",
               "// ComMethodBody<M>::Call(object, args...) calls the object's member function of that name",
               "// with the COM arguments unchanged, or without them for a body declared as NAME().",
               "// ComMethodArgs<M> is the member's parameter list, for code that calls wrappers by row.", "",
               "#include <tuple>", "",
               '#include "QuarnPlatform/QuarnPlatformLib.h"', '#include "com/typelib/type_library.h"', "",
               "template <ComMethod M>", "struct ComMethodBody;", "template <ComMethod M>",
               "struct ComMethodArgs;", "",
               "#define QUARN_BODY(method, body) \\",
               "  template <> \\",
               "  struct ComMethodBody<ComMethod::method> { \\",
               "    template <class Object, class... Args> \\",
               "    static HRESULT Call(Object* object, Args... args) { return object->body(args...); } \\",
               "  };",
               "#define QUARN_BODY_WITHOUT_ARGUMENTS(method, body) \\",
               "  template <> \\",
               "  struct ComMethodBody<ComMethod::method> { \\",
               "    template <class Object, class... Args> \\",
               "    static HRESULT Call(Object* object, Args...) { return object->body(); } \\",
               "  };",
               "#define QUARN_ARGS(method, ...) \\",
               "  template <> \\",
               "  struct ComMethodArgs<ComMethod::method> { using Type = std::tuple<__VA_ARGS__>; };", ""]
        for m in tl.members():
            method = f"{m.interface.name}_{m.name}"
            macro = "QUARN_BODY" if m.body_takes_arguments else "QUARN_BODY_WITHOUT_ARGUMENTS"
            out.append(f"{macro}({method}, {m.body})")
            out.append(f"QUARN_ARGS({', '.join([method] + [self.param_type(p) for p in m.params])})")
        out += ["", "#undef QUARN_BODY", "#undef QUARN_BODY_WITHOUT_ARGUMENTS", "#undef QUARN_ARGS"]
        return "\n".join(out) + "\n"

    # -- a C caller for the tests

    def c_entry_calls_header(self):
        return "\n".join([
            "#ifndef QUARN_TESTS_C_ENTRY_CALLS_H", "#define QUARN_TESTS_C_ENTRY_CALLS_H",
            f"/* {GENERATED_NOTICE}", " *",
            " * A C caller of every interface entry, for the tests (c_entry_calls.c, compiled as C11).",
            " * CallEntryFromC calls table entry `slot` of the interface pointer `pointer` of the",
            " * interface kInterfaces[interfaceIndex] through the C view, by member name, with arguments",
            " * that tell their place i (0-based): an in long or enumeration 100 + i, an in double 0.5 + i,",
            " * an in VARIANT_BOOL VARIANT_TRUE for an even i and VARIANT_FALSE for an odd one, an in BSTR",
            " * texts[i], an out or in/out value the address of the field of `outs` of its type",
            " * (interfacePointer for an interface). CEntryOffset gives the entry's byte offset in the C",
            " * table (-1 for none). */", "",
            "#include <stddef.h>", "",
            '#include "QuarnPlatform/com_base.h"', "",
            "#ifdef __cplusplus", 'extern "C" {', "#endif", "",
            "struct CEntryOutputs {", "  VARIANT_BOOL boolValue;", "  LONG longValue;",
            "  DOUBLE doubleValue;", "  BSTR text;", "  void* interfacePointer;", "};", "",
            "HRESULT CallEntryFromC(void* pointer, int interfaceIndex, int slot, BSTR* texts,",
            "                       struct CEntryOutputs* outs);",
            "size_t CEntryOffset(int interfaceIndex, int slot);", "",
            "#ifdef __cplusplus", "}", "#endif", "", "#endif"]) + "\n"

    def c_entry_calls(self):
        tl = self.tl
        out = [f"/* {GENERATED_NOTICE} */", "",
               '#include "QuarnPlatform/QuarnPlatformLib.h"', '#include "tests/com/typelib/c_entry_calls.h"', "",
               "HRESULT CallEntryFromC(void* pointer, int interfaceIndex, int slot, BSTR* texts,",
               "                       struct CEntryOutputs* outs) {",
               "  (void)texts;", "  (void)outs;", "  switch (interfaceIndex) {"]
        for n, i in enumerate(tl.interfaces):
            out += [f"    case {n}: {{", f"      {i.name}* self = ({i.name}*)pointer;", "      switch (slot) {"]
            for m in tl.vtable(i):
                args = ["self"]
                for place, p in enumerate(m.params):
                    if p.direction != "in":
                        field = {"VARIANT_BOOL": "boolValue", "long": "longValue", "double": "doubleValue",
                                 "BSTR": "text"}.get(p.type_name)
                        if field is None and p.type_name in tl.enum_index:
                            field = "longValue"
                        if field is None:
                            args.append(f"({self.param_type(p)})&outs->interfacePointer")
                        elif p.type_name in tl.enum_index:
                            args.append(f"({self.param_type(p)})&outs->{field}")
                        else:
                            args.append(f"&outs->{field}")
                    elif p.type_name == "VARIANT_BOOL":
                        args.append("VARIANT_FALSE" if place % 2 else "VARIANT_TRUE")
                    elif p.type_name == "long":
                        args.append(f"{100 + place}")
                    elif p.type_name == "double":
                        args.append(f"{0.5 + place}")
                    elif p.type_name == "BSTR":
                        args.append(f"texts[{place}]")
                    elif p.type_name in tl.enum_index:
                        args.append(f"({p.type_name})({100 + place})")
                    else:
                        args.append("NULL")
                out.append(f"        case {m.slot}: return self->lpVtbl->{m.name}({', '.join(args)});")
            out += ["        default: return E_INVALIDARG;", "      }", "    }"]
        out += ["    default: return E_INVALIDARG;", "  }", "}", "",
                "size_t CEntryOffset(int interfaceIndex, int slot) {", "  switch (interfaceIndex) {"]
        for n, i in enumerate(tl.interfaces):
            out += [f"    case {n}:", "      switch (slot) {",
                    f"        case 0: return offsetof({i.name}Vtbl, QueryInterface);",
                    f"        case 1: return offsetof({i.name}Vtbl, AddRef);",
                    f"        case 2: return offsetof({i.name}Vtbl, Release);"]
            out += [f"        case {m.slot}: return offsetof({i.name}Vtbl, {m.name});" for m in tl.vtable(i)]
            out += ["        default: return (size_t)-1;", "      }"]
        out += ["    default: return (size_t)-1;", "  }", "}"]
        return "\n".join(out) + "\n"


def write_if_changed(path, text):
    try:
        with open(path, encoding="utf-8") as f:
            if f.read() == text:
                return
    except FileNotFoundError:
        pass
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path + ".tmp", "w", encoding="utf-8") as f:
        f.write(text)
    os.replace(path + ".tmp", path)


def main():
    if len(sys.argv) != 3:
        raise SystemExit(__doc__)
    source, out_dir = sys.argv[1], sys.argv[2]
    tl = TypeLibrary(source)
    w = Writer(tl)
    outputs = {}
    for lib in tl.libraries:
        if lib.enums:
            outputs[f"include/QuarnPlatform/{lib.name}Enums.h"] = w.enums_header(lib)
        outputs[f"include/QuarnPlatform/{lib.name}.h"] = w.library_header(lib)
    outputs["com/typelib/type_library_data.h"] = w.type_library_data()
    outputs["com/typelib/interface_entries.h"] = w.interface_entries()
    outputs["com/wrappers/wrapper_bodies.h"] = w.wrapper_bodies()
    outputs["tests/com/typelib/c_entry_calls.h"] = w.c_entry_calls_header()
    outputs["tests/com/typelib/c_entry_calls.c"] = w.c_entry_calls()
    for relative, text in outputs.items():
        write_if_changed(os.path.join(out_dir, relative), text)


if __name__ == "__main__":
    main()
