// Draws the program's two pictures into the folder given as the argument:
// the banner (a sky with soft clouds over two ridges) and the window icon (a
// wave on a rounded tile of sky), under their names in program_release.h.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include <stb_image_write.h>

#include "program_release.h"
#include "window_layout.h"

namespace {

constexpr int ICON_SIZE = 64;

struct Colour {
    float r, g, b;
};

Colour mix(Colour a, Colour b, float t) {
    return {a.r + (b.r - a.r) * t, a.g + (b.g - a.g) * t, a.b + (b.b - a.b) * t};
}

float clamp01(float v) {
    return std::min(1.0f, std::max(0.0f, v));
}

float gaussian(float dx, float dy, float radius) {
    return std::exp(-(dx * dx + dy * dy) / (2.0f * radius * radius));
}

const Colour SKY_TOP{28, 78, 168};
const Colour SKY_HORIZON{205, 228, 246};
const Colour SUN_LIGHT{255, 236, 200};
const Colour CLOUD{250, 250, 252};
const Colour FAR_RIDGE{92, 112, 150};
const Colour NEAR_RIDGE{38, 52, 84};

struct Blob {
    float x, y, radius;
};

// Each cloud is a few overlapping soft blobs, all below the top rows.
const Blob CLOUD_BLOBS[] = {
    {90, 150, 22},  {120, 140, 28}, {150, 152, 22}, {175, 158, 16},
    {300, 118, 18}, {330, 110, 24}, {362, 118, 20}, {388, 126, 14},
    {450, 176, 20}, {482, 166, 26}, {515, 176, 20},
};

Colour sky_at(int x, int y) {
    const float t = std::pow(static_cast<float>(y) / (BANNER_HEIGHT - 1), 0.8f);
    Colour colour = mix(SKY_TOP, SKY_HORIZON, t);
    colour = mix(colour, SUN_LIGHT, 0.6f * gaussian(x - 560.0f, y - 215.0f, 70.0f));
    float cover = 0.0f;
    for (const Blob& blob : CLOUD_BLOBS) cover += gaussian(x - blob.x, y - blob.y, blob.radius);
    return mix(colour, CLOUD, 0.85f * clamp01(cover * 1.4f - 0.2f));
}

// Height of a ridge above the bottom edge; the edge is smoothed over a pixel.
float ridge_cover(int x, int y, float base, float phase) {
    const float height = base + 16.0f * std::sin(x / 53.0f + phase) + 9.0f * std::sin(x / 23.0f + 2.0f * phase);
    return clamp01(static_cast<float>(y) - (BANNER_HEIGHT - height) + 0.5f);
}

std::vector<unsigned char> draw_banner() {
    std::vector<unsigned char> pixels(BANNER_WIDTH * BANNER_HEIGHT * 3);
    for (int y = 0; y < BANNER_HEIGHT; ++y) {
        for (int x = 0; x < BANNER_WIDTH; ++x) {
            Colour colour = sky_at(x, y);
            colour = mix(colour, FAR_RIDGE, ridge_cover(x, y, 62.0f, 1.3f));
            colour = mix(colour, NEAR_RIDGE, ridge_cover(x, y, 34.0f, 0.0f));
            unsigned char* pixel = &pixels[(y * BANNER_WIDTH + x) * 3];
            pixel[0] = static_cast<unsigned char>(colour.r + 0.5f);
            pixel[1] = static_cast<unsigned char>(colour.g + 0.5f);
            pixel[2] = static_cast<unsigned char>(colour.b + 0.5f);
        }
    }
    return pixels;
}

// Coverage of a rounded square that fills the icon, from the distance to its edge.
float tile_cover(float x, float y) {
    const float half = ICON_SIZE / 2.0f;
    const float radius = 14.0f;
    const float dx = std::max(std::fabs(x - half) - (half - radius - 1.0f), 0.0f);
    const float dy = std::max(std::fabs(y - half) - (half - radius - 1.0f), 0.0f);
    return clamp01(radius + 0.5f - std::sqrt(dx * dx + dy * dy));
}

float wave_cover(float x, float y) {
    const float centre = ICON_SIZE / 2.0f + 10.0f * std::sin((x - 8.0f) / 48.0f * 2.0f * 3.14159265f);
    return clamp01(3.5f - std::fabs(y - centre));
}

std::vector<unsigned char> draw_icon() {
    std::vector<unsigned char> pixels(ICON_SIZE * ICON_SIZE * 4);
    for (int y = 0; y < ICON_SIZE; ++y) {
        for (int x = 0; x < ICON_SIZE; ++x) {
            const float px = x + 0.5f;
            const float py = y + 0.5f;
            Colour colour = mix(SKY_TOP, SKY_HORIZON, py / ICON_SIZE);
            colour = mix(colour, CLOUD, wave_cover(px, py));
            unsigned char* pixel = &pixels[(y * ICON_SIZE + x) * 4];
            pixel[0] = static_cast<unsigned char>(colour.r + 0.5f);
            pixel[1] = static_cast<unsigned char>(colour.g + 0.5f);
            pixel[2] = static_cast<unsigned char>(colour.b + 0.5f);
            pixel[3] = static_cast<unsigned char>(255.0f * tile_cover(px, py) + 0.5f);
        }
    }
    return pixels;
}

bool write_png(const std::string& file, int width, int height, int channels, const std::vector<unsigned char>& pixels) {
    if (stbi_write_png(file.c_str(), width, height, channels, pixels.data(), width * channels)) return true;
    std::fprintf(stderr, "make_assets: cannot write %s\n", file.c_str());
    return false;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: make_assets FOLDER\n");
        return 2;
    }
    const std::string folder = std::string(argv[1]) + "/";
    const bool written = write_png(folder + BANNER_FILE, BANNER_WIDTH, BANNER_HEIGHT, 3, draw_banner()) &&
                         write_png(folder + ICON_FILE_NAME, ICON_SIZE, ICON_SIZE, 4, draw_icon());
    return written ? 0 : 1;
}
