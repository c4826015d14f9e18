#pragma once
// "Bild speichern…": the picture rendered again in a state of its own, at
// the size and sampling the dialog's file type names, while the viewer goes
// on; the main loop polls it, and once its rows are done a thread of its own
// composes, encodes and writes the PNG while the main loop polls on.

#include <cstdint>
#include <string>

extern const char* const savePictureTitle;

// One entry of the dialog's file types: the picture's size as a multiple
// of the window's, and its N x N samples a pixel.
struct PictureChoice {
    const char* name;
    int32_t scale;
    int32_t samples;
};

// The entries that fit a window of this size, in the dialog's order.
int32_t pictureChoices(int32_t width, int32_t height, PictureChoice* choices);

// The menu command: asks for the path and starts the render, or refuses
// with a box while a picture is being saved.
void savePicture();
// Polled from each pass of the main loop: shows the progress in the title,
// starts the writing once the picture is rendered, and shows a failure's box
// once it is written.
void pollPictureSave();
bool pictureSaveRunning();
// Drops a save in progress (the viewer ends): waits for a writing thread,
// which stops within a line of the encoding and leaves no file.
void cancelPictureSave();
