/*
 * Holds the shell's one record and resets it by assigning a fresh one.
 */
#include "shell/shell_state.h"

#include "view/history.h"

ShellState shell;

void resetShellVariables()
{
    resetStartOptions();
    shell = ShellState{};
    iterationsChosen = 0;
}
