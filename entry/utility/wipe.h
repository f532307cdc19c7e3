// Overwriting secrets (tokens, keys, the sign-in text, replies and requests that carry them) before
// their memory is given back, with a wipe the compiler may not remove. Every wipe of the program goes
// through here, so an empty buffer, whose data pointer may be null, is never handed to the C library.
#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <vector>

#include <string.h>

namespace utility
{
    // Zeroes `size` bytes at `data`; does nothing for an empty range.
    inline void wipe(void* data, std::size_t size) noexcept
    {
        if (data != nullptr && size != 0)
            ::explicit_bzero(data, size);
    }

    // Zeroes what the text holds and empties it.
    template <class Char, class Traits, class Allocator>
    void wipe(std::basic_string<Char, Traits, Allocator>& text) noexcept
    {
        wipe(text.data(), text.size() * sizeof(Char));
        text.clear();
    }

    // Zeroes what the vector holds and empties it.
    template <class Item, class Allocator>
    void wipe(std::vector<Item, Allocator>& items) noexcept
    {
        wipe(items.data(), items.size() * sizeof(Item));
        items.clear();
    }

    // Wipes a secret on every way out of a scope, exceptions included, unless `keep` hands it on.
    template <class Secret>
    class wipe_on_exit
    {
    public:
        using wiper = void (*)(Secret&) noexcept;

        explicit wipe_on_exit(Secret& secret, wiper how = &utility::wipe) : secret_(&secret), how_(how) {}
        ~wipe_on_exit()
        {
            if (secret_)
                how_(*secret_);
        }
        wipe_on_exit(const wipe_on_exit&) = delete;
        wipe_on_exit& operator=(const wipe_on_exit&) = delete;

        // The secret leaves the scope whole, to a caller that wipes it in turn.
        void keep() noexcept { secret_ = nullptr; }

    private:
        Secret* secret_;
        wiper how_;
    };

    namespace wipe_detail
    {
#if defined(__x86_64__)
        // Every vector register is caller-saved on x86-64, so zeroing them needs nothing restored.
        [[gnu::noinline, gnu::target("avx512f")]] inline void zero_upper_vector_registers() noexcept
        {
            asm volatile("vpxord %%zmm16, %%zmm16, %%zmm16\n\tvpxord %%zmm17, %%zmm17, %%zmm17\n\t"
                         "vpxord %%zmm18, %%zmm18, %%zmm18\n\tvpxord %%zmm19, %%zmm19, %%zmm19\n\t"
                         "vpxord %%zmm20, %%zmm20, %%zmm20\n\tvpxord %%zmm21, %%zmm21, %%zmm21\n\t"
                         "vpxord %%zmm22, %%zmm22, %%zmm22\n\tvpxord %%zmm23, %%zmm23, %%zmm23\n\t"
                         "vpxord %%zmm24, %%zmm24, %%zmm24\n\tvpxord %%zmm25, %%zmm25, %%zmm25\n\t"
                         "vpxord %%zmm26, %%zmm26, %%zmm26\n\tvpxord %%zmm27, %%zmm27, %%zmm27\n\t"
                         "vpxord %%zmm28, %%zmm28, %%zmm28\n\tvpxord %%zmm29, %%zmm29, %%zmm29\n\t"
                         "vpxord %%zmm30, %%zmm30, %%zmm30\n\tvpxord %%zmm31, %%zmm31, %%zmm31"
                         :
                         :
                         : "xmm16", "xmm17", "xmm18", "xmm19", "xmm20", "xmm21", "xmm22", "xmm23", "xmm24",
                           "xmm25", "xmm26", "xmm27", "xmm28", "xmm29", "xmm30", "xmm31");
        }

        // vzeroall clears the whole of registers 0 to 15, their 512-bit forms included.
        [[gnu::noinline, gnu::target("avx")]] inline void zero_lower_vector_registers_avx() noexcept
        {
            asm volatile("vzeroall"
                         :
                         :
                         : "xmm0", "xmm1", "xmm2", "xmm3", "xmm4", "xmm5", "xmm6", "xmm7", "xmm8", "xmm9",
                           "xmm10", "xmm11", "xmm12", "xmm13", "xmm14", "xmm15");
        }

        [[gnu::noinline]] inline void zero_lower_vector_registers_sse() noexcept
        {
            asm volatile("pxor %%xmm0, %%xmm0\n\tpxor %%xmm1, %%xmm1\n\tpxor %%xmm2, %%xmm2\n\t"
                         "pxor %%xmm3, %%xmm3\n\tpxor %%xmm4, %%xmm4\n\tpxor %%xmm5, %%xmm5\n\t"
                         "pxor %%xmm6, %%xmm6\n\tpxor %%xmm7, %%xmm7\n\tpxor %%xmm8, %%xmm8\n\t"
                         "pxor %%xmm9, %%xmm9\n\tpxor %%xmm10, %%xmm10\n\tpxor %%xmm11, %%xmm11\n\t"
                         "pxor %%xmm12, %%xmm12\n\tpxor %%xmm13, %%xmm13\n\tpxor %%xmm14, %%xmm14\n\t"
                         "pxor %%xmm15, %%xmm15"
                         :
                         :
                         : "xmm0", "xmm1", "xmm2", "xmm3", "xmm4", "xmm5", "xmm6", "xmm7", "xmm8", "xmm9",
                           "xmm10", "xmm11", "xmm12", "xmm13", "xmm14", "xmm15");
        }
#endif

        inline void zero_vector_registers() noexcept
        {
#if defined(__x86_64__)
            if (__builtin_cpu_supports("avx"))
                zero_lower_vector_registers_avx();
            else
                zero_lower_vector_registers_sse();
            if (__builtin_cpu_supports("avx512f"))
                zero_upper_vector_registers();
#endif
        }
    }

    // Zeroes what the calls made so far left behind outside the program's own buffers: the dead stack
    // below the caller and the vector registers. The C library copies through the vector registers,
    // and the bytes last copied stay there until something overwrites them; the dynamic linker's
    // first call of a lazily bound function, the first exception thrown through the C++ runtime's
    // type checks among them, saves all of them on the stack, where they then stay. On a processor
    // with 512-bit registers the save holds up to a kilobyte of what was copied last, in one piece.
    // 128 KiB covers what a whole approval with its requests uses below its caller (about 65 KiB).
    [[gnu::noinline]] inline void wipe_traces() noexcept
    {
        unsigned char below[131'072];
        ::explicit_bzero(below, sizeof below);
        wipe_detail::zero_vector_registers();
    }

    // Runs `wipe_traces` on every way out of a scope, after the scope's own wipes when it is made
    // first: a throw copies the registers to the stack before any destructor runs.
    class wipe_traces_on_exit
    {
    public:
        wipe_traces_on_exit() noexcept = default;
        ~wipe_traces_on_exit() { wipe_traces(); }
        wipe_traces_on_exit(const wipe_traces_on_exit&) = delete;
        wipe_traces_on_exit& operator=(const wipe_traces_on_exit&) = delete;
    };

    // An allocator that zeroes memory before it gives it back: for containers that may grow, and so
    // move their bytes, while they hold a secret (the request on the wire, the response read buffer,
    // the header fields of a request).
    template <class Item>
    struct wiping_allocator
    {
        using value_type = Item;

        wiping_allocator() noexcept = default;
        template <class Other>
        wiping_allocator(const wiping_allocator<Other>&) noexcept
        {
        }

        Item* allocate(std::size_t count) { return std::allocator<Item>().allocate(count); }
        void deallocate(Item* items, std::size_t count) noexcept
        {
            wipe(items, count * sizeof(Item));
            std::allocator<Item>().deallocate(items, count);
        }

        template <class Other>
        bool operator==(const wiping_allocator<Other>&) const noexcept
        {
            return true;
        }
    };

    // Bytes that are wiped whenever they are freed, also when the vector grows.
    using wiped_bytes = std::vector<char, wiping_allocator<char>>;
}
