#pragma once
// The viewer's entry sequence, one pass of its main loop, and the paint.

#include <cstdint>
#include <string>

extern uint32_t nextFrameTick;
extern bool quitRequested;

// Start-up, window, main loop and teardown; the exit code (0, or 2 when
// the command line asks for a picture that cannot be made).
int runViewer(const std::string& commandLine);

// The parts of runViewer, for back-ends and tests that drive the loop.
bool startViewer(const std::string& commandLine);
void mainLoopPass();
void stopViewer();

// The paint of the main window: bitmap, coordinates, rubber band, progress line.
void paintWindow();

// The frame interval in ms for the given rate.
uint32_t frameInterval(int32_t fps);
