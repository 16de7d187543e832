#pragma once

#include <memory>
#include <new>

// An allocator whose containers leave elements of trivial types uninitialised when they grow,
// so that a buffer of hundreds of megabytes is neither zeroed nor touched by the thread that
// makes it: the threads that fill it fault its pages in, in parallel.
template <typename T> class DefaultInitAllocator : public std::allocator<T> {
public:
    template <typename U> struct rebind {
        using other = DefaultInitAllocator<U>;
    };

    DefaultInitAllocator() = default;
    template <typename U> DefaultInitAllocator(const DefaultInitAllocator<U>&) noexcept {}

    template <typename U> void construct(U* place) noexcept(noexcept(::new (place) U))
    {
        ::new (static_cast<void*>(place)) U;
    }
    template <typename U, typename... Args> void construct(U* place, Args&&... args)
    {
        std::allocator_traits<std::allocator<T>>::construct(static_cast<std::allocator<T>&>(*this),
                                                            place, std::forward<Args>(args)...);
    }
};
