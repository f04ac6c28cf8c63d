// The gate by which the module closes to the interpreter at exit. Events on their way into Python and releases of
// references in destructors pass it; at exit, before the interpreter is finalised, it is closed: the closing waits
// (for a while) for those inside, and later ones turn back before they touch the interpreter. A thread that took
// the interpreter lock while the interpreter is finalised would be ended inside Python code, and after its end
// the lock cannot be taken at all.
//
// A pass still inside when the closing's deadline comes is abandoned: an override that never returns, or returns
// only to be ended by the interpreter. The gate then answers once for every end and every wait of the module
// (EndsMayWait): none waits any more, for the library's destruction or removal would wait for the abandoned calls for
// as long as they run, which may be for ever. An end leaves the native object, and the registrations that the library
// may still call, to the end of the process; a wait that can be refused is refused or passed over (Deliveries.h).
// Which ends would wait is not asked: the library waits for whatever it holds of the object, registrations that the
// module kept or let go included, and an abandoned call may be any of them.
//
// No lock: two counters and flags. Fork: the child counts only the forking thread's passes, and has none of
// the abandoned ones (concern kEvents of Fork.h). Sub-interpreters: the module runs in the main interpreter only.
// An override calling back in passes again, nested, on its own thread; an abandoned override that runs on after
// the closing ends nothing that waits, as every other thread.
#pragma once

#ifndef SWIG
#include <atomic>
#include <chrono>
#include <thread>

#include "zolt/nuv/Fork.h"

namespace zolt {
namespace nuv {
namespace detail {

class ExitGate {
public:
    // One pass, for its scope. `closingThreadToo`: whether the thread that closed the gate still passes it (it
    // finalises the interpreter itself, so it is never ended there).
    class Pass {
    public:
        explicit Pass(bool closingThreadToo)
        {
            ++InsideHere();
            Inside().fetch_add(1);
            open = !Closed().load() || (closingThreadToo && Closing());
        }
        ~Pass()
        {
            Inside().fetch_sub(1);
            --InsideHere();
        }
        Pass(Pass const&) = delete;
        Pass& operator=(Pass const&) = delete;

        // Whether the gate was open for this pass.
        bool Open() const { return open; }

    private:
        bool open;
    };

    static bool IsClosed() { return Closed().load(); }

    // Whether an end or a wait of the module may wait for the calls of registrations on other threads: false once
    // the closing has abandoned passes, for good.
    static bool EndsMayWait() { return !Abandoned().load(); }

    // What a refused operation says once they may not.
    static constexpr char const* kRefusedAtExit =
        "The exit has abandoned callbacks that are still running, which this would wait for: it cannot run any more!";

    // Closes the gate and waits until nothing is inside or `deadline` has come; what is inside then is abandoned.
    // Called without the interpreter lock, on the thread that finalises the interpreter.
    static void Close(std::chrono::steady_clock::time_point deadline)
    {
        Closing() = true;
        Closed().store(true);
        while (Inside().load() != 0) {
            if (std::chrono::steady_clock::now() >= deadline) {
                Abandoned().store(true);
                return;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    }

private:
    friend struct ExitGateFork;

    static std::atomic<bool>& Closed()
    {
        static std::atomic<bool> closed{false};
        return closed;
    }
    static std::atomic<bool>& Abandoned()
    {
        static std::atomic<bool> abandoned{false};
        return abandoned;
    }
    static std::atomic<int>& Inside()
    {
        static std::atomic<int> inside{0};
        return inside;
    }
    static int& InsideHere()
    {
        static thread_local int inside = 0;
        return inside;
    }
    static bool& Closing()
    {
        static thread_local bool closing = false;
        return closing;
    }
};

struct ExitGateFork {
    static void Child()
    {
        ExitGate::Inside().store(ExitGate::InsideHere());
        ExitGate::Abandoned().store(false);
    }
};

inline bool const exitGateForkHandled = Fork::Handle(kEvents, {nullptr, nullptr, &ExitGateFork::Child});

}  // namespace detail
}  // namespace nuv
}  // namespace zolt
#endif
