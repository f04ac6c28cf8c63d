// The simulated camera: the settings that the regulation writes to it through its node map, and the
// frames that it renders from them.
#ifndef ZOLT_SIM_CAMERA_H
#define ZOLT_SIM_CAMERA_H

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

#include "zolt_sim_hooks.h"

namespace zolt_sim {

// One frame: rows without padding, channels interleaved.
struct Image {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    zolt_sim_pixel_format format = ZOLT_SIM_PIXEL_FORMAT_MONO8;
    std::size_t size = 0;  // bytes
    std::unique_ptr<std::uint8_t[]> pixels;
};

// Bytes per pixel of a format, 0 for a value that names none.
std::size_t bytesPerPixel(int format);
// As zolt_sim names it ("Mono8"), or "unknown".
const char* pixelFormatName(int format);

// The library's limits on images: a side, and the pixels of a whole frame. A frame of the largest size
// still fits in memory several times over.
constexpr std::uint32_t kMaximumImageSide = 8192;
constexpr std::uint64_t kMaximumImagePixels = std::uint64_t{1} << 24;

// Whether an image of that size fits the library's limits.
bool isImageSize(std::uint32_t width, std::uint32_t height);

class Camera {
public:
    Camera(std::uint32_t width, std::uint32_t height, bool color,
           std::optional<zolt_sim_foreground> foreground = std::nullopt);

    // Whether the foreground fits a frame of that size, with a reflectance and focus position in range.
    static bool isForeground(const zolt_sim_foreground& foreground, std::uint32_t width, std::uint32_t height);

    std::uint32_t width() const { return width_; }
    std::uint32_t height() const { return height_; }
    bool color() const { return color_; }
    const std::optional<zolt_sim_foreground>& foreground() const { return foreground_; }

    // The range of every setting, the same for every camera; the controllers' limits are read from it.
    static constexpr zolt_sim_camera_settings kMinimum = {10.0, 1.0, {0.25, 0.25, 0.25}, 0.0};
    static constexpr zolt_sim_camera_settings kMaximum = {1000000.0, 16.0, {8.0, 8.0, 8.0}, 1000.0};
    static const zolt_sim_camera_settings& minimum() { return kMinimum; }
    static const zolt_sim_camera_settings& maximum() { return kMaximum; }
    static const zolt_sim_camera_scene& scene();

    zolt_sim_camera_settings settings() const;
    // All at once; false, and nothing changed, when a value is not a number or out of its range.
    bool setSettings(const zolt_sim_camera_settings& settings);

    // What the regulation writes. Like a camera's nodes, each clamps its value into the range.
    void setExposureAndGain(double exposureTime, double gain);
    void setBalanceRatios(const std::array<double, 3>& ratios);
    void setFocusPosition(double position);

    // The next frame from the settings as they stand.
    std::shared_ptr<const Image> render() const;

private:
    std::uint32_t width_;
    std::uint32_t height_;
    bool color_;
    std::optional<zolt_sim_foreground> foreground_;
    // The scene as sharp, slightly and strongly defocused views; a frame mixes the two nearest to
    // its focus distance, so that the precomputed views are all the optics a frame needs.
    std::array<std::vector<std::uint8_t>, 3> views_;

    mutable std::mutex mutex_;  // guards settings_
    zolt_sim_camera_settings settings_;
};

} // namespace zolt_sim

#endif // ZOLT_SIM_CAMERA_H
