#pragma once
// Registration scripts: a text that says which keys and values a COM server writes when it is
// registered and removes when it is unregistered.
//
//   HKCR
//   {
//     NoRemove CLSID
//     {
//       ForceRemove {%CLSID%} = s 'Thing Class'
//       {
//         InprocServer32 = s '%MODULE%'
//         {
//           val ThreadingModel = s 'Both'
//         }
//       }
//     }
//   }
//
// A brace directly followed by a name and a closing brace, without white space, is itself a
// name ({3562D53C-...} or {%CLSID%}); a block's braces stand apart from what they enclose.
// A root is HKCR (HKEY_CLASSES_ROOT), HKLM (HKEY_LOCAL_MACHINE) or HKCU (HKEY_CURRENT_USER).
// A key is a name (bare or in single quotes, '' for a quote), optionally its default value
// ("= s 'text'" or "= d number") and a block of keys and named values ("val Name = s '...'").
// Flags in front of a key name: NoRemove (unregistering removes what is inside, never the key),
// ForceRemove (registering first deletes the key with everything below it), Delete (registering
// deletes the key and writes nothing there). Without a flag, unregistering deletes the key and
// everything below it. %NAME% is replaced from the replacement map (%% is one percent sign); an
// unknown name, like any other error in the text, gives HRESULT_FROM_WIN32(ERROR_INVALID_DATA)
// before anything is written.
//
// HKCR writes go to HKEY_LOCAL_MACHINE\Software\Classes, or per user to
// HKEY_CURRENT_USER\Software\Classes. The first failing registry call stops the run and is
// returned; what was written before stays. Unregistering ignores keys that are already absent.

#include <map>
#include <string>

#include "QuarnPlatform/com_base.h"

enum class RegistrarAction { Register, Unregister };

HRESULT RunRegistrationScript(const char* script,
                              const std::map<std::string, std::string>& replacements,
                              RegistrarAction action, bool perUser);
