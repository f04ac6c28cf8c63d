// Test hooks of the stand-in library, reached from Python through ctypes. They live outside the
// zolt_nuv_ prefix so that the library exports exactly the functions of its interface under it.
#ifndef ZOLT_SIM_HOOKS_H
#define ZOLT_SIM_HOOKS_H

#define ZOLT_SIM_API __attribute__((visibility("default")))

#ifdef __cplusplus
extern "C" {
#endif

// Clears injected failures, delays, call counts and the last-error text of every thread.
ZOLT_SIM_API void zolt_sim_reset(void);

// The next `times` calls of `function` set the last-error text to `message` (null: empty) and
// return `status` without doing their work. A new injection replaces a pending one; times <= 0
// cancels it. Returns 0, or -1 when `function` names no function of the interface.
ZOLT_SIM_API int zolt_sim_inject(const char* function, int status, const char* message, int times);

// Calls of `function` since the last reset, or -1 when it names no function of the interface.
ZOLT_SIM_API long long zolt_sim_call_count(const char* function);

// Every later call of `function` first sleeps `seconds`; 0 ends the delay. Returns 0, or -1 when
// `function` names no function of the interface or `seconds` is negative or not finite.
ZOLT_SIM_API int zolt_sim_delay(const char* function, double seconds);

// Live native objects of the library, for leak checks. Null pointers are skipped.
ZOLT_SIM_API void zolt_sim_live_handles(long long* managers, long long* controllers, long long* registrations);

#ifdef __cplusplus
}
#endif

#endif // ZOLT_SIM_HOOKS_H
