/*
 * Keeps shell.formulaWindowOpen in step with the back-end's window and passes the entered text to
 * the compiler. The text lives in shell.formulaText, so it outlasts the window.
 */
#include "shell/formula_window.h"

#include "app/compile_formula.h"
#include "app/startup.h"
#include "formula/text_encoding.h"
#include "shell/commands.h"
#include "shell/menu_marks.h"
#include "shell/platform.h"
#include "shell/shell_state.h"

void openFormulaWindow()
{
    if (shell.formulaWindowOpen) {
        platform.raiseFormulaWindow();
        return;
    }
    platform.openFormulaWindow(utf8FromFormulaText(shell.formulaText));
    shell.formulaWindowOpen = true;
}

void formulaButtonPressed(const std::string& text)
{
    // Stored first, so a refused text is shown again on the next opening.
    shell.formulaText = text;
    const MessageSink box = [](const std::string& caption, const std::string& message) {
        platform.warningBox(caption, message);
    };
    // Only an accepted text reaches installedFormula; after a refusal it still holds the previous
    // one, while formulaText has the refused text. Success also drops a waiting seed pick, so the
    // title is updated afterwards.
    if (compileFormula(*fractalState, shell.formulaText, box)) {
        shell.installedFormula = shell.formulaText;
        shell.seedPickType = Blank;
        checkFractalMenu();
    }
    updateWindowTitle();
}

void formulaWindowDestroyed()
{
    shell.formulaWindowOpen = false;
}

void closeFormulaWindowIfOpen()
{
    if (!shell.formulaWindowOpen) return;
    platform.closeFormulaWindow();
    shell.formulaWindowOpen = false;
}
