#pragma once
// The logic of the formula window "Formel eingeben"; the back-end owns the
// window itself. Its button and close box reach the shell through
// formulaButtonPressed and formulaWindowDestroyed (shell/platform.h).

// Menu command "Eigene Formel": opens the window, or raises it when open.
void openFormulaWindow();
// Every fractal-kind command closes the window.
void closeFormulaWindowIfOpen();
