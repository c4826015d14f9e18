#pragma once
// Formula texts are byte strings in the Windows ANSI code page (1252), as the
// edit control of the Windows program hands them over; everything else in
// the program is UTF-8.

#include <cstdint>
#include <string>

// One byte of a formula text as UTF-8.
std::string utf8FromFormulaByte(uint8_t byte);
std::string utf8FromFormulaText(const std::string& text);
// UTF-8 to formula bytes; a character the code page lacks (or a broken
// sequence) becomes '?', as the Windows conversion does, which validation
// then refuses.
std::string formulaTextFromUtf8(const std::string& utf8);
