// The simulated camera. Its scene is made once: a grid of mostly grey patches of random reflectance
// with a fine texture on top, so that every part of a frame has edges for a sharpness measure, and
// whose colours average to grey. A frame is that scene under a coloured light, defocused by the
// distance of the lens from its sharp position, and scaled by exposure time, gain and the balance
// ratios. Rendering is integer arithmetic over precomputed views, so that a full-HD colour frame
// takes a few milliseconds.
#include "camera.h"

#include <algorithm>
#include <cmath>

namespace zolt_sim {
namespace {

// A neutral start: reasonably exposed, unbalanced and out of focus.
constexpr zolt_sim_camera_settings kInitial = {10000.0, 1.0, {1.0, 1.0, 1.0}, 500.0};
// Warm light, and a lens that is sharp well off the middle of its travel.
constexpr zolt_sim_camera_scene kScene = {{1.3, 1.0, 0.7}, 617.0};

// The exposure time at which a frame shows the scene's reflectance as it is (at gain 1).
constexpr double kReferenceExposure = 10000.0;
// Lens steps from the sharp position to the slightly defocused view, and again to the strong one.
constexpr double kDefocusStep = 200.0;

// A frame is computed in 16-bit fixed point, which vectorises on any x86-64 processor: levels with
// 8 fraction bits times factors with 8 fraction bits, of which the high half is the level. Factors
// stop at 127, where the result still fits a signed 16-bit lane; by then all but the darkest levels
// of the scene are saturated.
constexpr double kFactorOne = 256.0;
constexpr double kLargestFactor = 127.0;

std::uint32_t hash(std::uint32_t x, std::uint32_t y, std::uint32_t salt)
{
    std::uint32_t h = x * 0x8da6b343u ^ y * 0xd8163841u ^ salt * 0xcb1ab31fu;
    h ^= h >> 13;
    h *= 0x85ebca6bu;
    h ^= h >> 16;
    return h;
}

// Colour offsets of the patches: grey twice as often as each tint, and the tints in opposite
// pairs, so that the scene as a whole is close to grey and a grey-world balance is well defined.
constexpr int kTints[8][3] = {{0, 0, 0},     {0, 0, 0},     {24, -12, -12}, {-24, 12, 12},
                              {-12, 24, -12}, {12, -24, 12}, {-12, -12, 24}, {12, 12, -24}};

bool inForeground(const std::optional<zolt_sim_foreground>& foreground, std::uint32_t x, std::uint32_t y)
{
    return foreground && x >= foreground->x && x - foreground->x < foreground->width && y >= foreground->y &&
           y - foreground->y < foreground->height;
}

std::vector<std::uint8_t> makeScene(std::uint32_t width, std::uint32_t height, int channels, std::uint32_t patch,
                                    const std::optional<zolt_sim_foreground>& foreground)
{
    std::vector<std::uint8_t> scene(std::size_t{width} * height * channels);
    std::size_t i = 0;
    for (std::uint32_t y = 0; y < height; ++y) {
        for (std::uint32_t x = 0; x < width; ++x) {
            const std::uint32_t px = x / patch;
            const std::uint32_t py = y / patch;
            int reflectance = 40 + static_cast<int>(hash(px, py, 1) % 150);
            if (inForeground(foreground, x, y)) {
                reflectance = static_cast<int>(std::lround(reflectance * foreground->reflectance));
            }
            const int grain = static_cast<int>(hash(x, y, 2) % 33) - 16;
            const int* tint = kTints[hash(px, py, 3) % 8];
            for (int c = 0; c < channels; ++c) {
                const int value = reflectance + grain + (channels == 3 ? tint[c] : 0);
                scene[i++] = static_cast<std::uint8_t>(std::clamp(value, 0, 255));
            }
        }
    }
    return scene;
}

// A box blur of the given radius along one axis: `count` neighbours `stride` bytes apart on each of
// `lines` lines, which start `lineStride` bytes apart. Edges repeat the border pixel.
void blurLines(const std::uint8_t* source, std::uint8_t* target, std::size_t stride, std::size_t count,
               std::size_t lines, std::size_t lineStride, int radius)
{
    const int window = 2 * radius + 1;
    const long long last = static_cast<long long>(count) - 1;
    for (std::size_t line = 0; line < lines; ++line) {
        const std::uint8_t* in = source + line * lineStride;
        std::uint8_t* out = target + line * lineStride;
        const auto at = [&](long long k) { return in[static_cast<std::size_t>(std::clamp(k, 0LL, last)) * stride]; };
        int sum = 0;
        for (int k = -radius; k <= radius; ++k) {
            sum += at(k);
        }
        for (std::size_t k = 0; k < count; ++k) {
            out[k * stride] = static_cast<std::uint8_t>((sum + window / 2) / window);
            const auto position = static_cast<long long>(k);
            sum += at(position + radius + 1) - at(position - radius);
        }
    }
}

std::vector<std::uint8_t> blur(const std::vector<std::uint8_t>& image, std::uint32_t width, std::uint32_t height,
                               int channels, int radius)
{
    std::vector<std::uint8_t> rows(image.size());
    std::vector<std::uint8_t> result(image.size());
    const std::size_t rowBytes = std::size_t{width} * channels;
    // Along the rows, each channel apart; then down the columns, where every byte of a row starts a line.
    for (int c = 0; c < channels; ++c) {
        blurLines(image.data() + c, rows.data() + c, channels, width, height, rowBytes, radius);
    }
    blurLines(rows.data(), result.data(), rowBytes, height, rowBytes, 1, radius);
    return result;
}

} // namespace

std::size_t bytesPerPixel(int format)
{
    switch (format) {
#define ZOLT_SIM_PIXEL_FORMAT_BYTES(Suffix, Number, Name, Bytes) \
    case Number: return Bytes;
        ZOLT_SIM_PIXEL_FORMATS(ZOLT_SIM_PIXEL_FORMAT_BYTES)
#undef ZOLT_SIM_PIXEL_FORMAT_BYTES
    default: return 0;
    }
}

const char* pixelFormatName(int format)
{
    const char* name = zolt_sim_pixel_format_name(format);
    return name ? name : "unknown";
}

} // namespace zolt_sim

const char* zolt_sim_pixel_format_name(int format)
{
    switch (format) {
#define ZOLT_SIM_PIXEL_FORMAT_NAME(Suffix, Number, Name, Bytes) \
    case Number: return Name;
        ZOLT_SIM_PIXEL_FORMATS(ZOLT_SIM_PIXEL_FORMAT_NAME)
#undef ZOLT_SIM_PIXEL_FORMAT_NAME
    default: return nullptr;
    }
}

namespace zolt_sim {

bool isImageSize(std::uint32_t width, std::uint32_t height)
{
    return width > 0 && height > 0 && width <= kMaximumImageSide && height <= kMaximumImageSide &&
           std::uint64_t{width} * height <= kMaximumImagePixels;
}

bool Camera::isForeground(const zolt_sim_foreground& foreground, std::uint32_t width, std::uint32_t height)
{
    return foreground.width > 0 && foreground.height > 0 && foreground.x < width &&
           foreground.width <= width - foreground.x && foreground.y < height &&
           foreground.height <= height - foreground.y && foreground.reflectance > 0.0 &&
           foreground.reflectance <= 4.0 && foreground.in_focus_position >= kMinimum.focus_position &&
           foreground.in_focus_position <= kMaximum.focus_position;
}

Camera::Camera(std::uint32_t width, std::uint32_t height, bool color, std::optional<zolt_sim_foreground> foreground)
    : width_(width), height_(height), color_(color), foreground_(foreground), settings_(kInitial)
{
    // The scene's structure scales with the frame, so that a defocus blurs alike at every size.
    const std::uint32_t patch = std::max<std::uint32_t>(8, width / 40);
    const int channels = color ? 3 : 1;
    views_[0] = makeScene(width, height, channels, patch, foreground_);
    views_[1] = blur(views_[0], width, height, channels, std::max<int>(1, static_cast<int>(patch / 8)));
    views_[2] = blur(views_[0], width, height, channels, std::max<int>(2, static_cast<int>(patch / 2)));
}

const zolt_sim_camera_scene& Camera::scene() { return kScene; }

zolt_sim_camera_settings Camera::settings() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return settings_;
}

bool Camera::setSettings(const zolt_sim_camera_settings& settings)
{
    // Written so that a NaN fails too.
    const auto within = [](double value, double low, double high) { return value >= low && value <= high; };
    bool valid = within(settings.exposure_time, kMinimum.exposure_time, kMaximum.exposure_time) &&
                 within(settings.gain, kMinimum.gain, kMaximum.gain) &&
                 within(settings.focus_position, kMinimum.focus_position, kMaximum.focus_position);
    for (int c = 0; c < 3; ++c) {
        valid = valid && within(settings.balance_ratio[c], kMinimum.balance_ratio[c], kMaximum.balance_ratio[c]);
    }
    if (!valid) {
        return false;
    }
    std::lock_guard<std::mutex> lock(mutex_);
    settings_ = settings;
    return true;
}

void Camera::setExposureAndGain(double exposureTime, double gain)
{
    std::lock_guard<std::mutex> lock(mutex_);
    settings_.exposure_time = std::clamp(exposureTime, kMinimum.exposure_time, kMaximum.exposure_time);
    settings_.gain = std::clamp(gain, kMinimum.gain, kMaximum.gain);
}

void Camera::setBalanceRatios(const std::array<double, 3>& ratios)
{
    std::lock_guard<std::mutex> lock(mutex_);
    for (int c = 0; c < 3; ++c) {
        settings_.balance_ratio[c] = std::clamp(ratios[c], kMinimum.balance_ratio[c], kMaximum.balance_ratio[c]);
    }
}

void Camera::setFocusPosition(double position)
{
    std::lock_guard<std::mutex> lock(mutex_);
    settings_.focus_position = std::clamp(position, kMinimum.focus_position, kMaximum.focus_position);
}

std::shared_ptr<const Image> Camera::render() const
{
    const zolt_sim_camera_settings current = settings();
    const int channels = color_ ? 3 : 1;

    // Per-channel factors, repeated over a block of 48 bytes (a whole number of pixels for one and
    // three channels), so that the inner loop has no channel arithmetic.
    constexpr std::size_t kBlock = 48;
    std::array<std::uint16_t, kBlock> factors{};
    for (std::size_t k = 0; k < kBlock; ++k) {
        const std::size_t c = k % static_cast<std::size_t>(channels);
        double factor = current.exposure_time * current.gain / kReferenceExposure;
        if (color_) {
            factor *= kScene.cast[c] * current.balance_ratio[c];
        }
        factors[k] = static_cast<std::uint16_t>(std::min(factor, kLargestFactor) * kFactorOne + 0.5);
    }

    auto image = std::make_shared<Image>();
    image->width = width_;
    image->height = height_;
    image->format = color_ ? ZOLT_SIM_PIXEL_FORMAT_RGB8 : ZOLT_SIM_PIXEL_FORMAT_MONO8;
    image->size = views_[0].size();
    image->pixels.reset(new std::uint8_t[image->size]);
    std::uint8_t* out = image->pixels.get();

    // Renders bytes [begin, end) of the frame at the defocus of a part of the scene that is sharp at `sharpAt`.
    const auto renderSpan = [&](std::size_t begin, std::size_t end, double sharpAt) {
        // Defocus in 1/256 of a step between views: 0 is sharp, 512 and more the strongest view.
        const double distance = std::fabs(current.focus_position - sharpAt) / kDefocusStep;
        const auto defocus = static_cast<std::uint32_t>(std::min(distance, 2.0) * 256.0);
        const std::size_t nearer = std::min<std::size_t>(defocus / 256, 2);
        const std::size_t farther = std::min<std::size_t>(nearer + 1, 2);
        const auto mix = static_cast<std::uint16_t>(nearer == farther ? 0 : defocus % 256);
        const auto keep = static_cast<std::uint16_t>(256 - mix);
        const std::uint8_t* near = views_[nearer].data();
        const std::uint8_t* far = views_[farther].data();
        // `level` has 8 fraction bits; so has the factor, and the product's high half is the level.
        const auto scale = [](std::uint16_t level, std::uint16_t factor) {
            const auto scaled = static_cast<std::int16_t>((std::uint32_t{level} * factor) >> 16);
            return static_cast<std::uint8_t>(std::min<std::int16_t>(scaled, 255));
        };
        const auto blend = [&](std::size_t i) { return static_cast<std::uint16_t>(near[i] * keep + far[i] * mix); };
        // Whole blocks from the first block boundary on; single bytes before and after them.
        std::size_t i = begin;
        const std::size_t blocksBegin = std::min(end, (begin + kBlock - 1) / kBlock * kBlock);
        for (; i < blocksBegin; ++i) {
            out[i] = scale(blend(i), factors[i % kBlock]);
        }
        const std::size_t blocksEnd = end - (end - i) % kBlock;
        if (mix == 0) {
            // In focus, or fully out: one view to read instead of two.
            for (; i < blocksEnd; i += kBlock) {
                for (std::size_t k = 0; k < kBlock; ++k) {
                    out[i + k] = scale(static_cast<std::uint16_t>(near[i + k] << 8), factors[k]);
                }
            }
        } else {
            for (; i < blocksEnd; i += kBlock) {
                for (std::size_t k = 0; k < kBlock; ++k) {
                    out[i + k] = scale(blend(i + k), factors[k]);
                }
            }
        }
        for (; i < end; ++i) {
            out[i] = scale(blend(i), factors[i % kBlock]);
        }
    };

    if (!foreground_) {
        renderSpan(0, image->size, kScene.in_focus_position);
        return image;
    }
    // Rows above and below the foreground at once; the rows through it in three parts.
    const zolt_sim_foreground& part = *foreground_;
    const std::size_t rowBytes = std::size_t{width_} * channels;
    const std::size_t left = std::size_t{part.x} * channels;
    const std::size_t right = left + std::size_t{part.width} * channels;
    renderSpan(0, part.y * rowBytes, kScene.in_focus_position);
    for (std::size_t y = part.y; y < std::size_t{part.y} + part.height; ++y) {
        const std::size_t row = y * rowBytes;
        renderSpan(row, row + left, kScene.in_focus_position);
        renderSpan(row + left, row + right, part.in_focus_position);
        renderSpan(row + right, row + rowBytes, kScene.in_focus_position);
    }
    renderSpan((std::size_t{part.y} + part.height) * rowBytes, image->size, kScene.in_focus_position);
    return image;
}

} // namespace zolt_sim
