#pragma once
// From typed text to a token list: numbers become values, blanks go, implicit
// products are made explicit and i becomes (0, 1).

#include <string>

#include "base/complex.h"
#include "formula/token.h"

constexpr Complex imaginaryUnit{0.0, 1.0};

// text is a byte string (the Windows ANSI code page, or Latin-1). A byte 127
// becomes a value token holding NaN in both parts, which no number can give,
// so that validation can refuse it; a number text without a digit (".",
// "..") becomes a '.' token, refused in the same way.
void tokenizeFormula(std::string text, TokenList& out);
void insertImplicitProducts(TokenList& list);
void substituteVariable(uint8_t letter, TokenList& list, Complex value);

// True for the token a byte 127 of the text became.
bool isDeleteToken(const FormulaToken& token);
