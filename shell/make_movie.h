#pragma once
// "Film erstellen…": the view shown becomes the end of a zoom movie from
// the kind's initial view, made by the movie library on a thread of its own
// (with states of its own) while the viewer goes on; the main loop polls
// its progress into the title and says how it ended.

#include <cstdint>
#include <string>

extern const char* const makeMovieTitle;

// The frame size of the dialog's file type (an index of movieFilterNames)
// for a window of this size: even sides, as the video's colour sampling
// needs; an index out of range is the first.
void movieFrameSize(int32_t filterIndex, int32_t shownWidth, int32_t shownHeight, int32_t& width, int32_t& height);

// The menu command: asks for the path and the size and starts the movie,
// or refuses with a box while one is being made.
void createMovie();
// Polled from each pass of the main loop: shows the progress in the title
// when no other title has the window, and once the movie has ended a box
// for a failure or for keyframes left without a video.
void pollMovieCreation();
bool movieCreationRunning();
// The viewer ends: asks the movie to stop and waits for it at most
// movieStopMilliseconds (the library leaves no damaged file); a thread
// that takes longer is left to end on its own.
constexpr int32_t movieStopMilliseconds = 10000;
void cancelMovieCreation();
