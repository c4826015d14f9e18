#pragma once
// Formula texts are byte strings in the Windows ANSI code page (1252), as the
// edit control of the Windows program hands them over; everything else in
// the program is UTF-8.

#include <cstdint>
#include <string>

// One byte of a formula text as UTF-8.
std::string utf8FromFormulaByte(uint8_t byte);
std::string utf8FromFormulaText(const std::string& text);
// UTF-8 to formula bytes; a character the code page lacks becomes '?', as
// the Windows conversion does, and so does every byte sequence that is no
// well-formed UTF-8 (an overlong form such as C0 80, a surrogate, a code
// beyond U+10FFFF, a cut or stray sequence: one '?' for the longest start of
// a sequence that fits), which validation then refuses.
std::string formulaTextFromUtf8(const std::string& utf8);
