#include "output.hpp"

#include "platform.hpp"

#include <iostream>
#include <streambuf>

namespace mervanto {

namespace {

// std::cout's stream buffer, which hands each insertion to platform::writeAll.
// It holds no buffer of its own: the writer hands over whole buffers of text
// and the driver one code, so a buffer here would only copy them again.
class StandardOutput final : public std::streambuf {
public:
  StandardOutput() = default;
  StandardOutput(const StandardOutput&) = delete;
  StandardOutput& operator=(const StandardOutput&) = delete;
  StandardOutput(StandardOutput&&) = delete;
  StandardOutput& operator=(StandardOutput&&) = delete;

  // Takes itself out of std::cout, which outlives every static object and
  // flushes at exit: it must not reach this one after its end. There is
  // nothing buffered to lose.
  ~StandardOutput() override {
    if (std::cout.rdbuf() == this) {
      std::cout.rdbuf(nullptr);
    }
  }

protected:
  std::streamsize xsputn(const char* text, std::streamsize size) override {
    if (gone || !platform::writeAll(text, static_cast<std::size_t>(size))) {
      gone = true;
      return 0;
    }
    return size;
  }

  int_type overflow(int_type c) override {
    if (traits_type::eq_int_type(c, traits_type::eof())) {
      return traits_type::not_eof(c);
    }
    const char text = traits_type::to_char_type(c);
    return xsputn(&text, 1) == 1 ? c : traits_type::eof();
  }

private:
  bool gone = false;
};

} // namespace

void attachStandardOutput() {
  static StandardOutput standardOutput;
  std::cout.rdbuf(&standardOutput);
}

} // namespace mervanto
