#include <cstdlib>
#include <new>

#include "console/messages.h"
#include "driver/program_driver.h"

int main(int argc, char** argv) { runProgram(argc, argv); }

// The stub never throws: memory that cannot be had ends the run through the message catalogue
// (E100), and a nothrow request answers null as usual. This also keeps the exception machinery,
// and its name demangler, out of the program file.
void* operator new(std::size_t size) {
    if (void* p = std::malloc(size ? size : 1)) return p;
    outOfMemory();
}
void* operator new[](std::size_t size) { return operator new(size); }
void* operator new(std::size_t size, const std::nothrow_t&) noexcept { return std::malloc(size ? size : 1); }
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept { return std::malloc(size ? size : 1); }
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }
void operator delete(void* p, const std::nothrow_t&) noexcept { std::free(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { std::free(p); }

namespace __gnu_cxx {
void __verbose_terminate_handler() { std::abort(); }
}  // namespace __gnu_cxx
