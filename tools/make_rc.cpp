// zeltrix-rc: writes the Windows resource script to standard output.

#include <cstdio>

#include "tools/resource_script.h"

int main()
{
    const std::string script = resourceScript();
    return std::fwrite(script.data(), 1, script.size(), stdout) == script.size() ? 0 : 2;
}
