// The program's own messages in the user's language; the system's fixed Turkish texts never pass
// through here.
#pragma once
#include <libintl.h>

// A message looked up in the catalogue at the moment it is shown.
#define _(text) gettext(text)
// A message marked for the catalogue where it is defined, looked up later with _().
#define N_(text) text

// The catalogue's name, shared by every program of the project.
inline constexpr const char* MessageDomain = "yolkuman";

// Takes the user's language for messages (and the character set they are shown in) from the
// environment and finds the catalogue: the build's own when the program runs from its build
// tree, else the one installed beside the program. Numbers and times keep the C locale's form.
void StartMessages();
