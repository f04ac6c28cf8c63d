// Measures levels and sharpness on a grid of samples.
#include "measurement.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace zolt_sim {
namespace {

// About this many samples per area; enough for averages within a fraction of a grey level.
constexpr double kSamplesPerArea = 65536.0;

// Picks the sample spacing so that about 65536 samples fall in the area: floor(sqrt(pixels /
// 65536)), at least 1. A 1024 x 1024 area gives 16 under the root, so a step of 4 and a 256 x 256
// grid; a 100 x 100 area gives a root under 1, so the step is 1 and every pixel is sampled.
std::uint32_t sampleStep(const zolt_nuv_rectangle& area)
{
    const double pixels = static_cast<double>(area.width) * area.height;
    return std::max<std::uint32_t>(1, static_cast<std::uint32_t>(std::sqrt(pixels / kSamplesPerArea)));
}

// Luminance of the pixel at (x, y), weighted 1:2:1 for colour.
struct Luminance {
    const std::uint8_t* pixels;
    std::size_t rowBytes;
    bool color;

    int operator()(std::uint32_t x, std::uint32_t y) const
    {
        if (!color) {
            return pixels[y * rowBytes + x];
        }
        const std::uint8_t* pixel = pixels + y * rowBytes + std::size_t{x} * 3;
        // The weights add up to 4, and the +2 rounds to the nearest level: (10, 20, 30) gives (10
        // + 40 + 30 + 2) / 4 = 20.
        return (pixel[0] + 2 * pixel[1] + pixel[2] + 2) / 4;
    }
};

Luminance luminanceOf(const Image& image)
{
    const bool color = image.format == ZOLT_SIM_PIXEL_FORMAT_RGB8;
    // Rows are taken to be packed, so the row stride is the width times 3 for RGB8 and times 1
    // otherwise.
    return {image.pixels.get(), std::size_t{image.width} * (color ? 3 : 1), color};
}

} // namespace

zolt_nuv_rectangle clipToImage(const zolt_nuv_rectangle& area, const Image& image)
{
    const std::uint64_t right = std::min<std::uint64_t>(std::uint64_t{area.x} + area.width, image.width);
    const std::uint64_t bottom = std::min<std::uint64_t>(std::uint64_t{area.y} + area.height, image.height);
    // Also covers an area that starts at or past the image's edge. An area at x 600, width 100, on
    // a 640-wide image is cut to width 40.
    if (area.x >= right || area.y >= bottom) {
        return {0, 0, 0, 0};
    }
    return {area.x, area.y, static_cast<std::uint32_t>(right - area.x), static_cast<std::uint32_t>(bottom - area.y)};
}

double Levels::percentile(double percent) const
{
    // Returns the first level at which the running count reaches wanted. The below > 0 test stops
    // percent 0 from answering 0 while leading levels are empty. With no samples at all, the
    // answer is 255.
    const double wanted = std::clamp(percent, 0.0, 100.0) / 100.0 * samples;
    std::uint64_t below = 0;
    for (int level = 0; level < 256; ++level) {
        below += histogram[level];
        if (below >= wanted && below > 0) {
            return level;
        }
    }
    return 255;
}

Levels measureLevels(const Image& image, const zolt_nuv_rectangle& area)
{
    Levels levels;
    const std::uint32_t step = sampleStep(area);
    const bool color = image.format == ZOLT_SIM_PIXEL_FORMAT_RGB8;
    const Luminance luminance = luminanceOf(image);
    std::array<std::uint64_t, 3> sums{};
    std::uint64_t luminanceSum = 0;
    // Starting at step / 2 puts each sample near the middle of its step x step cell; with a step
    // of 4 the grid starts 2 pixels in.
    for (std::uint32_t y = area.y + step / 2; y < area.y + area.height; y += step) {
        for (std::uint32_t x = area.x + step / 2; x < area.x + area.width; x += step) {
            const int value = luminance(x, y);
            luminanceSum += value;
            ++levels.histogram[value];
            ++levels.samples;
            if (color) {
                const std::uint8_t* pixel = luminance.pixels + y * luminance.rowBytes + std::size_t{x} * 3;
                sums[0] += pixel[0];
                sums[1] += pixel[1];
                sums[2] += pixel[2];
            }
        }
    }
    // A floor of 1 keeps an empty area from dividing by zero, and its means stay 0.
    const double count = std::max<std::uint32_t>(levels.samples, 1);
    levels.mean = luminanceSum / count;
    for (int c = 0; c < 3; ++c) {
        levels.channelMeans[c] = color ? sums[c] / count : levels.mean;
    }
    return levels;
}

int measureSharpness(const Image& image, const zolt_nuv_rectangle& area)
{
    const std::uint32_t step = sampleStep(area);
    const Luminance luminance = luminanceOf(image);
    std::uint64_t gradients = 0;
    std::uint64_t levels = 0;
    std::uint64_t samples = 0;
    // Each sample compares its pixel with the right and the lower neighbour inside the area.
    for (std::uint32_t y = area.y + step / 2; y + 1 < area.y + area.height; y += step) {
        for (std::uint32_t x = area.x + step / 2; x + 1 < area.x + area.width; x += step) {
            const int here = luminance(x, y);
            gradients += std::abs(luminance(x + 1, y) - here) + std::abs(luminance(x, y + 1) - here);
            levels += here;
            ++samples;
        }
    }
    if (levels == 0) {
        return 0;
    }
    // The sample count cancels out: with gradients 500 and level sum 10000, the result is 1000 *
    // 500 / 10000 = 50.
    return static_cast<int>(1000.0 * static_cast<double>(gradients) / static_cast<double>(levels));
}

} // namespace zolt_sim
