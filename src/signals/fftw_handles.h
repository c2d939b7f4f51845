#pragma once

// FFTW's plans and arrays, owned, for the library's signals made in the frequency domain.

#include <fftw3.h>

#include <memory>
#include <type_traits>

namespace brumvale::signals::fftw {

struct PlanDeleter {
  void operator()(fftwf_plan plan) const { fftwf_destroy_plan(plan); }
};
using Plan = std::unique_ptr<std::remove_pointer_t<fftwf_plan>, PlanDeleter>;

struct Free {
  void operator()(void* memory) const { fftwf_free(memory); }
};
// An array from fftwf_malloc, aligned as FFTW's planner wants.
template <typename T>
using Buffer = std::unique_ptr<T[], Free>;

}  // namespace brumvale::signals::fftw
