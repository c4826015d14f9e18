#pragma once
// The Windows resource script (menu 101, icon 102, manifest), written from
// the shell's menu table so that the two cannot drift apart.

#include <string>

std::string resourceScript();
