// The program's own messages in the user's language; the system's fixed Turkish texts never pass
// through here.
#pragma once
#include <libintl.h>

// A message looked up in the catalogue at the moment it is shown.
#define _(text) gettext(text)
// A message marked for the catalogue where it is defined, looked up later with _().
#define N_(text) text
