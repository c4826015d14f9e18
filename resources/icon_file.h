#pragma once
// The icon in the format of a Windows .ico file: one 32 x 32 image with a
// 16-colour palette, fully opaque.

#include <vector>

#include "resources/icon_art.h"

std::vector<unsigned char> iconFileBytes(const IconArt& art);
