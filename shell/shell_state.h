#pragma once
// What the shell keeps between events, in one record: the frame rates, the
// rubber band, the seed pick, the formula window, the overlay switch, the
// marked colour preset, the frame buffer and the main loop's pacing.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "app/options.h"
#include "render/params.h"

struct DeepView;

struct ShellState {
    // From -rfps and -zfps, taken over when the viewer starts.
    int32_t renderFps = 30;
    int32_t zoomFps = 30;
    bool showCoordinates = false;
    bool bandActive = false;
    int32_t bandAnchorX = 0;
    int32_t bandAnchorY = 0;
    int32_t bandHalfWidth = 0;
    int32_t bandHalfHeight = 0;
    // The Julia kind waiting for its click, Blank when none is.
    FractalType seedPickType = Blank;
    int32_t seedPickExponent = 0;
    // Whether the window title asks for the seed pick's click.
    bool titleShowsPick = false;
    bool formulaWindowOpen = false;
    std::string formulaText;
    // The text of the formula drawn (formula bytes), for the render command.
    std::string installedFormula;
    // The folder of the file a dialog chose last, where the next one opens;
    // empty before the first.
    std::string dialogFolder;
    // The colour preset the menu marks; -1 when none is.
    int32_t presetMark = -1;
    // windowWidth x windowHeight pixels 0x00RRGGBB, bottom-up.
    std::vector<uint32_t> frameBuffer;
    // The main loop: when the next frame is due, whether the window has
    // gone, and the render whose start the window has been repainted for.
    uint32_t nextFrameTick = 0;
    bool quitRequested = false;
    uint32_t rendersShown = 0;
    // The reference progress of a deep render the window shows (-1: none).
    int32_t permilleShown = -1;
    // The render whose start the loop saw last, and when; the tick the
    // reference title may show from, and the percentage it shows (-1: none).
    uint32_t renderStarted = 0;
    uint32_t renderStartTick = 0;
    int32_t titlePercentShown = -1;
    // The last finished picture: its render, time and share at the limit
    // ("0,42 s · 0,3 % am Limit"), for the overlay.
    uint32_t renderTimed = 0;
    std::string renderSummary;
    // Why the last zoom was refused, in the overlay until the next render
    // starts (the render count it was refused at); empty when none was.
    std::string zoomNotice;
    uint32_t zoomNoticeRenders = 0;
    // The overlay's numbers for the deep view they were written for, made
    // once per view: its centre digits grow with the depth.
    std::shared_ptr<const DeepView> coordinatesView;
    int32_t coordinatesHeight = 0;
    std::string coordinatesX;
    std::string coordinatesY;
    std::string coordinatesR;
    // "Iterationen automatisch"; the render whose finished picture it
    // judged last, that picture's deep view, limit and which of its pixels
    // were at the limit; whether the menu's label says it raised the limit.
    bool autoIterations = true;
    uint32_t limitJudged = 0;
    std::shared_ptr<const DeepView> limitView;
    int32_t limitJudgedAt = 0;
    std::vector<uint8_t> atLimit;
    bool raiseLabelled = false;
    // The deep view whose limit the user set (the command line, a file,
    // "Iterationen +" or "-"): the automatic limit leaves it alone.
    std::shared_ptr<const DeepView> limitSetFor;
};

// The shell of the program; its initial values are those above.
extern ShellState shell;

// Puts the shell and the start options back to their initial values (tests,
// repeated runs).
void resetShellVariables();
