#include "shell/platform.h"

PlatformServices platform{};
