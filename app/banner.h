// The banner picture at the top of the window.
#pragma once

#include <string>

#include <opencv2/core.hpp>

// The picture as 8-bit blue-green-red pixels, rows without gaps, whatever
// channel count and depth it was stored with; the alpha channel is dropped.
// An empty picture stays empty.
cv::Mat banner_pixels(const cv::Mat& picture);

// Reads the picture file and uploads it as an OpenGL texture; a missing or
// unreadable file gives an empty texture. Needs a current OpenGL context.
unsigned int load_banner_texture(const std::string& file);
