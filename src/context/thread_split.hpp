// A request's pixels split across threads: the process's helper threads,
// started when a request first needs them and kept for later requests, so
// that splitting a request costs a wake-up, not a thread.
#pragma once

#include <cstddef>
#include <functional>
#include <utility>

namespace metoz::context {

// How many parts a request of `pixel_values` (pixels times parameters) is
// split into with at most `threads` threads: one for small requests, where
// waking a thread would cost more than it saves.
unsigned split_parts(std::size_t pixel_values, unsigned threads);

// How many chunks the threads of `parts` parts take one at a time: several
// a thread, so that a thread that falls behind on a loaded machine takes
// fewer; 1 for one part.
std::size_t split_chunks(std::size_t pixel_values, unsigned parts);

// Pixels [first, second) of chunk k of `chunks` over n pixels, whole lines
// of `per_line` pixels (0: any pixel may start a chunk).
std::pair<std::size_t, std::size_t> chunk_range(std::size_t n, std::size_t chunks, std::size_t k,
                                                std::size_t per_line);

// Runs work(k) once for every k in [0, count): on the calling thread and on
// at most `threads - 1` helpers of the process, each taking the next k as it
// comes free.  The calling thread alone can end the work: requests of many
// contexts that share the helpers never wait for one another, and a helper
// that cannot be had only slows the request.  Returns once every k has
// ended; the exception of the lowest k that threw is then rethrown.
// Fork-safe: a child of fork starts helpers of its own when it first needs
// them.
void run_chunks(std::size_t count, unsigned threads,
                const std::function<void(std::size_t k)> &work);

}  // namespace metoz::context
