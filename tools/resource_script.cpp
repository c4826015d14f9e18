#include "tools/resource_script.h"

#include "shell/menu.h"

std::string resourceScript()
{
    std::string out =
        "// Written by zeltrix-rc from the menu table in shell/commands.cpp; do not edit.\n"
        "#pragma code_page(65001)\n"
        "#include <windows.h>\n"
        "\n"
        "CREATEPROCESS_MANIFEST_RESOURCE_ID RT_MANIFEST \"zeltrix.manifest\"\n"
        "102 ICON \"zeltrix.ico\"\n"
        "\n"
        "101 MENU\n"
        "BEGIN\n";
    int depth = 1;
    const auto indent = [&] { return std::string(static_cast<std::size_t>(depth) * 4, ' '); };
    for (std::size_t i = 0; i < menuTableSize; ++i) {
        const MenuEntry& e = menuTable[i];
        switch (e.kind) {
        case MenuEntryKind::Popup:
            out += indent() + "POPUP \"" + e.text + "\"\n" + indent() + "BEGIN\n";
            ++depth;
            break;
        case MenuEntryKind::End:
            --depth;
            out += indent() + "END\n";
            break;
        case MenuEntryKind::Separator: out += indent() + "MENUITEM SEPARATOR\n"; break;
        case MenuEntryKind::Item:
            out += indent() + "MENUITEM \"" + e.text + (e.shortcutKey != 0 ? "\\t" + shortcutText(e) : "") + "\", " +
                   std::to_string(e.id) + "\n";
            break;
        }
    }
    out += "END\n";
    // The shortcuts shown beside the items, for TranslateAccelerator.
    out += "\n103 ACCELERATORS\nBEGIN\n";
    for (std::size_t i = 0; i < menuTableSize; ++i) {
        const MenuEntry& e = menuTable[i];
        if (e.kind != MenuEntryKind::Item || e.shortcutKey == 0) continue;
        out += std::string("    \"") + e.shortcutKey + "\", " + std::to_string(e.id) + ", VIRTKEY, CONTROL" +
               (e.shortcutShift ? ", SHIFT" : "") + "\n";
    }
    out += "END\n";
    return out;
}
