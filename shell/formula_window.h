#pragma once
// The logic of the formula window "Formel eingeben"; the back-end owns the
// window itself.

#include <string>

// Menu command "Eigene Formel": opens the window, or raises it when open.
void openFormulaWindow();
// The button "Erzeugen" with the edit control's text (formula bytes).
void formulaButtonPressed(const std::string& text);
// The window is gone (its close box, or closeFormulaWindowIfOpen).
void formulaWindowDestroyed();
// Every fractal-kind command closes the window.
void closeFormulaWindowIfOpen();
