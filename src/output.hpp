#ifndef MERVANTO_OUTPUT_HPP
#define MERVANTO_OUTPUT_HPP

namespace mervanto {

// Puts std::cout on the platform's write loop, unbuffered: each insertion is
// written whole before it returns, and once the output is gone the stream
// goes bad and stays bad, so the writer stops. It allocates nothing, so it
// works in any address space the process could start in.
void attachStandardOutput();

} // namespace mervanto

#endif
