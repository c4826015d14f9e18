#include "shell/platform.h"

#include "app/command_line.h"
#include "app/options.h"
#include "formula/text_encoding.h"

PlatformServices platform{};

std::string viewerCommandLine(int argc, const char* const* argv)
{
    return commandLineFromArguments(argc, argv);
}

std::string viewerCommandLine(const char* windowsCommandLine)
{
    return trimCommandLine(windowsCommandLine != nullptr ? windowsCommandLine : "");
}

int32_t clientWidth()
{
    return windowWidth;
}

int32_t clientHeight()
{
    return windowHeight;
}

std::string windows1252FromUtf8(const std::string& utf8)
{
    return formulaTextFromUtf8(utf8);
}
