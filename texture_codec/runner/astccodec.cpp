// astccodec: runs ASTCCodec as a command. Loads astcenc-sse2-dll from its own folder at run time,
// as any outside caller would, and exits with the entry's result.
#include <dlfcn.h>
#include <unistd.h>

#include <cstdio>
#include <memory>
#include <string>

namespace {

using codec_entry = int (*)(int argc, char** argv);

constexpr int cannot_load_exit_code = 2;

struct library_closer {
  void operator()(void* library) const { dlclose(library); }
};
using library_handle = std::unique_ptr<void, library_closer>;

// The folder of this program, with its trailing '/', like the first place Windows looks for a DLL.
std::string own_folder() {
  std::string path(4096, '\0');
  const ssize_t length = readlink("/proc/self/exe", path.data(), path.size() - 1);
  if (length <= 0) return "./";
  path.resize(static_cast<std::size_t>(length));
  return path.substr(0, path.rfind('/') + 1);
}

}  // namespace

int main(int argc, char** argv) {
  const std::string library_path = own_folder() + "astcenc-sse2-dll.so";
  const library_handle library(dlopen(library_path.c_str(), RTLD_NOW | RTLD_LOCAL));
  if (!library) {
    std::fprintf(stderr, "astccodec: cannot load %s: %s\n", library_path.c_str(), dlerror());
    return cannot_load_exit_code;
  }
  const auto entry = reinterpret_cast<codec_entry>(dlsym(library.get(), "ASTCCodec"));
  if (entry == nullptr) {
    std::fprintf(stderr, "astccodec: %s has no ASTCCodec: %s\n", library_path.c_str(), dlerror());
    return cannot_load_exit_code;
  }
  const int result = entry(argc, argv);
  std::fflush(stdout);
  return result;
}
