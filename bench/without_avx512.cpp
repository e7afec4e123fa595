// Linked into the benchmark's builds without AVX-512, which wrap the check
// for it (see CMakeLists.txt): every call of it from the kernel list comes
// here, so the tool takes the next kernel of the list, as on a CPU that has
// AVX2 and no AVX-512. The shipped tool has no such seam: this is the
// linker's doing, for the benchmark alone.

// The linker's name for the wrapped function is its mangled name behind
// __wrap_, reserved or not.
// NOLINTNEXTLINE(bugprone-reserved-identifier,cert-dcl37-c,cert-dcl51-cpp)
extern "C" bool __wrap__ZN8mervanto3x8615runsAvx512Vbmi2Ev() {
  return false;
}
