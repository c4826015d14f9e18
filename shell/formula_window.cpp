#include "shell/formula_window.h"

#include "app/state.h"
#include "formula/text_encoding.h"
#include "render/compile_formula.h"
#include "shell/commands.h"
#include "shell/platform.h"

void openFormulaWindow()
{
    if (formulaWindowOpen) {
        platform.raiseFormulaWindow();
        return;
    }
    platform.openFormulaWindow(utf8FromFormulaText(formulaText));
    formulaWindowOpen = true;
}

void formulaButtonPressed(const std::string& text)
{
    // Stored first, so a refused text is shown again on the next opening.
    formulaText = text;
    const MessageSink box = [](const std::string& caption, const std::string& message) {
        platform.warningBox(caption, message);
    };
    if (compileFormula(*fractalState, formulaText, box)) checkFractalMenu();
}

void formulaWindowDestroyed()
{
    formulaWindowOpen = false;
}

void closeFormulaWindowIfOpen()
{
    if (!formulaWindowOpen) return;
    platform.closeFormulaWindow();
    formulaWindowOpen = false;
}
