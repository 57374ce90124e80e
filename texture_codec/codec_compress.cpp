// Worker threads that share one compression: each calls the library with its own thread index.
#include "codec_compress.h"

#include <atomic>
#include <exception>
#include <memory>
#include <mutex>

#include "portability_thread.h"

namespace texture_codec {
namespace {

// What every worker of one compression shares.
struct compress_work {
  astcenc_context* context;
  const astcenc_image* image;
  astcenc_swizzle swizzle;
  std::uint8_t* buffer;
  std::size_t buffer_length;
  // Several workers may fail at once; whichever code is stored last is reported.
  std::atomic<std::uint32_t> error{ASTCENC_SUCCESS};
  // The first exception a worker met, thrown again on the calling thread once every worker is done.
  std::mutex failure_lock{};
  std::exception_ptr failure{};
};

using worker_function = void (*)(std::int32_t thread_count, std::int32_t thread_index, compress_work* work);

struct worker_slot {
  portability::thread_handle thread;
  std::int32_t thread_count = 0;
  std::int32_t thread_index = 0;
  worker_function function = nullptr;
  compress_work* work = nullptr;
};

// The library divides the image's blocks among the calls; the thread count is not needed here.
void compress_worker(std::int32_t /*thread_count*/, std::int32_t thread_index, compress_work* work) {
  const astcenc_error status =
      astcenc_compress_image(work->context, *work->image, work->swizzle, work->buffer, work->buffer_length,
                             static_cast<std::uint32_t>(thread_index));
  if (status != ASTCENC_SUCCESS) work->error.store(status);
}

// Nothing thrown leaves a thread: it ends the command on the calling thread, as it would there.
std::uint32_t worker_thread_entry(void* argument) {
  const worker_slot& slot = *static_cast<const worker_slot*>(argument);
  try {
    slot.function(slot.thread_count, slot.thread_index, slot.work);
  } catch (...) {
    const std::lock_guard<std::mutex> guard(slot.work->failure_lock);
    if (!slot.work->failure) slot.work->failure = std::current_exception();
  }
  return 0;
}

}  // namespace

astcenc_error compress_image_on_threads(astcenc_context* context, const astcenc_image& image,
                                        astcenc_swizzle swizzle, std::uint8_t* buffer, std::size_t buffer_length,
                                        std::uint32_t thread_count) {
  if (thread_count == 1) {
    return astcenc_compress_image(context, image, swizzle, buffer, buffer_length, 0);
  }

  compress_work work{context, &image, swizzle, buffer, buffer_length};
  const auto slots = std::make_unique<worker_slot[]>(thread_count);
  for (std::uint32_t index = 0; index < thread_count; ++index) {
    worker_slot& slot = slots[index];
    slot.thread_count = static_cast<std::int32_t>(thread_count);
    slot.thread_index = static_cast<std::int32_t>(index);
    slot.function = compress_worker;
    slot.work = &work;
    slot.thread = portability::create_thread(worker_thread_entry, &slot);
    // A thread the system refuses does its share on the calling thread, so no block goes missing.
    if (!slot.thread.started()) worker_thread_entry(&slot);
  }
  for (std::uint32_t index = 0; index < thread_count; ++index) {
    slots[index].thread = portability::thread_handle();  // waits for the thread, then releases it
  }
  if (work.failure) std::rethrow_exception(work.failure);
  return static_cast<astcenc_error>(work.error.load());
}

}  // namespace texture_codec
