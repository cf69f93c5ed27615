/*
 * Turns a decoded picture of any depth and channel count into tightly packed 8-bit BGR pixels,
 * then uploads them as a nearest-filtered, edge-clamped OpenGL texture. load_banner_texture reads
 * the file unchanged, passes it through banner_pixels, and afterwards restores the unpack
 * alignment and texture binding it changed.
 */
#include "banner.h"

#include <GL/glew.h>
#include <opencv2/imgcodecs.hpp>

namespace {

// Factor that maps the depth's full range onto 0..255: 65535 / 257 = 255 for 16-bit unsigned, and
// floats taken as 0..1 give 1.0 × 255 = 255.
double scale_to_8_bit(int depth) {
    switch (depth) {
    case CV_16U: return 1.0 / 257.0;
    case CV_16S: return 1.0 / 128.0;
    case CV_32F:
    case CV_64F: return 255.0;
    default: return 1.0;
    }
}

}  // namespace

cv::Mat banner_pixels(const cv::Mat& picture) {
    if (picture.empty()) return cv::Mat();
    cv::Mat bytes;
    picture.convertTo(bytes, CV_8U, scale_to_8_bit(picture.depth()));
    cv::Mat bgr(bytes.rows, bytes.cols, CV_8UC3);
    // Grey (with or without alpha) fills all three colour channels.
    const int from_grey[] = {0, 0, 0, 1, 0, 2};
    const int from_colour[] = {0, 0, 1, 1, 2, 2};
    cv::mixChannels(&bytes, 1, &bgr, 1, bytes.channels() >= 3 ? from_colour : from_grey, 3);
    return bgr;
}

unsigned int load_banner_texture(const std::string& file) {
    const cv::Mat pixels = banner_pixels(cv::imread(file, cv::IMREAD_UNCHANGED));
    GLuint texture = 0;
    glGenTextures(1, &texture);
    glBindTexture(GL_TEXTURE_2D, texture);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP);
    // Rows of three-byte pixels need not fill whole four-byte words.
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGB, pixels.cols, pixels.rows, 0, GL_BGR, GL_UNSIGNED_BYTE,
                 pixels.empty() ? nullptr : pixels.data);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
    glBindTexture(GL_TEXTURE_2D, 0);
    return texture;
}
