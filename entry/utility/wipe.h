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
