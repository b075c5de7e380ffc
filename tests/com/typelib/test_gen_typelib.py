#!/usr/bin/env python3
"""The generator refuses a declaration it cannot make sense of, naming the line, and keeps the
help strings within their limit. Run by ctest with the generator's path as the argument."""

import os
import subprocess
import sys
import tempfile
import unittest

GENERATOR = sys.argv.pop(1) if len(sys.argv) > 1 else "com/typelib/gen_typelib.py"

HEAD = """library Lib libid={11111111-2222-3333-4444-555555555555} version=1.2 lcid=0x409 syskind=win32
enum SomeEnum guid={11111111-2222-3333-4444-555555555556}
    SomeValue = 7
interface IBase : IUnknown iid={11111111-2222-3333-4444-555555555557} help="Base."
    get_Value(out long Val) help="The value."
    put_Value(in long)
"""


def generate(source):
    with tempfile.TemporaryDirectory() as out:
        path = os.path.join(out, "lib.decl")
        with open(path, "w", encoding="utf-8") as f:
            f.write(source)
        run = subprocess.run([sys.executable, GENERATOR, path, out], capture_output=True, text=True)
        data = None
        generated = os.path.join(out, "com/typelib/type_library_data.h")
        if run.returncode == 0:
            with open(generated, encoding="utf-8") as f:
                data = f.read()
        return run.returncode, run.stderr, data


class Refusals(unittest.TestCase):
    CASES = [
        # (what is wrong, text added after HEAD, line named, words of the message)
        ("unknown attribute", "    Reset() colour=red\n", 7, "does not know the attribute"),
        ("put without its get", "    put_Other(in long)\n", 7, "needs get_Other"),
        ("get without an out Val", "    get_Other(in long Index)\n", 7, "a get takes"),
        ("named put value", "    get_Other(out long Val)\n    put_Other(in long v)\n", 8, "unnamed"),
        ("put of another type", "    get_Other(out long Val)\n    put_Other(in double)\n", 8, "disagree"),
        ("unknown type", "    Method(in float Value)\n", 7, "unknown type float"),
        ("out before the end", "    Method(out long A, in long B)\n", 7, "only the last"),
        ("member twice", "    get_Value(out long Val)\n", 7, "already has a member"),
        ("guid used twice",
         "interface IOther : IUnknown iid={11111111-2222-3333-4444-555555555557}\n", 7, "used twice"),
        ("base declared later",
         "interface IOther : ILater iid={11111111-2222-3333-4444-555555555558}\n", 7, "must be declared"),
        ("coclass of an unknown interface",
         "coclass Thing clsid={11111111-2222-3333-4444-555555555559}\n    INowhere\n", 8,
         "unknown interface"),
        ("bad guid", "enum E guid={1234}\n    V = 1\n", 7, "not a GUID"),
        ("init neither yes nor no", "    Reset() init=maybe\n", 7, "init is yes or no"),
        ("constant answer of a put",
         "    get_Other(out long Val)\n    put_Other(in long) sim=constant default=1\n", 8,
         "sim=constant is for a get"),
        ("cached get without its default", "    get_Other(out long Val) sim=cached\n", 7,
         "default= goes with"),
        ("default of another type", "    get_Other(out VARIANT_BOOL Val) sim=constant default=1\n",
         7, "not a value of type VARIANT_BOOL"),
        ("body that is no name", "    Reset() body=a-b\n", 7, "body names a function"),
    ]

    def test_each_mistake_is_refused_with_its_line(self):
        for what, text, line, words in self.CASES:
            with self.subTest(what):
                code, err, _ = generate(HEAD + text)
                self.assertNotEqual(code, 0)
                self.assertIn(f"lib.decl:{line}:", err)
                self.assertIn(words, err)

    def test_a_sound_declaration_is_accepted(self):
        code, err, data = generate(HEAD + "    Reset()\n")
        self.assertEqual(code, 0, err)
        self.assertIn('{"Reset", "", MemberKind::Method, 0, 5, 0x60010002,', data)


class HelpStrings(unittest.TestCase):
    def test_help_is_cut_at_255_characters_and_the_put_shares_the_gets(self):
        long_help = "x" * 300
        code, err, data = generate(HEAD + f'    get_Long(out long Val) help="{long_help}"\n    put_Long(in long)\n')
        self.assertEqual(code, 0, err)
        self.assertEqual(data.count('"' + "x" * 255 + '"'), 2)
        self.assertNotIn("x" * 256, data)


if __name__ == "__main__":
    unittest.main()
