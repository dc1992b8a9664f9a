#pragma once
#include <cstddef>
#include <new>

// A block of T aligned for vector loads; allocated once, never resized.
template <typename T>
class AlignedBuffer
{
public:
    explicit AlignedBuffer(std::size_t count)
        : size_(count), data_(static_cast<T*>(::operator new[](count * sizeof(T), std::align_val_t(64))))
    {
        for (std::size_t i = 0; i < count; ++i)
            data_[i] = T();
    }
    ~AlignedBuffer() { ::operator delete[](data_, std::align_val_t(64)); }
    AlignedBuffer(const AlignedBuffer&) = delete;
    AlignedBuffer& operator=(const AlignedBuffer&) = delete;

    T* data() noexcept { return data_; }
    const T* data() const noexcept { return data_; }
    T& operator[](std::size_t i) noexcept { return data_[i]; }
    const T& operator[](std::size_t i) const noexcept { return data_[i]; }
    std::size_t size() const noexcept { return size_; }

    // Reads every cache line, so the audio thread's first use after
    // prepare finds the block mapped and cached.
    void touch() const noexcept
    {
        T sum {};
        for (std::size_t i = 0; i < size_; i += 64 / sizeof(T))
            sum += data_[i];
        sink = sum;
    }

private:
    std::size_t size_;
    T* data_;
    mutable volatile T sink {};
};
