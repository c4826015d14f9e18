#include "shell/formula_window.h"

#include "app/compile_formula.h"
#include "app/startup.h"
#include "formula/text_encoding.h"
#include "shell/menu_marks.h"
#include "shell/platform.h"
#include "shell/shell_state.h"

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
    if (compileFormula(*fractalState, formulaText, box)) {
        seedPickType = 0;
        checkFractalMenu();
    }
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
