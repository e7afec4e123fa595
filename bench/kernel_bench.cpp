// The formatting kernels, timed in-process, and the one the tool chooses.
//
//   kernel_bench chosen COUNT   the name of the kernel for a range of COUNT bytes
//   kernel_bench time ROUNDS    each kernel's nanoseconds a byte, the median of
//                               ROUNDS rounds over 16 MiB of random bytes
//
// A round formats the bytes as the writer does, one call per write's worth,
// with every kernel in turn, so that a slow moment of the machine falls on all
// of them alike. Each kernel's output must be the table's, and its total
// length too; a kernel that differs fails the run.

#include "kernels/decimal_kernel.hpp"
#include "kernels/kernel_list.hpp"
#include "kernels/table_kernel.hpp"
#include "writer.hpp"

#include <algorithm>
#include <chrono>
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <iomanip>
#include <iostream>
#include <random>
#include <string>
#include <vector>

namespace {

using mervanto::DecimalKernelInfo;

constexpr std::size_t benchBytes = std::size_t{16} << 20;

int usage() {
  std::cerr << "usage: kernel_bench chosen COUNT | kernel_bench time ROUNDS\n";
  return 2;
}

// A positive number, or 0 when text is none.
std::size_t positiveNumber(const char* text) {
  char* end = nullptr;
  const unsigned long long value = std::strtoull(text, &end, 10);
  return end != text && *end == '\0' ? static_cast<std::size_t>(value) : 0;
}

int printChosen(std::size_t count) {
  const mervanto::DecimalKernel chosen = mervanto::decimalKernelFor(count);
  for (const DecimalKernelInfo& kernel : mervanto::builtInDecimalKernels()) {
    if (kernel.format == chosen) {
      std::cout << kernel.name << '\n';
      return 0;
    }
  }
  std::cerr << "kernel_bench: the chosen kernel is not in the list\n";
  return 1;
}

std::vector<unsigned char> randomBytes() {
  // The same bytes in every run, so that runs compare.
  std::mt19937 random(20240611); // NOLINT(cert-msc32-c,cert-msc51-cpp)
  std::vector<unsigned char> bytes(benchBytes);
  for (unsigned char& byte : bytes) {
    byte = static_cast<unsigned char>(random());
  }
  return bytes;
}

// Formats all of bytes with kernel in calls of one write's worth; the
// nanoseconds it took, or a negative number if the text is not expected's.
double timeOneRound(const DecimalKernelInfo& kernel, const std::vector<unsigned char>& bytes,
                    std::string& text, const std::string& expected) {
  const auto start = std::chrono::steady_clock::now();
  std::size_t length = 0;
  for (std::size_t done = 0; done < bytes.size(); done += mervanto::bytesPerWrite) {
    const std::size_t chunk = std::min(mervanto::bytesPerWrite, bytes.size() - done);
    length += kernel.format(bytes.data() + done, chunk, text.data() + length);
  }
  const auto stop = std::chrono::steady_clock::now();
  if (length != expected.size() || std::memcmp(text.data(), expected.data(), length) != 0) {
    return -1;
  }
  return std::chrono::duration<double, std::nano>(stop - start).count();
}

int timeKernels(std::size_t rounds) {
  const std::vector<unsigned char> bytes = randomBytes();
  std::string expected(bytes.size() * mervanto::maxTextWidth, '\0');
  expected.resize(mervanto::formatWithTable(bytes.data(), bytes.size(), expected.data()));
  std::string text(bytes.size() * mervanto::maxTextWidth, '\0');

  std::vector<DecimalKernelInfo> runnable;
  for (const DecimalKernelInfo& kernel : mervanto::builtInDecimalKernels()) {
    if (kernel.runsHere()) {
      runnable.push_back(kernel);
    } else {
      std::cout << kernel.name << " - needs " << kernel.needs << '\n';
    }
  }
  std::vector<std::vector<double>> times(runnable.size());
  // One round unmeasured, to fault the pages in and warm the caches.
  for (std::size_t round = 0; round <= rounds; ++round) {
    for (std::size_t k = 0; k < runnable.size(); ++k) {
      const double nanoseconds = timeOneRound(runnable[k], bytes, text, expected);
      if (nanoseconds < 0) {
        std::cerr << "kernel_bench: " << runnable[k].name << " differs from the table\n";
        return 1;
      }
      if (round > 0) {
        times[k].push_back(nanoseconds);
      }
    }
  }
  for (std::size_t k = 0; k < runnable.size(); ++k) {
    std::vector<double>& sample = times[k];
    std::sort(sample.begin(), sample.end());
    const double median = sample[(sample.size() - 1) / 2];
    std::cout << runnable[k].name << ' ' << std::fixed << std::setprecision(3)
              << median / static_cast<double>(bytes.size()) << '\n';
  }
  return 0;
}

} // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    return usage();
  }
  const std::string mode = argv[1];
  const std::size_t number = positiveNumber(argv[2]);
  if (mode == "chosen") {
    return printChosen(number);
  }
  if (mode == "time" && number > 0) {
    return timeKernels(number);
  }
  return usage();
}
