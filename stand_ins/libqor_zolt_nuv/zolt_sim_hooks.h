// Test hooks of the stand-in library, reached from Python through ctypes. They live outside the
// zolt_nuv_ prefix so that the library exports exactly the functions of its interface under it.
#ifndef ZOLT_SIM_HOOKS_H
#define ZOLT_SIM_HOOKS_H

#include <stdint.h>

#define ZOLT_SIM_API __attribute__((visibility("default")))

#ifdef __cplusplus
extern "C" {
#endif

// Clears injected failures, delays, call counts and the last-error text of every thread.
ZOLT_SIM_API void zolt_sim_reset(void);

// After `skip` calls that work as usual, the next `times` calls of `function` set the last-error
// text to `message` (null: empty) and return `status` without doing their work. A new injection
// replaces a pending one; times <= 0 cancels it. Returns 0, or -1 when `function` names no function
// of the interface.
ZOLT_SIM_API int zolt_sim_inject(const char* function, int status, const char* message, int times, int skip);

// Calls of `function` since the last reset, or -1 when it names no function of the interface.
ZOLT_SIM_API long long zolt_sim_call_count(const char* function);

// Every later call of `function` first sleeps `seconds`; 0 ends the delay. Returns 0, or -1 when
// `function` names no function of the interface or `seconds` is negative or not finite.
ZOLT_SIM_API int zolt_sim_delay(const char* function, double seconds);

// After `skip` calls that go on as usual, every later call of `function` waits inside the library, once
// counted and before its delay, injected failure or work, until zolt_sim_release(function) or a reset
// lets it go (or, so that a test whose caller never lets go fails instead of hanging, 30 s have passed).
// For tests that order threads by what is inside the library, not by time. In a child made by fork every hold
// ends (the calls that waited in it were other threads', which the child lacks), and so does the count of
// registration calls and deliveries running on those threads. Returns 0, or -1 when `function` names no
// function of the interface or `skip` is negative.
ZOLT_SIM_API int zolt_sim_hold(const char* function, int skip);

// Waits, without the caller's own locks, until at least `count` calls of `function` wait in its hold, for
// up to `seconds`. Returns 1 when they do, 0 when the time ran out, -1 when `function` names no function
// of the interface or `seconds` is negative or not finite.
ZOLT_SIM_API int zolt_sim_wait_held(const char* function, long long count, double seconds);

// Ends the hold of `function` and lets the calls waiting in it go on. Returns how many there were, or -1
// when `function` names no function of the interface.
ZOLT_SIM_API long long zolt_sim_release(const char* function);

// Live native objects of the library, for leak checks. Null pointers are skipped.
ZOLT_SIM_API void zolt_sim_live_handles(long long* managers, long long* controllers, long long* registrations);

// Where the library delivers controller events during Process: 0 on the calling thread, 1 on library
// threads of its own joined before Process returns, 2 on library threads that may still deliver after
// Process has returned. Returns 0, or -1 for another mode. A reset returns to 0.
ZOLT_SIM_API int zolt_sim_callback_delivery(int mode);

// Returns once no library thread of mode 2 is delivering an event.
ZOLT_SIM_API void zolt_sim_wait_idle(void);

// Delivers `count` events of `kind` (0 finished, 1 processing data, 2 processing, 3 a brightness
// component's finished event) to every live registration of that kind, on the calling thread (threads 0)
// or spread over that many library threads, joined before returning. Event i carries the values i and
// i + 1 (processing data), or a record of `recordType` (its controller's own type when negative; null
// when `nullRecord` is set) whose fields count from i. `component` 1 to 6 limits kind 3 to that
// component, 0 takes them all. Returns the number of calls made, or -1 for an argument out of range.
ZOLT_SIM_API long long zolt_sim_fire(int kind, int count, int threads, int component, int recordType, int nullRecord);

// The simulated camera and the objects of the sibling modules: cameras (whose handle is their node
// map's), images and host-side gain objects. Handles come from the same series as the library's own.

// A camera's settings, as the regulation writes them to it through its node map.
typedef struct zolt_sim_camera_settings {
    double exposure_time;     // microseconds
    double gain;              // linear factor
    double balance_ratio[3];  // red, green, blue
    double focus_position;    // lens steps
} zolt_sim_camera_settings;

// What a camera sees, fixed for its life: the colour cast of the light on its scene (red, green and
// blue factors, green 1) and the focus position at which the scene is sharp.
typedef struct zolt_sim_camera_scene {
    double cast[3];
    double in_focus_position;
} zolt_sim_camera_scene;

// Pixel formats of images, numbered from 1 without gaps: the enumerator's suffix, its number, its name
// and the bytes of one pixel. The library regulates on MONO8 and RGB8 only.
#define ZOLT_SIM_PIXEL_FORMATS(X)              \
    X(MONO8, 1, "Mono8", 1)                    \
    X(RGB8, 2, "RGB8", 3)                      \
    X(MONO16, 3, "Mono16", 2)                  \
    X(YUV422_PACKED, 4, "YUV422Packed", 2)

typedef enum zolt_sim_pixel_format {
#define ZOLT_SIM_PIXEL_FORMAT_ENUMERATOR(Suffix, Number, Name, Bytes) ZOLT_SIM_PIXEL_FORMAT_##Suffix = Number,
    ZOLT_SIM_PIXEL_FORMATS(ZOLT_SIM_PIXEL_FORMAT_ENUMERATOR)
#undef ZOLT_SIM_PIXEL_FORMAT_ENUMERATOR
} zolt_sim_pixel_format;

// The name of a pixel format ("Mono8"), or null for a number that names none.
ZOLT_SIM_API const char* zolt_sim_pixel_format_name(int format);

// A part of a camera's scene that stands nearer than the rest and is lit differently: a rectangle of the
// frame in pixels, the factor of its reflectance against the rest of the scene, and the focus position at
// which it is sharp.
typedef struct zolt_sim_foreground {
    uint32_t x;
    uint32_t y;
    uint32_t width;
    uint32_t height;
    double reflectance;
    double in_focus_position;
} zolt_sim_foreground;

// A camera lives while references to it are held: its creation gives one, and each node map object
// that names it takes one more. Returns 0, or -1 for a size outside the library's image limits
// (isImageSize, camera.h).
ZOLT_SIM_API int zolt_sim_camera_create(uint32_t width, uint32_t height, int color, uint64_t* camera);
// As zolt_sim_camera_create, with a foreground in the scene (null: none). Also -1 for an empty foreground or
// one that leaves the frame, a reflectance outside (0, 4], or a focus position outside the lens travel.
ZOLT_SIM_API int zolt_sim_camera_create_with_foreground(uint32_t width, uint32_t height, int color,
                                                        const zolt_sim_foreground* foreground, uint64_t* camera);
// 1 with the camera's foreground written, 0 when its scene has none, -1 when no live camera has the handle.
ZOLT_SIM_API int zolt_sim_camera_get_foreground(uint64_t camera, zolt_sim_foreground* foreground);
// Returns 0, or -1 when no live camera has the handle (a node map may name any handle).
ZOLT_SIM_API int zolt_sim_camera_retain(uint64_t camera);
// Drops one reference; an unknown handle is ignored.
ZOLT_SIM_API void zolt_sim_camera_release(uint64_t camera);
// Each returns 0, or -1 when no live camera has the handle.
ZOLT_SIM_API int zolt_sim_camera_get_settings(uint64_t camera, zolt_sim_camera_settings* settings);
ZOLT_SIM_API int zolt_sim_camera_get_ranges(uint64_t camera, zolt_sim_camera_settings* min, zolt_sim_camera_settings* max);
ZOLT_SIM_API int zolt_sim_camera_get_scene(uint64_t camera, zolt_sim_camera_scene* scene);
// Sets every setting at once; -2 (nothing set) when a value is not a number or outside its range.
ZOLT_SIM_API int zolt_sim_camera_set_settings(uint64_t camera, const zolt_sim_camera_settings* settings);
// Renders the next frame from the current settings into a new image; MONO8 or RGB8 by the camera.
ZOLT_SIM_API int zolt_sim_camera_acquire(uint64_t camera, uint64_t* image);

// A new image of any format, every byte 0. Returns 0, or -1 for a size outside the library's image
// limits or a format that is not one of zolt_sim_pixel_format.
ZOLT_SIM_API int zolt_sim_image_create(uint32_t width, uint32_t height, int format, uint64_t* image);
// Size and format, and with a buffer of *size bytes or more its pixels, rows without padding. *size
// receives the number of pixel bytes. Returns 0, -1 when no live image has the handle, -2 when the
// buffer is too small (nothing copied).
ZOLT_SIM_API int zolt_sim_image_read(uint64_t image, uint32_t* width, uint32_t* height, int* format,
                                     uint8_t* buffer, uint64_t* size);
// An unknown handle is ignored.
ZOLT_SIM_API void zolt_sim_image_release(uint64_t image);

// A host-side gain object. Returns 0, or -1 when a factor is negative or not a finite number.
ZOLT_SIM_API int zolt_sim_gain_create(double red, double green, double blue, double master, uint64_t* gain);
// An unknown handle is ignored.
ZOLT_SIM_API void zolt_sim_gain_release(uint64_t gain);

// Live cameras, images and gain objects, for leak checks. Null pointers are skipped.
ZOLT_SIM_API void zolt_sim_live_sim_objects(long long* cameras, long long* images, long long* gains);

#ifdef __cplusplus
}
#endif

#endif // ZOLT_SIM_HOOKS_H
