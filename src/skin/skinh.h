#pragma once

#include <QtGlobal>

// The one entry of the skin engine. skinFile is a path in the local 8-bit encoding of file
// names; the file is a Qt style sheet in UTF-8. password is accepted for the callers' sake and
// not used. Returns 0 when the skin was applied to the application; any other value means
// nothing was changed.
extern "C" Q_DECL_EXPORT int SkinH_AttachEx(const char* skinFile, const char* password);

// The function type, for the program that resolves the entry at run time.
using SkinHAttachExFunction = int (*)(const char*, const char*);
