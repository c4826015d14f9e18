/*
 * Gives the back-ends thin entry points to the command line, the help, the window size and the
 * text conversion, so that they need no other header for them.
 */
#include "shell/platform.h"

#include "app/command_line.h"
#include "app/help_text.h"
#include "app/options.h"
#include "formula/text_encoding.h"

// Value-initialised: every service is a null pointer until a back-end or a test fills it in.
PlatformServices platform{};

std::string viewerCommandLine(int argc, const char* const* argv)
{
    return commandLineFromArguments(argc, argv);
}

std::string viewerCommandLine(const char* windowsCommandLine)
{
    // A null pointer becomes an empty text first.
    return trimCommandLine(windowsCommandLine != nullptr ? windowsCommandLine : "");
}

std::string viewerHelp()
{
    return "usage: zeltrix [options]\n"
           "\n"
           "Opens the Zeltrix viewer: escape-time fractals in a window.\n"
           "\n"
           "  --help         this text\n"
           "  --version      the version\n"
           "\n" +
           viewerOptionsHelp(false);
}

std::string viewerVersion()
{
    return std::string("zeltrix ") + zeltrixVersion() + "\n";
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
