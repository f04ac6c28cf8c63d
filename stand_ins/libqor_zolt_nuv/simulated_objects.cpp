// Tables of the simulated cameras, images and gain objects, and the zolt_sim_* hooks that make,
// read and release them.
#include "simulated_objects.h"

#include <cmath>
#include <cstring>
#include <mutex>
#include <new>
#include <unordered_map>

#include "objects.h"

namespace zolt_sim {
namespace {

// Keeps process-wide tables that map handles to simulated cameras, images and gain factors, all
// behind one mutex, and exposes the C hooks that create, query, change and release them. Cameras
// carry a reference count through retain and release and are held by shared_ptr. The lookup
// helpers take the lock only for the map access and hand out shared copies, so rendering, pixel
// copies and settings changes run unlocked. Most hooks answer 0 on success and -1 for an unknown
// handle, a null pointer or a failed allocation.
struct CameraEntry {
    std::shared_ptr<Camera> camera;
    // Starts at 1 for the create call and rises with each retain. Release erases the entry when
    // the count reaches zero.
    long long references = 1;
};

// Factors checked by zolt_sim_gain_create: each one is finite and not negative.
struct GainValues {
    double red, green, blue, master;
};

struct SimulatedObjects {
    // Guards the three tables. Held for look-ups and changes only, never while a frame is rendered
    // or measured.
    std::mutex mutex;
    std::unordered_map<zolt_nuv_handle, CameraEntry> cameras;
    std::unordered_map<zolt_nuv_handle, std::shared_ptr<const Image>> images;
    std::unordered_map<zolt_nuv_handle, GainValues> gains;
};

// A function-local static, so the tables are built on first use and the language makes that
// initialisation thread-safe.
SimulatedObjects& simulated()
{
    static SimulatedObjects tables;
    return tables;
}

// Callers build the image before calling, so its allocation happens outside the lock. Only the
// insertion is locked.
zolt_nuv_handle addImage(std::shared_ptr<const Image> image)
{
    SimulatedObjects& tables = simulated();
    std::lock_guard<std::mutex> lock(tables.mutex);
    const zolt_nuv_handle handle = newHandle();
    tables.images.emplace(handle, std::move(image));
    return handle;
}

} // namespace

// Returns a shared copy of the pointer, so the camera stays alive for the caller even if a
// concurrent release erases its entry. Answers null for an unknown handle.
std::shared_ptr<Camera> findCamera(zolt_nuv_handle nodeMap)
{
    SimulatedObjects& tables = simulated();
    std::lock_guard<std::mutex> lock(tables.mutex);
    const auto found = tables.cameras.find(nodeMap);
    return found == tables.cameras.end() ? nullptr : found->second.camera;
}

// Same pattern as findCamera: the image outlives a concurrent zolt_sim_image_release while the
// caller holds the copy.
std::shared_ptr<const Image> findImage(zolt_nuv_handle image)
{
    SimulatedObjects& tables = simulated();
    std::lock_guard<std::mutex> lock(tables.mutex);
    const auto found = tables.images.find(image);
    return found == tables.images.end() ? nullptr : found->second;
}

bool isLiveGain(zolt_nuv_handle gain)
{
    SimulatedObjects& tables = simulated();
    std::lock_guard<std::mutex> lock(tables.mutex);
    return tables.gains.count(gain) != 0;
}

} // namespace zolt_sim

using namespace zolt_sim;

extern "C" {

int zolt_sim_camera_create(uint32_t width, uint32_t height, int color, uint64_t* camera)
{
    return zolt_sim_camera_create_with_foreground(width, height, color, nullptr, camera);
}

// Validates every argument before allocating. Builds the camera outside the lock and takes the
// lock only to register it.
int zolt_sim_camera_create_with_foreground(uint32_t width, uint32_t height, int color,
                                           const zolt_sim_foreground* foreground, uint64_t* camera)
{
    if (camera == nullptr || !isImageSize(width, height) ||
        (foreground != nullptr && !Camera::isForeground(*foreground, width, height))) {
        return -1;
    }
    std::shared_ptr<Camera> made;
    try {
        made = std::make_shared<Camera>(width, height, color != 0,
                                        foreground ? std::optional<zolt_sim_foreground>(*foreground) : std::nullopt);
    } catch (const std::bad_alloc&) {
        return -1;
    }
    SimulatedObjects& tables = simulated();
    std::lock_guard<std::mutex> lock(tables.mutex);
    const zolt_nuv_handle handle = newHandle();
    tables.cameras.emplace(handle, CameraEntry{std::move(made)});
    *camera = handle;
    return 0;
}

int zolt_sim_camera_retain(uint64_t camera)
{
    SimulatedObjects& tables = simulated();
    std::lock_guard<std::mutex> lock(tables.mutex);
    const auto found = tables.cameras.find(camera);
    if (found == tables.cameras.end()) {
        return -1;
    }
    ++found->second.references;
    return 0;
}

// The pointer moved into `last` is declared before the lock_guard, so it is destroyed after the
// guard unlocks. Releasing an unknown handle does nothing.
void zolt_sim_camera_release(uint64_t camera)
{
    std::shared_ptr<Camera> last;  // freed after the lock is let go
    SimulatedObjects& tables = simulated();
    std::lock_guard<std::mutex> lock(tables.mutex);
    const auto found = tables.cameras.find(camera);
    if (found != tables.cameras.end() && --found->second.references == 0) {
        last = std::move(found->second.camera);
        tables.cameras.erase(found);
    }
}

int zolt_sim_camera_get_settings(uint64_t camera, zolt_sim_camera_settings* settings)
{
    const std::shared_ptr<Camera> found = findCamera(camera);
    if (found == nullptr || settings == nullptr) {
        return -1;
    }
    *settings = found->settings();
    return 0;
}

// Every camera shares the same ranges. The handle is only checked for existence.
int zolt_sim_camera_get_ranges(uint64_t camera, zolt_sim_camera_settings* min, zolt_sim_camera_settings* max)
{
    if (findCamera(camera) == nullptr || min == nullptr || max == nullptr) {
        return -1;
    }
    *min = Camera::minimum();
    *max = Camera::maximum();
    return 0;
}

int zolt_sim_camera_get_scene(uint64_t camera, zolt_sim_camera_scene* scene)
{
    if (findCamera(camera) == nullptr || scene == nullptr) {
        return -1;
    }
    *scene = Camera::scene();
    return 0;
}

// Answers 0 and leaves *foreground untouched when the camera has none. Answers 1 after copying it.
int zolt_sim_camera_get_foreground(uint64_t camera, zolt_sim_foreground* foreground)
{
    const std::shared_ptr<Camera> found = findCamera(camera);
    if (found == nullptr || foreground == nullptr) {
        return -1;
    }
    if (!found->foreground()) {
        return 0;
    }
    *foreground = *found->foreground();
    return 1;
}

int zolt_sim_camera_set_settings(uint64_t camera, const zolt_sim_camera_settings* settings)
{
    const std::shared_ptr<Camera> found = findCamera(camera);
    if (found == nullptr || settings == nullptr) {
        return -1;
    }
    // -2 means the camera rejected the settings, as opposed to a bad handle or pointer.
    return found->setSettings(*settings) ? 0 : -2;
}

int zolt_sim_camera_acquire(uint64_t camera, uint64_t* image)
{
    const std::shared_ptr<Camera> found = findCamera(camera);
    if (found == nullptr || image == nullptr) {
        return -1;
    }
    // render runs without the lock. addImage locks only to store the result.
    try {
        *image = addImage(found->render());
    } catch (const std::bad_alloc&) {
        return -1;
    }
    return 0;
}

int zolt_sim_image_create(uint32_t width, uint32_t height, int format, uint64_t* image)
{
    const std::size_t pixelBytes = bytesPerPixel(format);
    // A pixel size of 0 marks a format that bytesPerPixel does not know.
    if (image == nullptr || pixelBytes == 0 || !isImageSize(width, height)) {
        return -1;
    }
    try {
        auto made = std::make_shared<Image>();
        made->width = width;
        made->height = height;
        made->format = static_cast<zolt_sim_pixel_format>(format);
        // Computed in size_t starting from width, so the product is not done in 32 bits. For
        // example, 640 × 480 × 3 gives 921600.
        made->size = std::size_t{width} * height * pixelBytes;
        // The trailing () zero-fills the buffer.
        made->pixels.reset(new std::uint8_t[made->size]());
        *image = addImage(std::move(made));
    } catch (const std::bad_alloc&) {
        return -1;
    }
    return 0;
}

// *size is the buffer capacity on entry and the image size on return. A null buffer reports only
// the metadata and the size, which allows a size query followed by a read.
int zolt_sim_image_read(uint64_t image, uint32_t* width, uint32_t* height, int* format, uint8_t* buffer,
                        uint64_t* size)
{
    const std::shared_ptr<const Image> found = findImage(image);
    if (found == nullptr || width == nullptr || height == nullptr || format == nullptr || size == nullptr) {
        return -1;
    }
    *width = found->width;
    *height = found->height;
    *format = found->format;
    const uint64_t capacity = *size;
    *size = found->size;
    if (buffer != nullptr) {
        if (capacity < found->size) {
            // The dimensions and the needed size are already written, so the caller can allocate
            // that much and retry.
            return -2;
        }
        std::memcpy(buffer, found->pixels.get(), found->size);
    }
    return 0;
}

// An unknown handle is ignored. As in camera release, the pixels are freed after the lock is let
// go.
void zolt_sim_image_release(uint64_t image)
{
    std::shared_ptr<const Image> last;  // freed after the lock is let go
    SimulatedObjects& tables = simulated();
    std::lock_guard<std::mutex> lock(tables.mutex);
    const auto found = tables.images.find(image);
    if (found != tables.images.end()) {
        last = std::move(found->second);
        tables.images.erase(found);
    }
}

int zolt_sim_gain_create(double red, double green, double blue, double master, uint64_t* gain)
{
    // Rejects NaN, infinity and negatives; for example, red = -0.5 answers -1 and creates nothing.
    for (const double factor : {red, green, blue, master}) {
        if (!std::isfinite(factor) || factor < 0.0) {
            return -1;
        }
    }
    if (gain == nullptr) {
        return -1;
    }
    SimulatedObjects& tables = simulated();
    std::lock_guard<std::mutex> lock(tables.mutex);
    const zolt_nuv_handle handle = newHandle();
    tables.gains.emplace(handle, GainValues{red, green, blue, master});
    *gain = handle;
    return 0;
}

void zolt_sim_gain_release(uint64_t gain)
{
    SimulatedObjects& tables = simulated();
    std::lock_guard<std::mutex> lock(tables.mutex);
    // Erasing an unknown handle is a no-op.
    tables.gains.erase(gain);
}

void zolt_sim_live_sim_objects(long long* cameras, long long* images, long long* gains)
{
    SimulatedObjects& tables = simulated();
    // All three counts are read under one lock, so they describe the same moment. Null targets are
    // skipped.
    std::lock_guard<std::mutex> lock(tables.mutex);
    const long long counts[] = {static_cast<long long>(tables.cameras.size()),
                                static_cast<long long>(tables.images.size()),
                                static_cast<long long>(tables.gains.size())};
    long long* const targets[] = {cameras, images, gains};
    for (int i = 0; i < 3; ++i) {
        if (targets[i] != nullptr) {
            *targets[i] = counts[i];
        }
    }
}

} // extern "C"
