/*
 * Counts heap allocations, frees and lock or wait calls made while an AudioThreadProbe::Scope is
 * armed. It does this by defining, in the executable, malloc and its relatives, every form of
 * operator new and delete, and the POSIX mutex, rwlock, spin-lock, condition and semaphore entry
 * points. Each replacement checks one global armed flag, bumps a shared atomic counter and then
 * forwards: allocations go to glibc's __libc_* functions and locks to the next definition found
 * through dlsym. A Scope's constructor zeroes the counters and the lock record, then arms the
 * flag; stop() disarms it and keeps a snapshot. The flag is global, so calls from any thread
 * count, and constructing a Scope resets the figures of any Scope still running.
 */
#include "AudioThreadProbe.h"

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <dlfcn.h>
#include <new>
#include <pthread.h>
#include <semaphore.h>

// glibc's own allocator entry points: the replacements below count and then hand over to them,
// which needs no lookup and so can never recurse into a replaced function.
extern "C"
{
    void* __libc_malloc (size_t);
    void* __libc_calloc (size_t, size_t);
    void* __libc_realloc (void*, size_t);
    void* __libc_memalign (size_t, size_t);
    void* __libc_valloc (size_t);
    void* __libc_pvalloc (size_t);
    void __libc_free (void*);
}

namespace
{
    // Read relaxed because it only gates counting; the counters themselves change through atomic
    // read-modify-write.
    std::atomic<bool> armed { false };
    std::atomic<int64_t> allocations { 0 };
    std::atomic<int64_t> frees { 0 };
    std::atomic<int64_t> locks { 0 };
    // Addresses of the first lockRecordLength locks taken while armed, in call order; a null entry
    // marks an unused slot.
    std::atomic<const void*> lockRecord[AudioThreadProbe::lockRecordLength] {};

    void countAllocation() noexcept
    {
        // Counted before the allocation is attempted, so an allocation that fails still counts.
        if (armed.load (std::memory_order_relaxed))
            allocations.fetch_add (1);
    }

    void countFree (void* pointer) noexcept
    {
        // Null frees are ignored, so free (nullptr) and delete of a null pointer never raise the
        // count.
        if (pointer != nullptr && armed.load (std::memory_order_relaxed))
            frees.fetch_add (1);
    }

    void countLock (const void* address) noexcept
    {
        if (! armed.load (std::memory_order_relaxed))
            return;

        // fetch_add returns the count before this call, which is this lock's slot. With a record
        // length of N, the (N+1)th lock gets index N, so it only raises the count and its address
        // is not recorded.
        const auto index = locks.fetch_add (1);

        if (index >= 0 && static_cast<size_t> (index) < AudioThreadProbe::lockRecordLength)
            lockRecord[index].store (address);
    }

    // The real locking functions, looked up once. dlsym allocates only on failure, and the first
    // lookups happen during start-up, long before any probe is armed.
    template <typename Function>
    Function realFunction (const char* name) noexcept
    {
        // Plain dlsym would hand out glibc's pre-2.3.2 condition variables, which are not the ones
        // every caller was built against.
        if (std::strncmp (name, "pthread_cond_", 13) == 0)
            if (auto* current = dlvsym (RTLD_NEXT, name, "GLIBC_2.3.2"))
                return reinterpret_cast<Function> (current);

        // Used for every other name, and for condition functions whose versioned lookup fails; the
        // result is null if no later definition exists.
        return reinterpret_cast<Function> (dlsym (RTLD_NEXT, name));
    }

    void* alignedAllocation (size_t alignment, size_t size) noexcept
    {
        countAllocation();
        // Calls glibc directly rather than the replaced memalign, so each aligned request is
        // counted exactly once.
        return __libc_memalign (alignment, size);
    }
}

namespace AudioThreadProbe
{
    Scope::Scope() noexcept
    {
        // The counters and record are cleared before armed is set, so nothing is counted against
        // stale values and tookLock cannot see a previous Scope's addresses.
        allocations.store (0);
        frees.store (0);
        locks.store (0);
        for (auto& entry : lockRecord)
            entry.store (nullptr);
        armed.store (true);
    }

    Scope::~Scope()
    {
        // Stops on destruction, so a Scope that goes out of scope without an explicit stop() still
        // disarms the probe.
        stop();
    }

    Counts Scope::stop() noexcept
    {
        // Once running is cleared, later calls (including the destructor's) return the saved
        // counts and leave the globals alone, so a newer Scope's figures are never read into this
        // one.
        if (running)
        {
            armed.store (false);
            running = false;
            counts = { allocations.load(), frees.load(), locks.load() };
        }
        return counts;
    }

    bool Scope::tookLock (const void* address) const noexcept
    {
        // Reads the shared record, not this Scope's snapshot, so the answer reflects the most
        // recently constructed Scope until the next one clears it; a null address matches any
        // unused slot.
        for (const auto& entry : lockRecord)
            if (entry.load() == address)
                return true;
        return false;
    }
}

//==============================================================================
// The C allocator.
extern "C"
{
    void* malloc (size_t size) noexcept
    {
        countAllocation();
        return __libc_malloc (size);
    }

    void* calloc (size_t count, size_t size) noexcept
    {
        countAllocation();
        return __libc_calloc (count, size);
    }

    void* realloc (void* pointer, size_t size) noexcept
    {
        // Counted as one allocation and no free, whether the pointer is null or the block grows or
        // shrinks.
        countAllocation();
        return __libc_realloc (pointer, size);
    }

    void free (void* pointer) noexcept
    {
        countFree (pointer);
        __libc_free (pointer);
    }

    void* memalign (size_t alignment, size_t size) noexcept { return alignedAllocation (alignment, size); }
    void* aligned_alloc (size_t alignment, size_t size) noexcept { return alignedAllocation (alignment, size); }

    int posix_memalign (void** result, size_t alignment, size_t size) noexcept
    {
        // The alignment must be a power of two no smaller than a pointer: 24 fails because 24 & 23
        // is 16, while 32 passes because 32 & 31 is 0. A rejected call returns before anything is
        // counted.
        if (alignment < sizeof (void*) || (alignment & (alignment - 1)) != 0)
            return 22;  // EINVAL

        auto* pointer = alignedAllocation (alignment, size);
        // A null result with size 0 still counts as success, and *result is set to null.
        if (pointer == nullptr && size != 0)
            return 12;  // ENOMEM

        *result = pointer;
        return 0;
    }

    void* valloc (size_t size) noexcept
    {
        countAllocation();
        return __libc_valloc (size);
    }

    void* pvalloc (size_t size) noexcept
    {
        countAllocation();
        return __libc_pvalloc (size);
    }
}

//==============================================================================
// The C++ allocator, counted here and not again in malloc.
namespace
{
    void* newOrThrow (size_t size)
    {
        countAllocation();
        // A zero-byte request becomes one byte, so operator new always returns a distinct non-null
        // pointer; on failure the attempt is still counted and bad_alloc is thrown.
        if (auto* pointer = __libc_malloc (size == 0 ? 1 : size))
            return pointer;
        throw std::bad_alloc();
    }

    void* alignedNewOrThrow (size_t size, std::align_val_t alignment)
    {
        countAllocation();
        // The alignment value is passed to memalign unchanged, and zero size is treated as one
        // byte, as in newOrThrow.
        if (auto* pointer = __libc_memalign (static_cast<size_t> (alignment), size == 0 ? 1 : size))
            return pointer;
        throw std::bad_alloc();
    }

    void deleteIfAny (void* pointer) noexcept
    {
        countFree (pointer);
        __libc_free (pointer);
    }
}

void* operator new (size_t size) { return newOrThrow (size); }
void* operator new[] (size_t size) { return newOrThrow (size); }
void* operator new (size_t size, std::align_val_t alignment) { return alignedNewOrThrow (size, alignment); }
void* operator new[] (size_t size, std::align_val_t alignment) { return alignedNewOrThrow (size, alignment); }

void* operator new (size_t size, const std::nothrow_t&) noexcept
{
    countAllocation();
    // Same accounting as the throwing form, but a failed allocation returns null instead of
    // throwing.
    return __libc_malloc (size == 0 ? 1 : size);
}

// The array form forwards to the scalar nothrow form, so it is still counted once.
void* operator new[] (size_t size, const std::nothrow_t& tag) noexcept { return operator new (size, tag); }

void* operator new (size_t size, std::align_val_t alignment, const std::nothrow_t&) noexcept
{
    countAllocation();
    return __libc_memalign (static_cast<size_t> (alignment), size == 0 ? 1 : size);
}

void* operator new[] (size_t size, std::align_val_t alignment, const std::nothrow_t& tag) noexcept
{
    return operator new (size, alignment, tag);
}

// Every delete form ends in deleteIfAny; the size and alignment arguments are ignored because
// __libc_free releases blocks from both __libc_malloc and __libc_memalign.
void operator delete (void* pointer) noexcept { deleteIfAny (pointer); }
void operator delete[] (void* pointer) noexcept { deleteIfAny (pointer); }
void operator delete (void* pointer, size_t) noexcept { deleteIfAny (pointer); }
void operator delete[] (void* pointer, size_t) noexcept { deleteIfAny (pointer); }
void operator delete (void* pointer, std::align_val_t) noexcept { deleteIfAny (pointer); }
void operator delete[] (void* pointer, std::align_val_t) noexcept { deleteIfAny (pointer); }
void operator delete (void* pointer, size_t, std::align_val_t) noexcept { deleteIfAny (pointer); }
void operator delete[] (void* pointer, size_t, std::align_val_t) noexcept { deleteIfAny (pointer); }
void operator delete (void* pointer, const std::nothrow_t&) noexcept { deleteIfAny (pointer); }
void operator delete[] (void* pointer, const std::nothrow_t&) noexcept { deleteIfAny (pointer); }
void operator delete (void* pointer, std::align_val_t, const std::nothrow_t&) noexcept { deleteIfAny (pointer); }
void operator delete[] (void* pointer, std::align_val_t, const std::nothrow_t&) noexcept { deleteIfAny (pointer); }

//==============================================================================
// Every way of waiting on another thread that POSIX offers. std::mutex, juce::CriticalSection,
// juce::WaitableEvent and friends all end up in one of these.
// glibc declares most of them noexcept; the cancellation points (the waits on a condition or a
// semaphore) may throw, so the definitions below copy each declaration's exception specification.
// Each real function is looked up while the program starts, so that no lookup (which may allocate)
// falls inside an armed probe; a call made even earlier looks it up on the spot.
#define QUOREL_COUNTED_LOCK(name, signature, arguments, lockArgument, exceptionSpec)        \
    namespace                                                                                 \
    {                                                                                         \
        using name##Function = int (*) signature;                                             \
        std::atomic<name##Function> real_##name { nullptr };                                  \
        [[maybe_unused]] const bool resolved_##name =                                         \
            (real_##name.store (realFunction<name##Function> (#name)), true);                 \
    }                                                                                         \
    extern "C" int name signature exceptionSpec                                               \
    {                                                                                         \
        auto real = real_##name.load();                                                       \
        if (real == nullptr)                                                                  \
        {                                                                                     \
            real = realFunction<name##Function> (#name);                                      \
            real_##name.store (real);                                                         \
        }                                                                                     \
        countLock (lockArgument);                                                             \
        return real arguments;                                                                \
    }

// Exception specifications are passed into the macro through these names; QUOREL_MAY_THROW expands
// to nothing, leaving that definition without noexcept.
#define QUOREL_NOEXCEPT noexcept
#define QUOREL_MAY_THROW

// Each expansion declares a function-pointer type, fills an atomic slot during static
// initialisation, and defines the C function, which resolves on demand, counts and returns the
// real result unchanged. Counting happens on entry, once per call, so a failed trylock or a
// timed-out wait still counts. Condition waits record their mutex rather than the condition, so
// tookLock on the mutex finds them. For spin locks, the const_cast turns the lock's address into a
// plain int pointer so it can be recorded.
QUOREL_COUNTED_LOCK (pthread_mutex_lock, (pthread_mutex_t* m), (m), m, QUOREL_NOEXCEPT)
QUOREL_COUNTED_LOCK (pthread_mutex_trylock, (pthread_mutex_t* m), (m), m, QUOREL_NOEXCEPT)
QUOREL_COUNTED_LOCK (pthread_mutex_timedlock, (pthread_mutex_t* m, const struct timespec* t), (m, t), m, QUOREL_NOEXCEPT)
QUOREL_COUNTED_LOCK (pthread_mutex_clocklock, (pthread_mutex_t* m, clockid_t c, const struct timespec* t), (m, c, t), m, QUOREL_NOEXCEPT)
QUOREL_COUNTED_LOCK (pthread_rwlock_rdlock, (pthread_rwlock_t* l), (l), l, QUOREL_NOEXCEPT)
QUOREL_COUNTED_LOCK (pthread_rwlock_wrlock, (pthread_rwlock_t* l), (l), l, QUOREL_NOEXCEPT)
QUOREL_COUNTED_LOCK (pthread_rwlock_tryrdlock, (pthread_rwlock_t* l), (l), l, QUOREL_NOEXCEPT)
QUOREL_COUNTED_LOCK (pthread_rwlock_trywrlock, (pthread_rwlock_t* l), (l), l, QUOREL_NOEXCEPT)
QUOREL_COUNTED_LOCK (pthread_rwlock_timedrdlock, (pthread_rwlock_t* l, const struct timespec* t), (l, t), l, QUOREL_NOEXCEPT)
QUOREL_COUNTED_LOCK (pthread_rwlock_timedwrlock, (pthread_rwlock_t* l, const struct timespec* t), (l, t), l, QUOREL_NOEXCEPT)
QUOREL_COUNTED_LOCK (pthread_spin_lock, (pthread_spinlock_t* l), (l), const_cast<int*> (l), QUOREL_NOEXCEPT)
QUOREL_COUNTED_LOCK (pthread_spin_trylock, (pthread_spinlock_t* l), (l), const_cast<int*> (l), QUOREL_NOEXCEPT)
QUOREL_COUNTED_LOCK (pthread_cond_wait, (pthread_cond_t* c, pthread_mutex_t* m), (c, m), m, QUOREL_MAY_THROW)
QUOREL_COUNTED_LOCK (pthread_cond_timedwait, (pthread_cond_t* c, pthread_mutex_t* m, const struct timespec* t), (c, m, t), m, QUOREL_MAY_THROW)
QUOREL_COUNTED_LOCK (pthread_cond_clockwait, (pthread_cond_t* c, pthread_mutex_t* m, clockid_t k, const struct timespec* t), (c, m, k, t), m, QUOREL_MAY_THROW)
QUOREL_COUNTED_LOCK (pthread_rwlock_clockrdlock, (pthread_rwlock_t* l, clockid_t c, const struct timespec* t), (l, c, t), l, QUOREL_NOEXCEPT)
QUOREL_COUNTED_LOCK (pthread_rwlock_clockwrlock, (pthread_rwlock_t* l, clockid_t c, const struct timespec* t), (l, c, t), l, QUOREL_NOEXCEPT)
QUOREL_COUNTED_LOCK (sem_wait, (sem_t* s), (s), s, QUOREL_MAY_THROW)
QUOREL_COUNTED_LOCK (sem_clockwait, (sem_t* s, clockid_t c, const struct timespec* t), (s, c, t), s, QUOREL_MAY_THROW)
QUOREL_COUNTED_LOCK (sem_trywait, (sem_t* s), (s), s, QUOREL_NOEXCEPT)
QUOREL_COUNTED_LOCK (sem_timedwait, (sem_t* s, const struct timespec* t), (s, t), s, QUOREL_MAY_THROW)
