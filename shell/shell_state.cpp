#include "shell/shell_state.h"

ShellState shell;

void resetShellVariables()
{
    resetStartOptions();
    shell = ShellState{};
}
