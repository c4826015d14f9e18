#pragma once
// Menu commands and the mouse; the entry points the back-ends call
// (handleCommand, the mouse buttons) are in shell/platform.h, the commands
// themselves in menuTable (shell/menu.h).

#include <cstdint>
#include <string>

#include "render/params.h"
#include "shell/platform.h"
#include "view/history.h"

// Caption and text of the "Info" box; the text names the release.
extern const char* const infoCaption;
std::string infoText();
// Caption and text of the box "Tastenkürzel…": every key and what it does.
extern const char* const keysCaption;
std::string keysText();

// The box shown when a command needs more memory than there is.
extern const char* const memoryRefusal;

// The window titles, and the title set when a seed pick starts or ends.
extern const char* const mainTitle;
extern const char* const seedPickTitle;
void updateWindowTitle();
// The titles of the file dialogs of "Parameter speichern…" and "laden…".
extern const char* const saveParametersTitle;
extern const char* const loadParametersTitle;
// The caption of the boxes of "Koordinaten einfügen".
extern const char* const pasteCaption;

// "Parameter laden…" with the file chosen: a parameter file or a PNG with
// the parameter chunk, or a box that says why not.
void openParametersFile(const std::string& path);
// The file a viewer's command line names (fileArgument), opened as above.
void openFileArgument(const std::string& commandLine);

// The file dialogs as the commands use them: each opens in the folder of
// the file chosen last (kept while the program runs) and keeps the folder
// of the file it chose.
std::string askSaveFile(const std::string& title, const std::string& suggestedName, FileKind kind,
                        int32_t& filterIndex);
std::string askOpenFile(const std::string& title, FileKind kind);

// Esc: a waiting seed pick ends, and the kind and view shown before the
// Julia command that armed it come back.
void cancelSeedPick();

// The zeltrix-render command line that draws the view shown (UTF-8).
std::string renderCommandLine();

// The overlay's notices of a zoom refused for its depth, and of the
// iterations a deep view allows.
extern const char* const depthNotice;
std::string iterationsNotice();
// Puts the notice of a refused zoom in the overlay; other results show none.
void noteZoom(ZoomResult result);

void selectFractal(FractalType kind, int32_t exponent);

// "Iterationen automatisch", after each finished picture of a deep view
// (the main loop calls it every pass): where at least autoLimitPerMille
// pixels in a thousand are at the limit beside escaped ones that took more
// than 1/autoLimitNear of it, or every pixel is at the limit (up to
// autoLimitAllBlack), the limit is doubled, up to deepIterationLimit, and
// the picture drawn again; again after each raise that freed at least
// autoLimitFreedPerMille pixels in a thousand from the limit. Views the
// doubles resolve are never judged, nor is a deep view whose limit the user
// set (shell.limitSetFor).
constexpr int32_t autoLimitPerMille = 3;
constexpr int32_t autoLimitNear = 8;
constexpr int32_t autoLimitFreedPerMille = 10;
constexpr int32_t autoLimitAllBlack = 1 << 20;
void followIterationLimit();

void bandUpdate(int32_t x, int32_t y);
int32_t pickSeedAt(int32_t x, int32_t y);
