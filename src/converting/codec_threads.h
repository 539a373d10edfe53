#pragma once

#include <atomic>

// How many threads one image's decoder or encoder may use where the library can spread its work
// (HEIF tiles, AV1, JPEG XL). A run that converts several files at once lowers it, so that the
// whole run stays within the machine's cores instead of cores times workers.
namespace codec_threads {

inline std::atomic<int> &per_image_setting()
{
    static std::atomic<int> threads{1};
    return threads;
}

inline int per_image()
{
    return per_image_setting().load(std::memory_order_relaxed);
}

inline void set_per_image(int threads)
{
    per_image_setting().store(threads > 0 ? threads : 1, std::memory_order_relaxed);
}

} // namespace codec_threads
